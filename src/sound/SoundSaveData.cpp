/*
 * Writes and reads the per-channel sound records field by field, in declaration order, through
 * TBinaryWriter and TBinaryReader. Zero bytes fill the pointer slot and the reserved area, so each
 * record keeps its fixed size. Each Read fills a local copy and assigns it to *this only after
 * every check passes, so a failed read leaves the object as it was. A block head is the 8-byte tag
 * followed by a channel count that Read bounds.
 */
#include "sound/SoundSaveData.h"

#include <cmath>
#include <cstring>

namespace kel {

namespace {

constexpr size_t kReserved = 64;

void Zeros(TBinaryWriter& w, size_t n) {
  // n must not exceed kReserved, the size of this zero array.
  static constexpr std::array<uint8_t, kReserved> zero{};
  w.Bytes(zero.data(), n);
}

void WriteDelay(TBinaryWriter& w, const TssDelayParam& d) {
  w.F32(d.v);
  w.F32(d.t);
  w.I32(d.DelayHz);
}

TssDelayParam ReadDelay(TBinaryReader& r) {
  TssDelayParam d;
  d.v = r.F32();
  d.t = r.F32();
  d.DelayHz = r.I32();
  return d;
}

}  // namespace

void TdsSaveData::Write(TBinaryWriter& w) const {
  w.I32(FormatVersion);
  w.I32(Volume);
  w.U8(PlayState);
  w.I32(TempNo);
  w.I32(ActorNo);
  w.U8(Attach);
  // 4+4+1+4+4+1+4+64 bytes gives the 86 of TdsSaveData::kSize.
  Zeros(w, 4);  // DataPointer: an address means nothing in a file
  Zeros(w, kReserved);
}

bool TdsSaveData::Read(TBinaryReader& r) {
  TdsSaveData d;
  d.FormatVersion = r.I32();
  d.Volume = r.I32();
  d.PlayState = r.U8();
  d.TempNo = r.I32();
  d.ActorNo = r.I32();
  d.Attach = r.U8();
  // The pointer slot and reserved bytes are skipped without looking at their content; a short
  // record still shows up through Ok().
  r.Skip(4 + kReserved);
  if (!r.Ok()) return false;
  *this = d;
  return true;
}

void TssSaveData::Write(TBinaryWriter& w) const {
  w.I32(FormatVersion);
  w.I32(Volume);
  w.I32(VolumeTime);
  w.I32(NoUse_SkipVolume);
  w.U8(PlayState);
  w.I32(TempNo);
  w.F32(SeekPosition);
  w.I32(SkipSeek);
  w.I32(Pan);
  w.I32(PanTime);
  w.U8(LoopEnable);
  w.U8(AutoPause);
  w.I32(LoopCount);
  WriteDelay(w, DelayVol);
  WriteDelay(w, DelayPan);
  // Sixteen int32/float fields, two byte flags, two 12-byte delay records and 64 zeros give the
  // 131 of kSize.
  Zeros(w, kReserved);
}

bool TssSaveData::Read(TBinaryReader& r) {
  TssSaveData d;
  d.FormatVersion = r.I32();
  d.Volume = r.I32();
  d.VolumeTime = r.I32();
  d.NoUse_SkipVolume = r.I32();
  d.PlayState = r.U8();
  d.TempNo = r.I32();
  d.SeekPosition = r.F32();
  d.SkipSeek = r.I32();
  d.Pan = r.I32();
  d.PanTime = r.I32();
  d.LoopEnable = r.U8();
  d.AutoPause = r.U8();
  d.LoopCount = r.I32();
  d.DelayVol = ReadDelay(r);
  d.DelayPan = ReadDelay(r);
  r.Skip(kReserved);
  if (!r.Ok()) return false;
  // A NaN or infinite float is refused even when every byte was present.
  for (float f : {d.SeekPosition, d.DelayVol.v, d.DelayVol.t, d.DelayPan.v, d.DelayPan.t})
    if (!std::isfinite(f)) return false;
  *this = d;
  return true;
}

bool ReadSoundBlockHead(TBinaryReader& r, const std::array<uint8_t, 8>& tag, int32_t& count) {
  std::array<uint8_t, 8> got{};
  // Eight bytes are read and compared as a whole, so the four zero bytes after the name must match
  // too.
  if (!r.Bytes(got.data(), got.size()) || got != tag) return false;
  const int32_t n = r.I32();
  // A negative count or one above 4096 is treated as damage, not as a channel count to allocate
  // for.
  if (!r.Ok() || n < 0 || n > kMaxSavedSoundChannels) return false;
  count = n;
  return true;
}

void WriteSoundBlockHead(TBinaryWriter& w, const std::array<uint8_t, 8>& tag, int32_t count) {
  w.Bytes(tag.data(), tag.size());
  w.I32(count);
}

}  // namespace kel
