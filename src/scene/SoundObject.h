// TKelSoundObject: the object behind "snd" and "dsnd" variables.  A "snd"
// object drives one streamed channel of the sound manager (TSSound), a
// "dsnd" object one effect channel (TDSound); the channel is the object's
// element number, the integer after the first "," of its name (0 without a
// ",", or when what follows is not an integer).
//
// The object borrows the sound manager, which must outlive it; without one
// (no sound) the commands do nothing and the queries answer 0 or "".  The
// channels' state lives in the sound manager, which saves it in its own
// blocks, so the object saves nothing beyond its record header.
//
// Depends on: KelObjectDataCustom.h (the base), sound/Sound.h (in the .cpp).
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "scene/KelObjectDataCustom.h"

namespace kel {

class TSound;

// The element number of an object name: the integer after the first ",".
int32_t SoundChannelOfName(std::u16string_view name);

class TKelSoundObject final : public TKelObjectDataCustom {
 public:
  // type: dtSnd or dtDSnd.
  TKelSoundObject(std::u16string name, TKelObjectDataType type, TSound* sound);

  // The sound manager (null: no sound).
  TSound* Sound() const { return FSound; }
  int32_t Channel() const { return FChannel; }
  bool Streamed() const { return DataType() == dtSnd; }
  // A channel the sound manager has, on a manager that is there.
  bool HasChannel() const;

  // The channel's play state as scripts see it: 0 none or stopped, 1
  // playing, 2 looping.
  int32_t PlayState() const;
  std::u16string FileName() const;
  int32_t Volume() const;  // the saved volume
  int32_t Type() const;    // the volume template

  // "file(%s) state(%d) vol(%d) type(%d) ".
  void GetProperty(std::u16string& out) const override;

 private:
  TSound* FSound;
  int32_t FChannel;
};

}  // namespace kel
