// TODFilterWhiteNoise: blends white noise from a linear congruential
// generator into the signal ("noise").  One noise value serves both channels
// of a frame; the generator runs on across renderings.
#pragma once

#include "sound/FilterBase.h"

namespace kel {

class TODFilterWhiteNoise final : public TODFilterBase {
 public:
  static constexpr uint32_t kNoiseSeed = 0x34ABCD0Eu;

  void SetDefault() override;
  std::u16string_view Name() const override { return u"noise"; }
  void SetParam(std::u16string_view name, std::u16string_view value) override;
  void Process(int32_t* frames, int32_t count) override;

  int32_t FAmount = 25;           // share of the noisy signal, percent
  int32_t FVolume = 100;          // noise level, percent
  std::u16string FBlend = u"mul";  // "add", "mul", anything else replaces
  uint32_t FNoiseSum = kNoiseSeed;  // generator state
};

}  // namespace kel
