#include "media/CelMotionShift.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "archive/RandomTable.h"
#include "archive/SineTable.h"

namespace kel {
namespace {

// Cos(pi * x), looked up from the half-turn count x: the table position is
// trunc(512 * x), so whole and half turns land exactly on their entries
// (going through radians first could miss them by one rounding step).
double CosHalfTurns(double x) { return SineTableAt(std::trunc(512.0 * x) + 256.0); }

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

namespace {

// Weights of the Hermite curve with tangent factor o (k: 1, or 0.25 when
// c == n): c h00 + n h01 + m0 h10 + m1 h11, m0 = k o (n - p), m1 = k o (q - c).
void HermiteWeights(double f, double o, double k, double (&w)[4]) {
  const double g = 1.0 - f;
  const double h00 = (1.0 + 2.0 * f) * g * g, h01 = f * f * (3.0 - 2.0 * f);
  const double h10 = f * g * g, h11 = f * f * (f - 1.0);
  w[0] = -k * o * h10;
  w[1] = h00 - k * o * h11;
  w[2] = h01 + k * o * h10;
  w[3] = k * o * h11;
}

void SetLerp(double u, double (&w)[4]) { w[0] = 0, w[1] = 1.0 - u, w[2] = u, w[3] = 0; }

void Bernstein(double t, double (&b)[4]) {
  const double u = 1.0 - t;
  b[0] = u * u * u, b[1] = 3.0 * u * u * t, b[2] = 3.0 * u * t * t, b[3] = t * t * t;
}

// n - C (n - c)(1 - e) for the overshooting curves: weights on c and n.
void Overshoot(double C, double e, double (&w)[4]) {
  const double k = C * (1.0 - e);
  w[0] = 0, w[1] = k, w[2] = 1.0 - k, w[3] = 0;
}

// The mirrored curves: c + C' (1 - e') (n - c), C' and e' taken at 1 - f.
void MirrorOvershoot(double C, double e, double (&w)[4]) {
  const double k = C * (1.0 - e);
  w[0] = 0, w[1] = 1.0 - k, w[2] = k, w[3] = 0;
}

}  // namespace

TShiftWeights ShiftWeights(int32_t mode, double f, double o, bool oddKey) {
  TShiftWeights r;
  f = std::isnan(f) ? 0.0 : std::clamp(f, 0.0, 1.0);
  o = std::isfinite(o) ? o : 0.0;
  r.F = f, r.O = o;
  double w[4] = {0, 1, 0, 0};
  bool hermiteEq = false;  // WEq differs from W
  double weq[4];
  switch (mode) {
    case ABSLinear:
      SetLerp(f, w);
      break;
    case ABSSpline: {
      const double g = 1.0 - f, f2 = f * f, f3 = f2 * f;
      const double b[4] = {g * g * g / 6.0, (3.0 * f3 - 6.0 * f2 + 4.0) / 6.0,
                           (-3.0 * f3 + 3.0 * f2 + 3.0 * f + 1.0) / 6.0, f3 / 6.0};
      if (RoundEven(o * 100.0) == 100) {
        for (int i = 0; i < 4; ++i) w[i] = b[i];
      } else if (o < 1.0) {
        double l[4];
        SetLerp(f, l);
        for (int i = 0; i < 4; ++i) w[i] = o * b[i] + (1.0 - o) * l[i];
      } else {
        double h[4], hq[4];
        HermiteWeights(f, 1.0, 1.0, h);
        HermiteWeights(f, 1.0, 0.25, hq);
        for (int i = 0; i < 4; ++i) {
          w[i] = (2.0 - o) * b[i] + (o - 1.0) * h[i];
          weq[i] = (2.0 - o) * b[i] + (o - 1.0) * hq[i];
        }
        hermiteEq = true;
      }
      break;
    }
    case ABSSpeed:
      SetLerp(ShiftSpeedFraction(f, o), w);
      break;
    case ABSRandom:
      SetLerp(ShiftSpeedFraction(f, o), w);
      r.Random = true;
      break;
    case ABSInvSpeed:
      SetLerp(ShiftInvSpeedFraction(f, o), w);
      break;
    case ABSHermite:
      HermiteWeights(f, o, 1.0, w);
      HermiteWeights(f, o, 0.25, weq);
      hermiteEq = true;
      break;
    case ABSCurve:
    case ABSInvCurve: {
      // Towards the midpoint m = (c + n) / 2, then from it.
      const bool first = f < 0.5;
      const bool speedFirst = mode == ABSCurve;
      const double s = first == speedFirst ? ShiftSpeedFraction(first ? 2.0 * f : 2.0 * f - 1.0, o)
                                           : ShiftInvSpeedFraction(first ? 2.0 * f : 2.0 * f - 1.0, o);
      if (first)
        w[0] = 0, w[1] = 1.0 - s / 2.0, w[2] = s / 2.0, w[3] = 0;
      else
        w[0] = 0, w[1] = (1.0 - s) / 2.0, w[2] = (1.0 + s) / 2.0, w[3] = 0;
      break;
    }
    case ABSBezierAuto: {
      // Control points c + o/4 (n - p) and n - o/4 (q - c).
      double b[4];
      Bernstein(f, b);
      const double k = 0.25 * o;
      w[0] = -k * b[1];
      w[1] = b[0] + b[1] + k * b[2];
      w[2] = k * b[1] + b[2] + b[3];
      w[3] = -k * b[2];
      break;
    }
    case ABSBezier1Anc: {
      // Even keys start a pair: v[a] -> anchor v[a + 1] -> v[a + 2], first half.
      // Odd keys are the anchors: v[a - 1] -> v[a] -> v[a + 1], second half.
      double b[4];
      Bernstein(oddKey ? 0.5 + f / 2.0 : f / 2.0, b);
      const double start = b[0] + b[1] * (1.0 - o), anchor = o * (b[1] + b[2]), end = b[2] * (1.0 - o) + b[3];
      if (oddKey)
        w[0] = start, w[1] = anchor, w[2] = end, w[3] = 0;
      else
        w[0] = 0, w[1] = start, w[2] = anchor, w[3] = end;
      break;
    }
    case ABSSquare: {
      int64_t k = RoundEven(o * 100.0) & ~int64_t{1};  // down to even
      if (k == 0) k = 2;
      const double step = std::trunc(f * static_cast<double>(k));
      SetLerp(std::fmod(step, 2.0) == 0 ? 1.0 : 0.0, w);
      break;
    }
    case ABSTriangle: {
      const double g = f * static_cast<double>(OddSteps(o));
      const double step = std::trunc(g), frac = g - step;
      SetLerp(std::fmod(step, 2.0) == 0 ? frac : 1.0 - frac, w);
      break;
    }
    case ABSWave:
      SetLerp((1.0 - CosHalfTurns(f * static_cast<double>(OddSteps(o)))) / 2.0, w);
      break;
    case ABSElastic:
      Overshoot(CosHalfTurns(4.0 * f), ShiftSpeedFraction(f, o), w);
      break;
    case ABSInvElastic:
      MirrorOvershoot(CosHalfTurns(4.0 * (1.0 - f)), ShiftSpeedFraction(1.0 - f, o), w);
      break;
    case ABSBack:
      Overshoot(CosHalfTurns(f), ShiftSpeedFraction(f, o), w);
      break;
    case ABSInvBack:
      MirrorOvershoot(CosHalfTurns(1.0 - f), ShiftSpeedFraction(1.0 - f, o), w);
      break;
    case ABSBounce:
      Overshoot(std::fabs(CosHalfTurns(4.0 * f)), ShiftSpeedFraction(f, o), w);
      break;
    case ABSInvBounce:
      MirrorOvershoot(std::fabs(CosHalfTurns(4.0 * (1.0 - f))), ShiftSpeedFraction(1.0 - f, o), w);
      break;
    case ABSStep:
    case ABSBezier2Anc:
    default:
      break;
  }
  for (int i = 0; i < 4; ++i) r.W[i] = w[i], r.WEq[i] = hermiteEq ? weq[i] : w[i];
  return r;
}

int32_t TShiftWeights::Channel(double p, double c, double n, double q) const {
  const double v = Apply(p, c, n, q);
  if (std::isnan(v)) return 0;
  return static_cast<int32_t>(std::nearbyint(std::clamp(v, 0.0, 255.0)));
}

uint32_t TShiftWeights::Color(uint32_t p, uint32_t c, uint32_t n, uint32_t q) const {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8)
    out |= static_cast<uint32_t>(Channel((p >> shift) & 0xFF, (c >> shift) & 0xFF, (n >> shift) & 0xFF,
                                         (q >> shift) & 0xFF))
           << shift;
  return out;
}

double CelMotionShift(int32_t mode, const TShiftInput& in) {
  const TShiftWeights w = ShiftWeights(mode, in.Fraction, in.Option, in.OddKey);
  const double v = w.Apply(in.Prev, in.Cur, in.Next, in.After);
  return w.Random && in.RandomOffset ? v + ShiftRandomOffset(w.F, w.O) : v;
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
  return ShiftWeights(mode, f, o, oddKey).Color(prev, cur, next, after);
}

}  // namespace kel
