// TODFilterPitchShift ("pitchshift"): the channel mean run through a
// phase-vocoder pitch shifter (frame 2048, oversampling 4), mixed back into
// both channels by the wet/dry rule.  The shifted signal lags the input by
// 1,536 frames.
// TODFilterTimeScale ("timescale"): changes no samples; it asks the decoder
// to read pitch / 100 times as fast, so tempo and pitch change together.
#pragma once

#include <memory>
#include <vector>

#include "sound/FilterBase.h"
#include "sound/PhaseVocoder.h"

namespace kel {

class TODFilterPitchShift final : public TODFilterBase {
 public:
  static constexpr int32_t kFrameSize = 2048;
  static constexpr int32_t kOversampling = 4;
  // Frames handed to the shifter at a time (the size of FBufferL).
  static constexpr int32_t kBlockFrames = 4096;

  TODFilterPitchShift();
  void SetDefault() override;
  std::u16string_view Name() const override { return u"pitchshift"; }
  void SetParam(std::u16string_view name, std::u16string_view value) override;
  void Process(int32_t* frames, int32_t count) override;

  int32_t FPitch = 150;  // percent of the original pitch
  int32_t FWet = 70;     // percent
  int32_t FDry = 0;      // percent
  TODFilterMix FMix = TODFilterMix::Normal;
  int32_t FBufferSize = kBlockFrames;
  // The mono signal of one block, in and out.  Both channels carry the
  // same shifted signal, so one work space serves them.
  std::vector<float> FBufferL;
  std::unique_ptr<TPhaseVocoder> FWorkSpaceL;
};

class TODFilterTimeScale final : public TODFilterBase {
 public:
  void SetDefault() override { FPitch = 100; }
  std::u16string_view Name() const override { return u"timescale"; }
  void SetParam(std::u16string_view name, std::u16string_view value) override;
  void Process(int32_t*, int32_t) override {}
  double SpeedFactor() const override { return FPitch / 100.0; }

  int32_t FPitch = 100;  // percent of the normal speed
};

}  // namespace kel
