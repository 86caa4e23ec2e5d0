/*
 * Pitch-shifts the channel mean with a phase vocoder and mixes the result back into both channels
 * by the wet/dry gains. Process cuts the call into blocks no larger than the float buffer,
 * converts each block to floats in -1 .. 1, shifts it in place, then converts back and mixes. The
 * time-scale filter changes no samples; it only reports a pitch value that SpeedFactor turns into
 * a factor.
 */
#include "sound/FilterPitchShift.h"

#include <algorithm>

namespace kel {

// ---- pitch shift

TODFilterPitchShift::TODFilterPitchShift()
    : FBufferL(kBlockFrames),
      FWorkSpaceL(std::make_unique<TPhaseVocoder>(kFrameSize, kOversampling, double(kFilterSampleRate))) {}

void TODFilterPitchShift::SetDefault() {
  FPitch = 150;
  FWet = 70;
  FDry = 0;
  FMix = TODFilterMix::Normal;
}

void TODFilterPitchShift::SetParam(std::u16string_view name, std::u16string_view value) {
  if (name == u"pitch") FPitch = FilterParamInt(value, 100, 10, 400);
  else if (name == u"wet") FWet = FilterParamInt(value, 70, 0, 200);
  else if (name == u"dry") FDry = FilterParamInt(value, 0, 0, 200);
  else if (name == u"mix") FMix = ParseFilterMix(value);
}

void TODFilterPitchShift::Process(int32_t* frames, int32_t count) {
  const int32_t dry = PercentTo88(FDry);
  const TODWetGains wet = WetGains(FMix, PercentTo88(FWet));
  // Example: pitch 150 gives a shift ratio of 1.5.
  const double shift = FPitch / 100.0;
  float* buf = FBufferL.data();
  for (int32_t done = 0; done < count;) {
    // A call longer than the buffer is handled in several blocks, each passed to the same vocoder,
    // so its state carries across block boundaries.
    const int32_t n = std::min(count - done, FBufferSize);
    int32_t* f = frames + 2 * size_t(done);
    for (int32_t i = 0; i < n; ++i)
      buf[i] = static_cast<float>((int64_t{f[2 * i]} + f[2 * i + 1]) / 2 * (1.0 / 32768.0));
    FWorkSpaceL->Process(shift, buf, buf, n);
    for (int32_t i = 0; i < n; ++i) {
      // Scaled back to the integer range and saturated, since the shifted signal can overshoot
      // 1.0.
      const int32_t effect = TruncSaturate(double(buf[i]) * 32768.0 + 0.5);
      f[2 * i] = MixWetDry(f[2 * i], effect, dry, wet.Left);
      f[2 * i + 1] = MixWetDry(f[2 * i + 1], effect, dry, wet.Right);
    }
    done += n;
  }
}

// ---- time scale

void TODFilterTimeScale::SetParam(std::u16string_view name, std::u16string_view value) {
  // Only "pitch" is read; every other name is left alone.
  if (name == u"pitch") FPitch = FilterParamInt(value, 0, 10, 300);
}

}  // namespace kel
