// TAGC: automatic gain control over interleaved samples.  The gain rises
// slowly while the output stays below the target level (in steps taken once
// every kHoldLength samples), falls at once when a sample reaches the
// target, and drifts back to 1 during long quiet passages.
#pragma once

#include <cstdint>

namespace kel {

class TAGC {
 public:
  static constexpr int32_t kHoldLength = 12288;

  // gain: starting gain (1.0 = unchanged); rate: how slowly the gain moves
  // (steps are scaled by 1 / rate, rate >= 1); quiet: samples below this
  // magnitude count as quiet; target: the output level aimed at.  Nothing
  // is changed when quiet >= target.
  void Setup(double gain, int32_t rate, int32_t quiet, int32_t target);
  // Changes rate, quiet and target, keeping the running gain and counters.
  void SetLevels(int32_t rate, int32_t quiet, int32_t target);

  // 32-bit samples: the result is saturated to int32.
  void Process(int32_t* samples, int32_t count);
  // 16-bit samples: the result is clamped to +-32760.
  void Process(int16_t* samples, int32_t count);

  double Gain() const { return FGain; }

 private:
  // One sample; the result before clamping.
  int64_t Step(int64_t x);

  double FGain = 1.0;
  double FRate = 1.0 / 50;
  int32_t FQuiet = 800;
  int32_t FTarget = 30000;
  int32_t FHold = 0;       // samples since the last gain step
  int64_t FPeak = 0;       // loudest output since the last gain step
  int32_t FQuietRun = 0;   // consecutive quiet input samples
};

}  // namespace kel
