#include "sound/AGC.h"

#include <algorithm>
#include <cmath>

#include "sound/FilterBase.h"

namespace kel {

void TAGC::SetLevels(int32_t rate, int32_t quiet, int32_t target) {
  FRate = 1.0 / std::max(rate, 1);
  FQuiet = quiet;
  FTarget = target;
}

void TAGC::Setup(double gain, int32_t rate, int32_t quiet, int32_t target) {
  SetLevels(rate, quiet, target);
  FGain = gain;
  FHold = 0;
  FPeak = 0;
  FQuietRun = 0;
}

int64_t TAGC::Step(int64_t x) {
  const double yd = std::nearbyint(double(x) * FGain);
  // Outside int64 only with absurd gains; keep well inside.
  const int64_t y = yd >= 9.0e18 ? int64_t{9000000000000000000} : yd <= -9.0e18 ? -int64_t{9000000000000000000} : int64_t(yd);
  const int64_t ax = x < 0 ? -x : x;
  const int64_t ay = y < 0 ? -y : y;
  if (ax < FQuiet) {
    if (FQuietRun < INT32_MAX) ++FQuietRun;
  } else {
    FQuietRun = 0;
  }
  if (ay < FTarget) {
    FPeak = std::max(FPeak, ay);
    if (++FHold > kHoldLength) {
      if (FQuietRun > kHoldLength) {
        FGain += 10.0 * FRate * (1.0 - FGain);
      } else if (FPeak > 0) {
        // A silent hold (peak 0) says nothing about the level: no step.
        FGain += FRate * FTarget / double(FPeak);
      }
      FPeak = 0;
      FHold = 0;
    }
  } else {
    // A sample far above the target must not push the gain below zero,
    // which would turn the signal upside down.
    FGain = std::max(0.0, FGain - FRate * double(ay) / FTarget);
    FPeak = 0;
    FHold = 0;
  }
  return y;
}

void TAGC::Process(int32_t* samples, int32_t count) {
  if (FQuiet >= FTarget) return;
  for (int32_t i = 0; i < count; ++i) samples[i] = SaturateInt32(Step(samples[i]));
}

void TAGC::Process(int16_t* samples, int32_t count) {
  if (FQuiet >= FTarget) return;
  for (int32_t i = 0; i < count; ++i)
    samples[i] = static_cast<int16_t>(std::clamp<int64_t>(Step(samples[i]), -32760, 32760));
}

}  // namespace kel
