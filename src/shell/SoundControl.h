// TSoundControl: the configuration's 32 sound group volumes applied to the
// sound manager.  Group i is volume template i of both the effect and the
// streamed channels (scripts give music template 0, voices 1, effects 2).
#pragma once

#include <array>
#include <cstdint>

#include "shell/KelSystemControl.h"

namespace kel {

class TSound;

class TSoundControl final : public ISoundGroupTarget {
 public:
  explicit TSoundControl(TSound& sound) : FSound(sound) {}
  void GetGroupVolumes(std::array<int32_t, kSoundGroupCount>& volumes) const override;
  void SetGroupVolumes(const std::array<int32_t, kSoundGroupCount>& volumes) override;

 private:
  TSound& FSound;
};

}  // namespace kel
