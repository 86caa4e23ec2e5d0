/*
 * Works out the channel from the name once, at construction. Each query first checks HasChannel,
 * then asks the streamed or the effect manager by the object's kind. When there is no channel,
 * queries answer 0 or "".
 */
#include "scene/SoundObject.h"

#include "archive/TextUtil.h"
#include "sound/Sound.h"

namespace kel {

int32_t SoundChannelOfName(std::u16string_view name) {
  const size_t comma = name.find(u',');
  int32_t ch = 0;
  // No comma, or text after it that TryParseIntHex rejects, gives channel 0; e.g. "snd,3" gives 3
  // and "snd" gives 0.
  if (comma == std::u16string_view::npos || !TryParseIntHex(name.substr(comma + 1), ch)) return 0;
  return ch;
}

TKelSoundObject::TKelSoundObject(std::u16string name, TKelObjectDataType type, TSound* sound)
    : TKelObjectDataCustom(std::move(name), type, KelObjectKind(type).SelectType),
      FSound(sound),
      FChannel(SoundChannelOfName(Name())) {}

bool TKelSoundObject::HasChannel() const {
  // A missing manager or a negative parsed channel means no channel; otherwise the channel must be
  // below that kind's MaxCount.
  if (!FSound || FChannel < 0) return false;
  return FChannel < (Streamed() ? FSound->SS->MaxCount() : FSound->DS->MaxCount());
}

int32_t TKelSoundObject::PlayState() const {
  if (!HasChannel()) return 0;
  // Manager states other than psPLAY and psLOOP, stopped or anything else, read as 0.
  switch (Streamed() ? FSound->SS->GetPlayState(FChannel) : FSound->DS->GetPlayState(FChannel)) {
    case psPLAY: return 1;
    case psLOOP: return 2;
    default: return 0;
  }
}

std::u16string TKelSoundObject::FileName() const {
  if (!HasChannel()) return {};
  return Streamed() ? FSound->SS->GetFilename(FChannel) : FSound->DS->GetFilename(FChannel);
}

int32_t TKelSoundObject::Volume() const {
  if (!HasChannel()) return 0;
  return Streamed() ? FSound->SS->GetVolume(FChannel) : FSound->DS->GetVolume(FChannel);
}

int32_t TKelSoundObject::Type() const {
  if (!HasChannel()) return 0;
  return Streamed() ? FSound->SS->GetType(FChannel) : FSound->DS->GetType(FChannel);
}

void TKelSoundObject::GetProperty(std::u16string& out) const {
  out = u"file(" + FileName() + u") state(" + IntToU16(PlayState()) + u") vol(" + IntToU16(Volume()) + u") type(" +
        IntToU16(Type()) + u") ";
}

}  // namespace kel
