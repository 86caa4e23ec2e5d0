#include "media/CelMotionShift.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "media/RandomTable.h"

namespace kel {
namespace {

// S[k] = sin(k * pi / 512), one full turn in 1024 steps.
const std::array<double, 1024>& SineTable() {
  static const std::array<double, 1024> table = [] {
    std::array<double, 1024> t{};
    for (int32_t k = 0; k < 1024; ++k) t[k] = std::sin(k * std::numbers::pi / 512.0);
    return t;
  }();
  return table;
}

// The table entry for a (truncated) table position; positions wrap like
// "and 1023" on a two's complement integer.  Not finite: entry 0.
double SineAt(double position) {
  if (!std::isfinite(position)) return SineTable()[0];
  double k = std::fmod(std::trunc(position), 1024.0);
  if (k < 0) k += 1024.0;
  return SineTable()[static_cast<size_t>(k) & 1023];
}

// Cos(pi * x), looked up from the half-turn count x: the table position is
// trunc(512 * x), so whole and half turns land exactly on their entries
// (going through radians first could miss them by one rounding step).
double CosHalfTurns(double x) { return SineAt(std::trunc(512.0 * x) + 256.0); }

double Lerp(double x, double y, double u) { return x + (y - x) * u; }

// Round to the nearest whole number, a half to the even one, limited to
// the int32 range so that huge options stay defined.
int64_t RoundEven(double x) {
  if (std::isnan(x)) return 0;
  x = std::clamp(x, -2147483648.0, 2147483647.0);
  return static_cast<int64_t>(std::nearbyint(x));
}

// Exponent 1 + 1.4 o of the power curves; one that is not positive would
// send the curve to infinity at its ends, so it counts as 1 (a straight line).
double SpeedExponent(double o) {
  const double x = 1.0 + 1.4 * o;
  return x > 0 ? x : 1.0;
}

double CubicBezier(double p0, double p1, double p2, double p3, double t) {
  const double u = 1.0 - t;
  return u * u * u * p0 + 3.0 * u * u * t * p1 + 3.0 * u * t * t * p2 + t * t * t * p3;
}

double Hermite(const TShiftInput& in, double f, double o) {
  const double p = in.Prev, c = in.Cur, n = in.Next, q = in.After;
  double m0 = o * (n - p), m1 = o * (q - c);
  if (c == n) {
    m0 *= 0.25;
    m1 *= 0.25;
  }
  const double g = 1.0 - f;
  return c * (1.0 + 2.0 * f) * g * g + n * f * f * (3.0 - 2.0 * f) + m0 * f * g * g + m1 * f * f * (f - 1.0);
}

double Spline(const TShiftInput& in, double f, double o) {
  const double g = 1.0 - f, f2 = f * f, f3 = f2 * f;
  const double b = (g * g * g * in.Prev + (3.0 * f3 - 6.0 * f2 + 4.0) * in.Cur +
                    (-3.0 * f3 + 3.0 * f2 + 3.0 * f + 1.0) * in.Next + f3 * in.After) /
                   6.0;
  if (RoundEven(o * 100.0) == 100) return b;
  if (o < 1.0) return o * b + (1.0 - o) * Lerp(in.Cur, in.Next, f);
  return (2.0 - o) * b + (o - 1.0) * Hermite(in, f, 1.0);
}

double Elastic(double c, double n, double f, double o) {
  const double e = ShiftSpeedFraction(f, o);
  return n - CosHalfTurns(4.0 * f) * (n - c) * (1.0 - e);
}

double Back(double c, double n, double f, double o) {
  const double e = ShiftSpeedFraction(f, o);
  return n - CosHalfTurns(f) * (n - c) * (1.0 - e);
}

double Bounce(double c, double n, double f, double o) {
  const double e = ShiftSpeedFraction(f, o);
  return n - std::fabs(CosHalfTurns(4.0 * f)) * (n - c) * (1.0 - e);
}

// The mirrored curves run their counterpart backwards over the difference:
// c + curve(from n - c to 0 at 1 - f).
template <double (*Curve)(double, double, double, double)>
double Mirror(double c, double n, double f, double o) {
  return c + Curve(n - c, 0.0, 1.0 - f, o);
}

// Number of steps of ABSTriangle and ABSWave: round(o * 100) with its lowest
// bit set, 2 when that is below 2.
int64_t OddSteps(double o) {
  const int64_t k = RoundEven(o * 100.0) | 1;
  return k < 2 ? 2 : k;
}

}  // namespace

double ShiftSpeedFraction(double f, double o) {
  if (!(f > 0)) return 0.0;
  if (f >= 1) return 1.0;
  return 1.0 - std::pow(1.0 - f, SpeedExponent(o));
}

double ShiftInvSpeedFraction(double f, double o) {
  if (!(f > 0)) return 0.0;
  if (f >= 1) return 1.0;
  return std::pow(f, SpeedExponent(o));
}

double ShiftRandomOffset(double f, double o) {
  constexpr int32_t Range = 16777215;
  f = std::isnan(f) ? 0.0 : std::clamp(f, 0.0, 1.0);
  if (!std::isfinite(o)) o = 0.0;
  const int32_t r = static_cast<int32_t>(RandomTableNext());
  const double u = static_cast<double>(r % Range) * (40.0 * o) / Range;  // remainder keeps r's sign
  return (u - 20.0 * o) * (1.0 - f);
}

double TableSin(double angle) { return SineAt(angle * 512.0 / std::numbers::pi); }

double TableCos(double angle) { return SineAt(std::trunc(angle * 512.0 / std::numbers::pi) + 256.0); }

double CelMotionShift(int32_t mode, const TShiftInput& in) {
  const double f = std::isnan(in.Fraction) ? 0.0 : std::clamp(in.Fraction, 0.0, 1.0);
  const double o = std::isfinite(in.Option) ? in.Option : 0.0;
  const double c = in.Cur, n = in.Next;
  switch (mode) {
    case ABSLinear:
      return Lerp(c, n, f);
    case ABSSpline:
      return Spline(in, f, o);
    case ABSSpeed:
      return Lerp(c, n, ShiftSpeedFraction(f, o));
    case ABSInvSpeed:
      return Lerp(c, n, ShiftInvSpeedFraction(f, o));
    case ABSHermite:
      return Hermite(in, f, o);
    case ABSRandom: {
      const double v = Lerp(c, n, ShiftSpeedFraction(f, o));
      return in.RandomOffset ? v + ShiftRandomOffset(f, o) : v;
    }
    case ABSCurve: {
      const double m = (c + n) / 2.0;
      if (f < 0.5) return Lerp(c, m, ShiftSpeedFraction(2.0 * f, o));
      return Lerp(m, n, ShiftInvSpeedFraction(2.0 * f - 1.0, o));
    }
    case ABSInvCurve: {
      const double m = (c + n) / 2.0;
      if (f < 0.5) return Lerp(c, m, ShiftInvSpeedFraction(2.0 * f, o));
      return Lerp(m, n, ShiftSpeedFraction(2.0 * f - 1.0, o));
    }
    case ABSBezierAuto:
      return CubicBezier(c, c + 0.25 * o * (n - in.Prev), n - 0.25 * o * (in.After - c), n, f);
    case ABSBezier1Anc: {
      // Even keys start a pair: v[a] -> anchor v[a + 1] -> v[a + 2], first half.
      // Odd keys are the anchors: v[a - 1] -> v[a] -> v[a + 1], second half.
      const double start = in.OddKey ? in.Prev : c;
      const double anchor = in.OddKey ? c : n;
      const double end = in.OddKey ? n : in.After;
      const double t = in.OddKey ? 0.5 + f / 2.0 : f / 2.0;
      return CubicBezier(start, Lerp(start, anchor, o), Lerp(end, anchor, o), end, t);
    }
    case ABSSquare: {
      int64_t k = RoundEven(o * 100.0) & ~int64_t{1};  // down to even
      if (k == 0) k = 2;
      const double step = std::trunc(f * static_cast<double>(k));
      return std::fmod(step, 2.0) == 0 ? n : c;
    }
    case ABSTriangle: {
      const double g = f * static_cast<double>(OddSteps(o));
      const double step = std::trunc(g), frac = g - step;
      return Lerp(c, n, std::fmod(step, 2.0) == 0 ? frac : 1.0 - frac);
    }
    case ABSWave:
      return Lerp(c, n, (1.0 - CosHalfTurns(f * static_cast<double>(OddSteps(o)))) / 2.0);
    case ABSElastic:
      return Elastic(c, n, f, o);
    case ABSInvElastic:
      return Mirror<Elastic>(c, n, f, o);
    case ABSBack:
      return Back(c, n, f, o);
    case ABSInvBack:
      return Mirror<Back>(c, n, f, o);
    case ABSBounce:
      return Bounce(c, n, f, o);
    case ABSInvBounce:
      return Mirror<Bounce>(c, n, f, o);
    case ABSStep:
    case ABSBezier2Anc:
    default:
      return c;
  }
}

double CelMotionShift(int32_t mode, double c, double n, double f, double o) {
  TShiftInput in;
  in.Prev = c;
  in.Cur = c;
  in.Next = n;
  in.After = n;
  in.Fraction = f;
  in.Option = o;
  return CelMotionShift(mode, in);
}

int32_t CelMotionShiftChannel(int32_t mode, const TShiftInput& in) {
  const double v = CelMotionShift(mode, in);
  if (std::isnan(v)) return 0;
  return static_cast<int32_t>(std::nearbyint(std::clamp(v, 0.0, 255.0)));
}

uint32_t CelMotionShiftColor(int32_t mode, uint32_t prev, uint32_t cur, uint32_t next, uint32_t after, double f,
                             double o, bool oddKey) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    TShiftInput in;
    in.Prev = (prev >> shift) & 0xFF;
    in.Cur = (cur >> shift) & 0xFF;
    in.Next = (next >> shift) & 0xFF;
    in.After = (after >> shift) & 0xFF;
    in.Fraction = f;
    in.Option = o;
    in.OddKey = oddKey;
    out |= static_cast<uint32_t>(CelMotionShiftChannel(mode, in)) << shift;
  }
  return out;
}

}  // namespace kel
