/*
 * Implements three level filters that work sample by sample in 64-bit integers. Mono blends each
 * channel toward the mean of the two. Volume scales each side by a pan-derived gain and clamps to
 * a limit. Distortion clips or folds each sample at a threshold, then applies a gain. Each Process
 * call uses the fields exactly as SetParam left them.
 */
#include "sound/FilterLevel.h"

#include <algorithm>

namespace kel {

// ---- mono

void TODFilterMono::SetParam(std::u16string_view name, std::u16string_view value) {
  if (name == u"amount") FAmount = FilterParamInt(value, 100, 0, 100);
}

void TODFilterMono::Process(int32_t* frames, int32_t count) {
  const int64_t a = PercentTo88(FAmount);
  for (int32_t i = 0; i < 2 * count; i += 2) {
    const int64_t l = frames[i], r = frames[i + 1];
    // Example: amount 100 sets both channels to the mean, and amount 0 leaves them unchanged.
    const int64_t mean = (l + r) / 2;
    frames[i] = SaturateInt32(((256 - a) * l + a * mean) / 256);
    frames[i + 1] = SaturateInt32(((256 - a) * r + a * mean) / 256);
  }
}

// ---- volume

void TODFilterVolume::SetDefault() {
  FVolume = 100;
  FPan = 50;
  FRange = 200;
}

void TODFilterVolume::SetParam(std::u16string_view name, std::u16string_view value) {
  if (name == u"vol") FVolume = FilterParamInt(value, 100, 0, 1000);
  else if (name == u"range") FRange = FilterParamInt(value, 100, 10, 200);
  else if (name == u"pan") FPan = FilterParamInt(value, 50, 0, 100);
}

void TODFilterVolume::Process(int32_t* frames, int32_t count) {
  // Example: pan 25 gives the right side min(50, 100) = 50 % and the left side min(150, 100) = 100
  // % of the volume; pan 50 gives both sides 100 %.
  const int64_t gainR = PercentTo88(std::min(FPan * 2, 100) * FVolume / 100);
  const int64_t gainL = PercentTo88(std::min((100 - FPan) * 2, 100) * FVolume / 100);
  // Example: range 200 gives a limit of 65,536, and range 10 gives 3,276.
  const int64_t limit = int64_t{FRange} * 32768 / 100;
  for (int32_t i = 0; i < 2 * count; i += 2) {
    frames[i] = static_cast<int32_t>(std::clamp(frames[i] * gainL / 256, -limit, limit));
    frames[i + 1] = static_cast<int32_t>(std::clamp(frames[i + 1] * gainR / 256, -limit, limit));
  }
}

// ---- distortion

void TODFilterDistortion::SetDefault() {
  FVolume = 140;
  FRange = 20;
  FFoldBack = 0;
}

void TODFilterDistortion::SetParam(std::u16string_view name, std::u16string_view value) {
  if (name == u"vol") FVolume = FilterParamInt(value, 100, 0, 1000);
  else if (name == u"range") FRange = FilterParamInt(value, 100, 0, 400);
  else if (name == u"foldback") FFoldBack = FilterParamInt(value, 0, 0, 1);
}

void TODFilterDistortion::Process(int32_t* frames, int32_t count) {
  // Example: range 20 gives t = 6,553. A sample of 10,000 clips to 6,553, or folds to 6,553 -
  // 1,723 = 4,830.
  const int64_t t = int64_t{FRange} * 32768 / 100;
  const int64_t vol = PercentTo88(FVolume);
  const bool fold = FFoldBack != 0;
  for (int32_t i = 0; i < 2 * count; ++i) {
    int64_t s = frames[i];
    // The fold is capped at t, so a far overdriven sample bottoms out at zero instead of crossing
    // to the other sign.
    if (s > t) s = fold ? t - std::min(t, (s - t) / 2) : t;
    else if (s < -t) s = fold ? -t + std::min(t, (-t - s) / 2) : -t;
    frames[i] = SaturateInt32(s * vol / 256);
  }
}

}  // namespace kel
