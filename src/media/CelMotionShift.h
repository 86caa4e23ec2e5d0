// Shift modes: the 21 curves by which an animation key's value moves to the
// next key's value.  The same curves are the easing of image moves, cameras
// and screen effects, so this unit is the one place they are computed.
//
// A curve sees up to four neighbouring key values: p = v[a - 1], c = v[a],
// n = v[a + 1] and q = v[a + 2] (the caller clamps the indices to the keys it
// has), the fraction f of the way from key a to key a + 1, and the key's
// option o (the stored option times 0.01; 1 is the neutral setting).
//
// Defined results for inputs outside the usual ranges:
//  - f below 0 counts as 0, above 1 as 1, NaN as 0;
//  - an option that is not finite counts as 0;
//  - the power curves (Speed, InvSpeed and the modes built on them) give
//    exactly c at f = 0 and n at f = 1 for every option, also for options
//    whose exponent would be 0 or negative;
//  - a mode number outside 0..20 holds c, as ABSStep does.  Callers with
//    their own rule for such modes (moves, cameras, effects) apply it first.
//
// Cos here is the shared sine table's cosine: 1024 entries over one full
// turn, S[k] = sin(k * pi / 512).
//
// Pure functions without allocation.  The one piece of state is the random
// table's process-wide cursor, which ABSRandom advances for every value that
// takes its random offset (see RandomTable.h).
#pragma once

#include <cstdint>

#include "archive/SineTable.h"

namespace kel {

// How a value moves from a key to the next (stored in key records as int32).
enum TCMOTShiftMode : int32_t {
  ABSStep = 0,        // holds the key's value
  ABSLinear = 1,      // straight line
  ABSSpline = 2,      // uniform cubic B-spline, blended by the option
  ABSSpeed = 3,       // fast start, slow end (power curve)
  ABSInvSpeed = 4,    // slow start, fast end
  ABSHermite = 5,     // cubic Hermite with tangents from the neighbours
  ABSRandom = 6,      // as ABSSpeed, positions shaken by a fading random offset
  ABSCurve = 7,       // ABSSpeed to the midpoint, ABSInvSpeed from it
  ABSInvCurve = 8,    // ABSInvSpeed to the midpoint, ABSSpeed from it
  ABSBezierAuto = 9,  // cubic Bezier with automatic control points
  ABSBezier1Anc = 10, // keys in pairs around an anchor key
  ABSBezier2Anc = 11, // holds the key's value
  ABSSquare = 12,     // alternates between next and current value
  ABSTriangle = 13,   // runs back and forth between the values
  ABSWave = 14,       // cosine wave between the values
  ABSElastic = 15,    // overshoots and springs into the next value
  ABSInvElastic = 16, // mirror of ABSElastic
  ABSBack = 17,       // swings past the next value once
  ABSInvBack = 18,    // mirror of ABSBack
  ABSBounce = 19,     // bounces onto the next value
  ABSInvBounce = 20,  // mirror of ABSBounce
  ABSMaxShift = 21,   // number of modes; not a curve
};

// One evaluation's inputs.
struct TShiftInput {
  double Prev = 0;     // p = v[a - 1]
  double Cur = 0;      // c = v[a]
  double Next = 0;     // n = v[a + 1]
  double After = 0;    // q = v[a + 2]
  double Fraction = 0; // f, 0..1
  double Option = 1;   // o = stored option * 0.01
  bool OddKey = false;       // key index a is odd (ABSBezier1Anc pairs keys around anchors)
  bool RandomOffset = false; // ABSRandom adds its random offset (positions dx1, dy1, dz1)
};

// Every curve is a weighted sum of p, c, n and q whose weights depend only
// on the mode, f, o and whether the key is odd, so a group of values sharing
// those is eased by computing the weights once.  Two sets are kept: the
// Hermite tangents (ABSHermite, and ABSSpline above option 1) are quartered
// when c equals n.  ABSRandom adds its random offset on top for positions.
struct TShiftWeights {
  double W[4] = {0, 1, 0, 0};    // p, c, n, q
  double WEq[4] = {0, 1, 0, 0};  // the same when c == n
  bool Random = false;           // ABSRandom: positions take ShiftRandomOffset
  double F = 0, O = 0;           // the fraction and option as the curve took them

  double Apply(double p, double c, double n, double q) const {
    const double* w = c == n ? WEq : W;
    return w[0] * p + w[1] * c + w[2] * n + w[3] * q;
  }
  // A colour channel or alpha (see CelMotionShiftChannel).
  int32_t Channel(double p, double c, double n, double q) const;
  uint32_t Color(uint32_t p, uint32_t c, uint32_t n, uint32_t q) const;
};

// The weights of a mode (any int32) at fraction f with option o.
TShiftWeights ShiftWeights(int32_t mode, double f, double o, bool oddKey = false);

// True for the 21 curve modes 0..20.
constexpr bool IsShiftMode(int32_t mode) { return mode >= ABSStep && mode < ABSMaxShift; }

// The eased value of a mode (any int32; see the top of this file).
double CelMotionShift(int32_t mode, const TShiftInput& in);
// Shorthand for easing from c to n alone (moves, cameras, effects): the
// outer keys are the values themselves, p = c and q = n.
double CelMotionShift(int32_t mode, double c, double n, double f, double o);

// A colour channel or alpha: the eased value rounded to the nearest whole
// number (a half going to the even one) and clamped to 0..255.
int32_t CelMotionShiftChannel(int32_t mode, const TShiftInput& in);
// Packed colours 0xAARRGGBB, every channel eased on its own as above.
// prev, cur, next and after are p, c, n, q.
uint32_t CelMotionShiftColor(int32_t mode, uint32_t prev, uint32_t cur, uint32_t next, uint32_t after,
                             double f, double o, bool oddKey = false);

// The eased fractions of the power curves: 1 - (1 - f)^(1 + 1.4 o) and
// f^(1 + 1.4 o), exactly 0 at f <= 0 and 1 at f >= 1.
double ShiftSpeedFraction(double f, double o);
double ShiftInvSpeedFraction(double f, double o);

// ABSRandom's offset for a position at fraction f: (U(40 o) - 20 o) * (1 - f),
// where U(x) takes the next entry of the shared random table (advancing the
// cursor) as a signed value r and gives (r rem 16777215) * x / 16777215.
// f and o are taken as CelMotionShift takes them.
double ShiftRandomOffset(double f, double o);

}  // namespace kel
