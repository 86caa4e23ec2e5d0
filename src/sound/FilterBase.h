// TODFilterBase: one effect filter of a sound's filter chain, plus the kind
// table that makes a filter from its name and the arithmetic every filter
// shares (8.8 gains, saturation, wet/dry mixing, denormal flushing).
//
// Kinds (name: parameters with range and starting value):
//   "3bandeq"    low, mid, high -1000..1000 (100, 25, 0) percent;
//                lfreq, hfreq 50..24000 (880, 6400) Hz
//   "noise"      amount 0..100 (25), vol 0..100 (100), blend "add"/"mul"/
//                other text = replace ("mul")
//   "mono"       amount 0..100 (100)
//   "echo"       decay 0..100 (50), delay 5..1000 ms (100), wet 0..1000 (50),
//                dry 0..1000 (50), mix "normal"/"stereo"/"left"/"right"
//   "reverb"     as echo, plus roomfreq 20..40000 (600); the repeats' low
//                pass opens fully from 7,350 Hz up
//   "chorus"     as echo (delay 40), plus rate 0..2000 (80), depth 0..100 (30)
//   "volume"     vol 0..1000 (100), range 10..200 (200), pan 0..100 (50)
//   "distortion" vol 0..1000 (140), range 0..400 (20), foldback 0..1 (0)
//   "pitchshift" pitch 10..400 (150), wet 0..200 (70), dry 0..200 (0), mix
//   "timescale"  pitch 10..300 (100): changes the decoding speed only
//   "agc"        gain 10..400 (100), rate 10..1000 (50), quiet 0..32700
//                (800), target 0..32700 (30000)
// A value that is not a number takes the kind's fallback, then every value
// is clamped to its range.  Unknown parameter names are ignored.
//
// Life of a filter: SetDefault, then SetParam for each parameter of its
// text, then Apply; Process on every rendering step.  SetDefault resets
// parameters only: the running state (rings, generators, work spaces) is
// kept until the filter is destroyed or a parameter needs it cleared.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

namespace kel {

// Sample rate every filter works at (frames per second).
inline constexpr int32_t kFilterSampleRate = 44100;

class TODFilterBase {
 public:
  virtual ~TODFilterBase() = default;

  // Resets every parameter to the value a new filter starts with.
  virtual void SetDefault() = 0;
  // Derives the working values after all parameters of a text were set.
  virtual void Apply() {}
  // The kind's name as written in filter texts.
  virtual std::u16string_view Name() const = 0;
  // Sets one parameter; unknown names are ignored.
  virtual void SetParam(std::u16string_view name, std::u16string_view value) = 0;
  // Processes `count` interleaved 32-bit stereo frames in place.
  virtual void Process(int32_t* frames, int32_t count) = 0;
  // The 16-bit form: no filter changes 16-bit frames.
  virtual void Process16(int16_t* /*frames*/, int32_t /*count*/) {}
  // How many times faster the decoder must read; -1 when the filter does
  // not change the speed.
  virtual double SpeedFactor() const { return -1.0; }

  // The last parameter text applied (the filter's item text).
  std::u16string FPreParam;
};

// Makes a filter of the named kind with its starting values (already
// applied); nullptr when the name is not a kind.
std::unique_ptr<TODFilterBase> CreateODFilter(std::u16string_view name);

// ---- shared arithmetic

// A parameter value: the number (decimal, or "$"/"0x" hexadecimal) or the
// fallback when the text is not an int32 number, then clamped to lo..hi.
int32_t FilterParamInt(std::u16string_view value, int32_t fallback, int32_t lo, int32_t hi);

// Percent to 8.8 fixed point (256 = 100 %), truncating.
constexpr int32_t PercentTo88(int32_t percent) { return percent * 256 / 100; }

constexpr int32_t SaturateInt32(int64_t v) {
  return v > std::numeric_limits<int32_t>::max()   ? std::numeric_limits<int32_t>::max()
         : v < std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::min()
                                                   : static_cast<int32_t>(v);
}

// Truncates toward zero into int32, saturating (NaN gives 0).
inline int32_t TruncSaturate(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Values this small are flushed to zero in filter states, so that decaying
// tails never reach the slow subnormal range.
inline constexpr double kDenormalFloor = 1e-20;
inline double FlushDenormal(double v) { return std::fabs(v) < kDenormalFloor ? 0.0 : v; }
inline float FlushDenormal(float v) { return std::fabs(v) < static_cast<float>(kDenormalFloor) ? 0.0f : v; }

// Sets flush-to-zero and denormals-are-zero for the scope where the
// processor has them (x86 SSE), restoring the previous mode on exit.
class TDenormalGuard {
 public:
  TDenormalGuard();
  ~TDenormalGuard();
  TDenormalGuard(const TDenormalGuard&) = delete;
  TDenormalGuard& operator=(const TDenormalGuard&) = delete;

 private:
  unsigned FSaved = 0;
};

// ---- wet/dry mixing (echo, reverb, chorus, pitch shift)

enum class TODFilterMix { Normal, Stereo, Left, Right };

// "normal", "stereo", "left", "right"; anything else is "normal".
TODFilterMix ParseFilterMix(std::u16string_view value);

// Per-channel wet gains (8.8) for a wet gain W: normal W/W, stereo W/-W,
// left W/0, right 0/W.
struct TODWetGains {
  int32_t Left;
  int32_t Right;
};
TODWetGains WetGains(TODFilterMix mix, int32_t wet88);

// (input x dry + effect x wet) / 256, truncating toward zero, saturated.
inline int32_t MixWetDry(int32_t input, int32_t effect, int32_t dry88, int32_t wet88) {
  return SaturateInt32((int64_t{input} * dry88 + int64_t{effect} * wet88) / 256);
}

}  // namespace kel
