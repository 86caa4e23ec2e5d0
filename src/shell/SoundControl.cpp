/*
 * Copies each group volume between the configuration and the sound manager, so that group i is
 * read from and written to master template i.
 */
#include "shell/SoundControl.h"

#include "sound/Sound.h"

namespace kel {

void TSoundControl::GetGroupVolumes(std::array<int32_t, kSoundGroupCount>& volumes) const {
  for (size_t i = 0; i < kSoundGroupCount; ++i) volumes[i] = FSound.GetMasterTemplate(int32_t(i));
}

void TSoundControl::SetGroupVolumes(const std::array<int32_t, kSoundGroupCount>& volumes) {
  for (size_t i = 0; i < kSoundGroupCount; ++i) FSound.SetMasterTemplate(int32_t(i), volumes[i]);
}

}  // namespace kel
