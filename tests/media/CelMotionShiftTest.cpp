#include "media/CelMotionShift.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "archive/FileLoader.h"
#include "archive/RandomTable.h"

namespace kel {
namespace {

constexpr double Tol = 1e-9;

TShiftInput Keys(double p, double c, double n, double q, double f, double o, bool odd = false) {
  TShiftInput in;
  in.Prev = p;
  in.Cur = c;
  in.Next = n;
  in.After = q;
  in.Fraction = f;
  in.Option = o;
  in.OddKey = odd;
  return in;
}

// ---- Reference curves, written independently of the module ----

// Uniform cubic B-spline in matrix form: [t^3 t^2 t 1] M [p c n q] / 6.
double RefBSpline(double p, double c, double n, double q, double t) {
  const double m[4][4] = {{-1, 3, -3, 1}, {3, -6, 3, 0}, {-3, 0, 3, 0}, {1, 4, 1, 0}};
  const double powers[4] = {t * t * t, t * t, t, 1};
  const double pts[4] = {p, c, n, q};
  double sum = 0;
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) sum += powers[r] * m[r][k] * pts[k];
  return sum / 6;
}

// Cubic Hermite through the standard basis h00, h10, h01, h11.
double RefHermite(double c, double n, double m0, double m1, double t) {
  const double h00 = 2 * t * t * t - 3 * t * t + 1, h10 = t * t * t - 2 * t * t + t;
  const double h01 = -2 * t * t * t + 3 * t * t, h11 = t * t * t - t * t;
  return h00 * c + h10 * m0 + h01 * n + h11 * m1;
}

// de Casteljau's construction for a cubic Bezier.
double RefBezier(double a, double b, double c, double d, double t) {
  auto mix = [t](double x, double y) { return x + (y - x) * t; };
  const double ab = mix(a, b), bc = mix(b, c), cd = mix(c, d);
  const double abc = mix(ab, bc), bcd = mix(bc, cd);
  return mix(abc, bcd);
}

// ---- Every mode at the start, the middle and the end ----

struct TModeCase {
  int32_t Mode;
  double AtStart, AtHalf, AtEnd;
};

// Keys p = -100, c = 0, n = 100, q = 300, option 1 (stored 100).  The middle
// values were worked out by hand: 0.5^2.4 = 0.18946457081379978 for the power
// curves, Cos(2 pi) = 1 and Cos(pi / 2) = 0 for the springing ones.
const TModeCase ModeCases[] = {
    {ABSStep, 0, 0, 0},
    {ABSLinear, 0, 50, 100},
    {ABSSpline, 0, 312.5 / 6, 700.0 / 6},  // B-spline: (p + 4c + n) / 6 .. (c + 4n + q) / 6
    {ABSSpeed, 0, 81.053542918620022, 100},
    {ABSInvSpeed, 0, 18.946457081379978, 100},
    {ABSHermite, 0, 37.5, 100},  // tangents 200 and 300
    {ABSRandom, 0, 81.053542918620022, 100},  // no offset outside positions
    {ABSCurve, 0, 50, 100},
    {ABSInvCurve, 0, 50, 100},
    {ABSBezierAuto, 0, 40.625, 100},  // control points 50 and 25
    {ABSBezier1Anc, 0, 60.9375, 112.5},  // even key: 0 -> anchor 100 -> 300, first half
    {ABSBezier2Anc, 0, 0, 0},
    {ABSSquare, 100, 100, 100},  // 100 parts, all even at these points
    {ABSTriangle, 0, 50, 100},  // 101 runs
    {ABSWave, 0, 50, 100},
    {ABSElastic, 0, 81.053542918620022, 100},
    {ABSInvElastic, 0, 18.946457081379978, 100},
    {ABSBack, 0, 100, 100},
    {ABSInvBack, 0, 0, 100},
    {ABSBounce, 0, 81.053542918620022, 100},
    {ABSInvBounce, 0, 18.946457081379978, 100},
    // Not curves: the value holds.
    {ABSMaxShift, 0, 0, 0},
    {-1, 0, 0, 0},
    {1000, 0, 0, 0},
};

class ShiftModeTable : public ::testing::TestWithParam<TModeCase> {};

TEST_P(ShiftModeTable, StartMiddleEnd) {
  const TModeCase& m = GetParam();
  EXPECT_NEAR(CelMotionShift(m.Mode, Keys(-100, 0, 100, 300, 0, 1)), m.AtStart, Tol);
  EXPECT_NEAR(CelMotionShift(m.Mode, Keys(-100, 0, 100, 300, 0.5, 1)), m.AtHalf, 1e-9);
  EXPECT_NEAR(CelMotionShift(m.Mode, Keys(-100, 0, 100, 300, 1, 1)), m.AtEnd, Tol);
}

std::string ModeCaseName(const ::testing::TestParamInfo<TModeCase>& c) { return "mode_" + std::to_string(c.index); }

INSTANTIATE_TEST_SUITE_P(AllModes, ShiftModeTable, ::testing::ValuesIn(ModeCases), ModeCaseName);

// ---- Curves against their closed forms ----

TEST(CelMotionShift, SplineIsTheUniformBSplineAndBlendsByOption) {
  const double p = -40, c = 10, n = 70, q = 20;
  for (double f : {0.0, 0.2, 0.5, 0.77, 1.0}) {
    const double b = RefBSpline(p, c, n, q, f);
    const double lin = c + (n - c) * f;
    const double h = RefHermite(c, n, n - p, q - c, f);
    EXPECT_NEAR(CelMotionShift(ABSSpline, Keys(p, c, n, q, f, 1)), b, Tol) << f;
    // Within a rounding of option 100 the pure spline is used.
    EXPECT_NEAR(CelMotionShift(ABSSpline, Keys(p, c, n, q, f, 1.004)), b, Tol) << f;
    EXPECT_NEAR(CelMotionShift(ABSSpline, Keys(p, c, n, q, f, 0.25)), 0.25 * b + 0.75 * lin, Tol) << f;
    EXPECT_NEAR(CelMotionShift(ABSSpline, Keys(p, c, n, q, f, 0)), lin, Tol) << f;
    EXPECT_NEAR(CelMotionShift(ABSSpline, Keys(p, c, n, q, f, 1.5)), 0.5 * b + 0.5 * h, Tol) << f;
    EXPECT_NEAR(CelMotionShift(ABSSpline, Keys(p, c, n, q, f, 2)), h, Tol) << f;
  }
  EXPECT_NEAR(CelMotionShift(ABSSpline, Keys(p, c, n, q, 0, 1)), (p + 4 * c + n) / 6, Tol);
}

TEST(CelMotionShift, SplineSegmentsJoin) {
  // Keys 5, 30, -10, 60, 45: the end of segment 1 is the start of segment 2.
  const double v[] = {5, 30, -10, 60, 45};
  const double end1 = CelMotionShift(ABSSpline, Keys(v[0], v[1], v[2], v[3], 1, 1));
  const double start2 = CelMotionShift(ABSSpline, Keys(v[1], v[2], v[3], v[4], 0, 1));
  EXPECT_NEAR(end1, start2, Tol);
  EXPECT_NEAR(end1, (v[1] + 4 * v[2] + v[3]) / 6, Tol);
}

TEST(CelMotionShift, HermiteBasisAndQuarteredTangentsOnFlatKeys) {
  struct {
    double p, c, n, q, o;
    double m0, m1;  // the tangents expected
  } cases[] = {
      {-100, 0, 100, 300, 1, 200, 300},
      {0, 20, 80, 80, 0.5, 40, 30},
      {0, 50, 50, 100, 1, 12.5, 12.5},  // c = n: both quartered
      {10, 10, 90, 90, 0, 0, 0},
  };
  for (const auto& k : cases)
    for (double f : {0.0, 0.1, 0.5, 0.9, 1.0})
      EXPECT_NEAR(CelMotionShift(ABSHermite, Keys(k.p, k.c, k.n, k.q, f, k.o)), RefHermite(k.c, k.n, k.m0, k.m1, f),
                  Tol)
          << "c=" << k.c << " n=" << k.n << " f=" << f;
}

TEST(CelMotionShift, BezierAutoAgainstDeCasteljau) {
  const double p = -30, c = 0, n = 50, q = 200;
  for (double o : {0.0, 1.0, 2.0})
    for (double f : {0.0, 0.3, 0.5, 0.8, 1.0})
      EXPECT_NEAR(CelMotionShift(ABSBezierAuto, Keys(p, c, n, q, f, o)),
                  RefBezier(c, c + 0.25 * o * (n - p), n - 0.25 * o * (q - c), n, f), Tol)
          << "o=" << o << " f=" << f;
}

TEST(CelMotionShift, BezierOneAnchorPairsKeysAroundTheAnchor) {
  // Keys 0, 100 (anchor), 300, 200 (anchor), 50.
  const double v[] = {0, 100, 300, 200, 50};
  const double o = 0.6;
  auto curve = [&](double s, double a, double e, double t) {
    return RefBezier(s, s + (a - s) * o, e + (a - e) * o, e, t);
  };
  for (double f : {0.0, 0.4, 1.0}) {
    // Key 0 (even): first half of 0 -> 100 -> 300.
    EXPECT_NEAR(CelMotionShift(ABSBezier1Anc, Keys(v[0], v[0], v[1], v[2], f, o, false)),
                curve(v[0], v[1], v[2], f / 2), Tol);
    // Key 1 (odd, the anchor): second half of the same curve.
    EXPECT_NEAR(CelMotionShift(ABSBezier1Anc, Keys(v[0], v[1], v[2], v[3], f, o, true)),
                curve(v[0], v[1], v[2], 0.5 + f / 2), Tol);
  }
  // The pair meets in the middle and reaches the keys on both sides of the anchor.
  EXPECT_NEAR(CelMotionShift(ABSBezier1Anc, Keys(v[0], v[0], v[1], v[2], 1, o, false)),
              CelMotionShift(ABSBezier1Anc, Keys(v[0], v[1], v[2], v[3], 0, o, true)), Tol);
  EXPECT_NEAR(CelMotionShift(ABSBezier1Anc, Keys(v[0], v[1], v[2], v[3], 1, o, true)), v[2], Tol);
  EXPECT_NEAR(CelMotionShift(ABSBezier1Anc, Keys(v[1], v[2], v[3], v[4], 0, o, false)), v[2], Tol);
}

TEST(CelMotionShift, PowerCurves) {
  for (double f : {0.0, 0.1, 0.25, 0.5, 0.9, 1.0}) {
    // Option 0 is a straight line.
    EXPECT_NEAR(CelMotionShift(ABSSpeed, 20, 80, f, 0), 20 + 60 * f, Tol) << f;
    EXPECT_NEAR(CelMotionShift(ABSInvSpeed, 20, 80, f, 0), 20 + 60 * f, Tol) << f;
    EXPECT_NEAR(CelMotionShift(ABSRandom, 20, 80, f, 0), 20 + 60 * f, Tol) << f;
    // Option 2: exponent 3.8.
    EXPECT_NEAR(CelMotionShift(ABSSpeed, 20, 80, f, 2), 20 + 60 * (1 - std::pow(1 - f, 3.8)), Tol) << f;
    EXPECT_NEAR(CelMotionShift(ABSInvSpeed, 20, 80, f, 2), 20 + 60 * std::pow(f, 3.8), Tol) << f;
  }
  // The half curves meet at the midpoint of the two values.
  for (double o : {0.0, 0.5, 1.0, 2.0}) {
    EXPECT_NEAR(CelMotionShift(ABSCurve, 20, 80, 0.5, o), 50, Tol);
    EXPECT_NEAR(CelMotionShift(ABSInvCurve, 20, 80, 0.5, o), 50, Tol);
  }
  // ABSCurve: Speed up to the middle, InvSpeed after it, each on half the range.
  EXPECT_NEAR(CelMotionShift(ABSCurve, 20, 80, 0.25, 1), 20 + 30 * (1 - std::pow(0.5, 2.4)), Tol);
  EXPECT_NEAR(CelMotionShift(ABSCurve, 20, 80, 0.75, 1), 50 + 30 * std::pow(0.5, 2.4), Tol);
  EXPECT_NEAR(CelMotionShift(ABSInvCurve, 20, 80, 0.25, 1), 20 + 30 * std::pow(0.5, 2.4), Tol);
  EXPECT_NEAR(CelMotionShift(ABSInvCurve, 20, 80, 0.75, 1), 50 + 30 * (1 - std::pow(0.5, 2.4)), Tol);
}

TEST(CelMotionShift, EasingCurvesNeverTurnBack) {
  for (int32_t mode : {ABSLinear, ABSSpeed, ABSInvSpeed, ABSCurve, ABSInvCurve})
    for (double o : {0.0, 0.3, 1.0, 2.0}) {
      double last = -1e300;
      for (int i = 0; i <= 256; ++i) {
        const double v = CelMotionShift(mode, -50, 150, i / 256.0, o);
        EXPECT_GE(v, last - 1e-12) << "mode " << mode << " o=" << o << " i=" << i;
        EXPECT_GE(v, -50 - 1e-9);
        EXPECT_LE(v, 150 + 1e-9);
        last = v;
      }
    }
}

TEST(CelMotionShift, SquareAlternatesNextAndCurrent) {
  struct {
    double o;
    double f;
    double expected;
  } cases[] = {
      // Option 4: next, current, next, current in four equal parts.
      {0.04, 0.1, 100}, {0.04, 0.3, 0}, {0.04, 0.6, 100}, {0.04, 0.9, 0}, {0.04, 1.0, 100},
      // Option 5 rounds down to 4.
      {0.05, 0.3, 0}, {0.05, 0.6, 100},
      // Options 0 and 1 become 2: next for the first half, current for the second.
      {0, 0.25, 100}, {0, 0.75, 0}, {0.01, 0.75, 0},
  };
  for (const auto& k : cases)
    EXPECT_EQ(CelMotionShift(ABSSquare, 0, 100, k.f, k.o), k.expected) << "o=" << k.o << " f=" << k.f;
}

TEST(CelMotionShift, TriangleAndWaveRunBackAndForth) {
  struct {
    double o;
    double f;
    double triangle;
  } cases[] = {
      // Option 3: three runs, up, down, up.
      {0.03, 1.0 / 6, 50}, {0.03, 0.4, 80}, {0.03, 0.5, 50}, {0.03, 0.9, 70}, {0.03, 1.0, 100},
      // Option 2 gets its lowest bit set: three runs as well.
      {0.02, 0.4, 80},
      // Options 0 and 1: two runs, up and back down to the current value.
      {0, 0.25, 50}, {0, 0.75, 50}, {0.01, 0.6, 80}, {0, 1.0, 0},
  };
  for (const auto& k : cases)
    EXPECT_NEAR(CelMotionShift(ABSTriangle, 0, 100, k.f, k.o), k.triangle, Tol) << "o=" << k.o << " f=" << k.f;

  // Wave with three runs: (1 - cos(3 pi f)) / 2, read from the table.
  EXPECT_NEAR(CelMotionShift(ABSWave, 0, 100, 1.0 / 3, 0.03), 100, 1e-9);
  EXPECT_NEAR(CelMotionShift(ABSWave, 0, 100, 2.0 / 3, 0.03), 0, 1e-9);
  EXPECT_NEAR(CelMotionShift(ABSWave, 0, 100, 1.0, 0.03), 100, 1e-9);
  EXPECT_NEAR(CelMotionShift(ABSWave, 0, 100, 1.0 / 6, 0.03), 50, 0.5);
  // Two runs end back on the current value.
  EXPECT_NEAR(CelMotionShift(ABSWave, 0, 100, 1.0, 0), 0, 1e-9);
}

TEST(CelMotionShift, SpringingCurvesStartAndEndOnTheKeys) {
  for (int32_t mode : {ABSElastic, ABSInvElastic, ABSBack, ABSInvBack, ABSBounce, ABSInvBounce})
    for (double o : {0.0, 0.5, 1.0, 2.0}) {
      EXPECT_NEAR(CelMotionShift(mode, 40, 240, 0, o), 40, Tol) << mode << " o=" << o;
      EXPECT_NEAR(CelMotionShift(mode, 40, 240, 1, o), 240, Tol) << mode << " o=" << o;
    }
}

TEST(CelMotionShift, SpringingCurveShapes) {
  const double o = 1, e25 = 1 - std::pow(0.75, 2.4);
  // Elastic at a quarter: Cos(pi) = -1, so it swings beyond the next value.
  EXPECT_NEAR(CelMotionShift(ABSElastic, 0, 100, 0.25, o), 100 + 100 * (1 - e25), Tol);
  // Bounce folds that swing back: it stays between the two values.
  EXPECT_NEAR(CelMotionShift(ABSBounce, 0, 100, 0.25, o), 100 - 100 * (1 - e25), Tol);
  for (int i = 0; i <= 64; ++i) {
    const double v = CelMotionShift(ABSBounce, 0, 100, i / 64.0, o);
    EXPECT_GE(v, -1e-9);
    EXPECT_LE(v, 100 + 1e-9);
  }
  // Back at three quarters: Cos(3 pi / 4), from the table.
  const double cos34 = std::sin((384 + 256) * std::numbers::pi / 512);
  EXPECT_NEAR(CelMotionShift(ABSBack, 0, 100, 0.75, o), 100 - cos34 * 100 * std::pow(0.25, 2.4), Tol);
  // The mirrored curves are their counterparts run backwards: c + curve(n - c -> 0, 1 - f).
  for (auto [mode, base] : {std::pair{ABSInvElastic, ABSElastic}, std::pair{ABSInvBack, ABSBack},
                            std::pair{ABSInvBounce, ABSBounce}})
    for (double f : {0.1, 0.25, 0.6, 0.75}) {
      const double mirrored = 30 + CelMotionShift(base, 90, 0, 1 - f, o);
      EXPECT_NEAR(CelMotionShift(mode, 30, 120, f, o), mirrored, Tol) << mode << " f=" << f;
    }
  // Inverse Elastic at three quarters swings below the current value.
  EXPECT_LT(CelMotionShift(ABSInvElastic, 30, 120, 0.75, o), 30);
}

// ---- Inputs outside the usual ranges ----

TEST(CelMotionShift, FractionOutsideZeroToOneIsClamped) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int32_t mode = 0; mode < ABSMaxShift; ++mode) {
    const double start = CelMotionShift(mode, Keys(-7, 3, 90, 11, 0, 0.7));
    const double end = CelMotionShift(mode, Keys(-7, 3, 90, 11, 1, 0.7));
    EXPECT_EQ(CelMotionShift(mode, Keys(-7, 3, 90, 11, -0.5, 0.7)), start) << mode;
    EXPECT_EQ(CelMotionShift(mode, Keys(-7, 3, 90, 11, nan, 0.7)), start) << mode;
    EXPECT_EQ(CelMotionShift(mode, Keys(-7, 3, 90, 11, 1.5, 0.7)), end) << mode;
    EXPECT_EQ(CelMotionShift(mode, Keys(-7, 3, 90, 11, std::numeric_limits<double>::infinity(), 0.7)), end) << mode;
  }
}

TEST(CelMotionShift, ExtremeOptionsGiveFiniteValues) {
  const double inf = std::numeric_limits<double>::infinity();
  for (int32_t mode = 0; mode < ABSMaxShift; ++mode)
    for (double o : {-21474836.48, -5.0, -1.0, 21474836.47, inf, -inf, std::nan("")})
      for (double f : {0.0, 0.001, 0.5, 0.999, 1.0}) {
        const double v = CelMotionShift(mode, Keys(-100, 0, 100, 300, f, o));
        EXPECT_TRUE(std::isfinite(v)) << "mode " << mode << " o=" << o << " f=" << f;
      }
  // An option that is not finite counts as 0.
  EXPECT_NEAR(CelMotionShift(ABSSpeed, 0, 100, 0.3, inf), 30, Tol);
  // A power curve whose exponent would not be positive runs straight
  // instead of shooting off to infinity at its end.
  EXPECT_NEAR(CelMotionShift(ABSSpeed, 0, 100, 0.999, -1), 99.9, Tol);
  EXPECT_NEAR(CelMotionShift(ABSInvSpeed, 0, 100, 0.001, -1), 0.1, Tol);
  EXPECT_EQ(CelMotionShift(ABSSpeed, 0, 100, 1, -1), 100);
}

// ---- Colours ----

TEST(CelMotionShift, ColourChannelsAreEasedAloneAndClamped) {
  // Linear halfway: halves go to the even neighbour.
  EXPECT_EQ(CelMotionShiftColor(ABSLinear, 0, 0x00FF8000, 0xFF00FF10, 0, 0.5, 1), 0x8080C008u);
  // Elastic overshoots 255 at a quarter and undershoots 0 coming down.
  EXPECT_EQ(CelMotionShiftColor(ABSElastic, 0, 0x0000FF00, 0x00FF0000, 0, 0.25, 1), 0x00FF0000u);
  EXPECT_EQ(CelMotionShiftColor(ABSStep, 0, 0x12345678, 0x9ABCDEF0, 0, 0.7, 1), 0x12345678u);
  EXPECT_EQ(CelMotionShiftColor(ABSLinear, 0, 0x12345678, 0x9ABCDEF0, 0, 1, 1), 0x9ABCDEF0u);
  EXPECT_EQ(CelMotionShiftChannel(ABSLinear, Keys(0, 10, 20, 0, 0.26, 1)), 13);
}

// ---- Tabled sine ----

TEST(CelMotionShift, TableSineAndCosine) {
  const double pi = std::numbers::pi;
  EXPECT_EQ(TableCos(0), 1);
  EXPECT_NEAR(TableSin(pi / 2 + 1e-9), 1, 1e-15);
  EXPECT_NEAR(TableCos(pi + 1e-9), -1, 1e-15);
  // Negative angles wrap like a two's complement index: -256 is entry 768.
  EXPECT_NEAR(TableSin(-pi / 2 - 1e-9), -1, 1e-15);
  // Between entries the lower one is used (index 1 = sin(pi / 512)).
  EXPECT_EQ(TableSin(1.5 * pi / 512), std::sin(pi / 512));
  EXPECT_EQ(TableSin(std::nan("")), 0);
}

// ---- Random table and the random shift mode ----

// The generator, stepped here on its own: state * 134775813 + 1, value
// (state * 2147483647) >> 32, starting from 1058493671.
std::vector<uint32_t> GeneratedTable() {
  std::vector<uint32_t> t;
  uint64_t state = 1058493671u;
  for (int i = 0; i < 1024; ++i) {
    state = (state * 134775813u + 1u) & 0xFFFFFFFFu;
    t.push_back(static_cast<uint32_t>((state * 2147483647u) >> 32));
  }
  return t;
}

class RandomTableTest : public ::testing::Test {
 protected:
  void TearDown() override { RandomTableGenerate(); }
};

TEST_F(RandomTableTest, GeneratedValues) {
  RandomTableGenerate();
  EXPECT_EQ(RandomTableEntry(0), 289006145u);
  EXPECT_EQ(RandomTableEntry(1), 1356559177u);
  EXPECT_EQ(RandomTableEntry(2), 705669748u);
  EXPECT_EQ(RandomTableEntry(3), 1641719880u);
  const auto ref = GeneratedTable();
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(RandomTableEntry(i), ref[i]) << i;
  // Indices are taken "and 1023".
  EXPECT_EQ(RandomTableEntry(1024 + 5), ref[5]);
  EXPECT_EQ(RandomTableEntry(-1), ref[1023]);
}

TEST_F(RandomTableTest, FilledFromFileBytesOnlyAtTheExactSize) {
  std::vector<uint8_t> bytes(4096);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  RandomTableNext();
  ASSERT_TRUE(RandomTableFill(bytes));
  EXPECT_EQ(RandomTableCursor(), 0);
  // Entry 1 is bytes 4..7, little-endian.
  EXPECT_EQ(RandomTableEntry(1), 0x322B241Du);
  EXPECT_EQ(RandomTableEntry(1023), uint32_t(bytes[4095]) << 24 | uint32_t(bytes[4094]) << 16 |
                                        uint32_t(bytes[4093]) << 8 | bytes[4092]);

  const auto ref = GeneratedTable();
  for (size_t size : {size_t(0), size_t(4095), size_t(4097), size_t(8192)}) {
    std::vector<uint8_t> wrong(size, 0xAB);
    RandomTableFill(bytes);
    RandomTableNext();
    EXPECT_FALSE(RandomTableFill(wrong)) << size;
    EXPECT_EQ(RandomTableEntry(0), ref[0]) << size;
    EXPECT_EQ(RandomTableEntry(1023), ref[1023]) << size;
    EXPECT_EQ(RandomTableCursor(), 0) << size;
  }
}

TEST_F(RandomTableTest, WithoutAGameFileTheTableIsGenerated) {
  std::vector<uint8_t> bytes(4096, 0x11);
  ASSERT_TRUE(RandomTableFill(bytes));
  TFileLoader loader;
  std::string error;
  EXPECT_TRUE(RandomTableLoad(loader, &error));
  EXPECT_TRUE(error.empty());
  EXPECT_EQ(RandomTableEntry(0), 289006145u);
}

TEST_F(RandomTableTest, CursorAdvancesBeforeEachUseAndWraps) {
  RandomTableGenerate();
  const auto ref = GeneratedTable();
  EXPECT_EQ(RandomTableNext(), ref[1]);
  EXPECT_EQ(RandomTableNext(), ref[2]);
  for (int i = 3; i < 1024; ++i) RandomTableNext();
  EXPECT_EQ(RandomTableCursor(), 1023);
  EXPECT_EQ(RandomTableNext(), ref[0]);
  EXPECT_EQ(RandomTableCursor(), 0);
}

TEST_F(RandomTableTest, RandomModeShakesPositionsWithAFadingOffset) {
  const auto ref = GeneratedTable();
  // Independent form of U(x) - 20 o for one table entry.
  auto offset = [](int32_t r, double o, double f) {
    const double m = std::fmod(static_cast<double>(r), 16777215.0);  // keeps r's sign
    return (m * 40 * o / 16777215.0 - 20 * o) * (1 - f);
  };
  RandomTableGenerate();
  TShiftInput in = Keys(0, 0, 100, 0, 0.25, 1);
  in.RandomOffset = true;
  const double speed = 100 * (1 - std::pow(0.75, 2.4));
  EXPECT_NEAR(CelMotionShift(ABSRandom, in), speed + offset(int32_t(ref[1]), 1, 0.25), Tol);
  EXPECT_NEAR(CelMotionShift(ABSRandom, in), speed + offset(int32_t(ref[2]), 1, 0.25), Tol);
  EXPECT_EQ(RandomTableCursor(), 2);
  // Values that take no offset leave the cursor alone.
  in.RandomOffset = false;
  EXPECT_NEAR(CelMotionShift(ABSRandom, in), speed, Tol);
  EXPECT_EQ(RandomTableCursor(), 2);
  // At the end the offset has faded out (the cursor still moves).
  in.RandomOffset = true;
  in.Fraction = 1;
  EXPECT_EQ(CelMotionShift(ABSRandom, in), 100);
  EXPECT_EQ(RandomTableCursor(), 3);

  // Negative entries (from a table file) keep their sign in the remainder.
  std::vector<uint8_t> bytes(4096, 0);
  const uint32_t negative = 0xF0000001u;  // -268435455 = -16 * 16777215 - 15
  for (int b = 0; b < 4; ++b) bytes[4 + b] = static_cast<uint8_t>(negative >> (8 * b));
  ASSERT_TRUE(RandomTableFill(bytes));
  EXPECT_NEAR(ShiftRandomOffset(0, 0.5), -15 * 20.0 / 16777215.0 - 10, Tol);
}

}  // namespace
}  // namespace kel
