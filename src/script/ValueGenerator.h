// Value generators: time-dependent offsets (x, y, z) that image objects add
// to their position, size or rotation for shaking, swaying, pulsing and
// random drifting.
//
// A TValueGenerator combines a waveform (square, triangle, sine, or values
// drawn from the shared random table, held, interpolated linearly or along a
// smooth curve) with a fade envelope.  All randomness comes from the shared
// random table (archive/RandomTable.h) and every sine from the shared sine
// table, so equal settings give equal motion on every machine and after
// loading a save.  TStringValueGenerator builds a list of generators from a
// script text such as "mode:sin,cycle:1000,x:10\mode:random,target:zoom,y:5".
//
// Output at time t (ms since the generator was set):
//   t' = t - delay; nothing (0, 0, 0) while t' < 0
//   f  = fade(t' / time); nothing while f < 0.00001.  After its time a
//        finite generator gives nothing, an infinite one runs at full weight.
//   per axis W(t', axis, f * weight): with cycle c, period n = t' div c and
//        phase q = (t' mod c) / c (n = t', q = 0 when c < 1); the axes read
//        the random table 0, 345 and 568 entries apart.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/BinaryStream.h"

namespace kel {

// Waveforms; each "Abs" form stays on the side of its weight (0 .. w).
enum TGeneratorMode : uint8_t {
  gmNone,
  gmRandom,           // a new random value in (-w, w) every period
  gmAbsRandom,        // the same in [0, w)
  gmSquare,           // w for the first half of a period, then -w
  gmAbsSquare,        // w, then 0
  gmTriangle,         // 0 -> w -> 0 -> -w -> 0 over a period, like a sine
  gmAbsTriangle,      // the absolute value of the triangle, times w
  gmSin,              // w * sin(2 pi q)
  gmAbsSin,           // w * |sin(2 pi q)|
  gmRandomLinear,     // straight lines between the random values of gmRandom
  gmAbsRandomLinear,  // the same between the values of gmAbsRandom
  gmRandomBezier,     // a smooth curve through the random values
  gmAbsRandomBezier,  // the same through the values of gmAbsRandom, kept on the side of w
};
inline constexpr uint8_t GeneratorModeCount = 13;

// What the image adds the offsets to.
enum TGeneratorTarget : uint8_t { gtPosition, gtZoom, gtRotate };
inline constexpr uint8_t GeneratorTargetCount = 3;

// Fade envelopes over p = t' / time.  "Quart" curves use the exponent 2.4.
enum TGeneratorFade : uint8_t {
  gfNone,         // 1
  gfInLinear,     // p
  gfOutLinear,    // 1 - p
  gfInOutLinear,  // up to 1 at p = 0.5, down again
  gfInQuart,      // 1 - (1 - p)^2.4
  gfOutQuart,     // (1 - p)^2.4
  gfInOutQuart,   // eased up to 1 at p = 0.5, eased down again
  gfOutInLinear,  // down to 0 at p = 0.5, up again
  gfOutInQuart,   // (1 - 2p)^2.4, then (2p - 1)^2.4
};
inline constexpr uint8_t GeneratorFadeCount = 9;

// Whether the generator keeps running at full weight after its time.
enum TGeneratorInfinity : uint8_t { giNone, giInfinity };
inline constexpr uint8_t GeneratorInfinityCount = 2;

class TValueGenerator {
 public:
  // The running time wraps at 2^28 ms (about 74 hours).
  static constexpr int32_t TimeWrap = 1 << 28;
  // Saved block: marker "vgene" padded with zeros to 8 bytes, int32 version,
  // mode, target, fade (1 byte each), running time, time, cycle (int32),
  // weights x, y, z and outputs x, y, z (float32), infinity (1 byte),
  // delay (int32): 56 bytes.
  static constexpr int32_t CurrentVersion = 3;
  static constexpr size_t SavedSize = 56;

  TValueGenerator();  // Init()
  // Every field 0, mode gmNone; the output is (0, 0, 0).
  void Init();
  // Sets the generator: weights, waveform, cycle (ms), envelope time t (ms;
  // negative: no envelope, the generator runs for ever), target, fade,
  // infinity, keep (continue from the current running time instead of
  // starting over) and delay (ms before it starts).  A time of 0 becomes a
  // 1 ms envelope that is already over (a finite generator then gives
  // nothing).  The output is updated.
  void SetGenerator(float wx, float wy, float wz, TGeneratorMode mode, int32_t cycle, int32_t t, TGeneratorTarget tar,
                    TGeneratorFade fade, TGeneratorInfinity infinity, bool keep, int32_t delay);
  // Advances the running time by t ms (wrapping at TimeWrap).
  void TimeMove(int32_t t);
  // OutX, OutY, OutZ := the value at the running time.
  void Update();
  // The value at running time t, without changing the generator.
  void GetValueFromTime(float& x, float& y, float& z, int32_t t) const;

  TGeneratorTarget Target() const { return FTarget; }
  TGeneratorMode Mode() const { return FMode; }
  TGeneratorFade Fade() const { return FFade; }
  TGeneratorInfinity Infinity() const { return FInfinity; }
  int32_t ProgTime() const { return FProgTime; }
  int32_t SetTime() const { return FSetTime; }
  int32_t CycleTime() const { return FCycleTime; }
  int32_t DelayTime() const { return FDelayTime; }
  float WeightX() const { return FWeightX; }
  float WeightY() const { return FWeightY; }
  float WeightZ() const { return FWeightZ; }

  // The current output (after the last Update); always finite.
  float OutX = 0, OutY = 0, OutZ = 0;

  void SaveToStream(TBinaryWriter& w) const;
  // Reads a saved block.  Versions 0 to 3 are read (older ones lack the
  // later fields, which stay 0); a negative envelope time reads as an
  // infinite generator of time 1.  A wrong marker, another version, an
  // enumeration out of range, a value that is not finite or data cut short
  // give false with this generator unchanged and the reader back where it
  // started (its error flag set when the data ran out).
  bool LoadFromStream(TBinaryReader& r);

 private:
  int32_t FProgTime = 0;   // running time, ms, 0 .. TimeWrap - 1
  int32_t FSetTime = 0;    // envelope length, ms (at least 1 once set)
  int32_t FCycleTime = 0;  // period, ms
  float FWeightX = 0, FWeightY = 0, FWeightZ = 0;  // amplitudes
  TGeneratorMode FMode = gmNone;
  TGeneratorTarget FTarget = gtPosition;
  TGeneratorFade FFade = gfNone;
  TGeneratorInfinity FInfinity = giNone;
  int32_t FDelayTime = 0;  // ms before the generator starts
};

// A list of generators defined by a text: pieces separated by "\", each a
// comma-separated list of key:value pairs (case and blanks ignored):
//
//   mode      random absrandom square abssquare triangle abstriangle sin
//             abssin randomlinear absrandomlinear randombezier
//             absrandombezier; anything else none                (none)
//   cycle     period in ms                                       (100)
//   fade      in|inlinear out|outlinear inout|inoutlinear outinlinear
//             inquart outquart inoutquart outinquart; else none  (none)
//   time      envelope in ms, negative for no envelope    (no envelope)
//   target    rotate, zoom|size, anything else position      (position)
//   infinity  true: run on at full weight after the time       (false)
//   delay     ms before the generator starts                       (0)
//   x, y, z   integer weights, times the unit factor of the target (0)
//
// Unknown keys and pairs without ":" are ignored; a value that is not an
// integer where one is expected leaves the default.  A piece without a
// "time" runs for ever, so "mode:sin,cycle:1000,x:10" sways by +-10 units
// once a second until the text changes.
class TStringValueGenerator {
 public:
  // Limits of a text: generators it may define, its length in UTF-16 units
  // (what a string record holds).
  static constexpr size_t MaxGenerators = 64;
  static constexpr size_t MaxTextLength = 32767;

  // No generators, empty text; the unit factors stay.
  void Init();
  // Parses the text and replaces the generators with new ones started from
  // time 0.  With reload false and the same text as now, the running
  // generators are kept.  A text longer than MaxTextLength or defining more
  // than MaxGenerators generators is refused: false, nothing changed.
  bool SetText(std::u16string_view text, bool reload);
  const std::u16string& Text() const { return FText; }
  void TimeMove(int32_t t);
  void Update();
  // x, y, z := the sum of the outputs of the generators with target t
  // (0 for a sum too large for a float).
  void Offsets(TGeneratorTarget t, float& x, float& y, float& z) const;

  size_t Count() const { return FGenerators.size(); }
  const TValueGenerator& Generator(size_t i) const { return FGenerators[i]; }

  // Unit factors the weights of the text are multiplied with, by target.
  float MulWeightPosition = 1.0f, MulWeightSize = 0.01f, MulWeightRotate = 1.0f / 360.0f;

  // The text as a string record, then every generator's block in order.
  void SaveToStream(TBinaryWriter& w) const;
  // Rebuilds the generators from the saved text, then reads their blocks.
  // A text the parser refuses or any bad block gives false with this object
  // unchanged and the reader back where it started.
  bool LoadFromStream(TBinaryReader& r);

 private:
  bool Parse(std::u16string_view text, std::vector<TValueGenerator>& out) const;

  std::vector<TValueGenerator> FGenerators;
  std::u16string FText;  // the defining text as given
};

}  // namespace kel
