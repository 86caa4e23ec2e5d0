/*
 * Writes and reads the module-data record of game saves: six int32 fields, two uint32 masks,
 * sixteen more int32 fields, 256 reserved bytes, three one-byte fields and 64 reserved bytes, 24 +
 * 8 + 64 + 256 + 3 + 64 = 419 bytes. Read fills a local copy and assigns it only after its checks
 * pass, so a rejected record leaves the settings as they were.
 */
#include "script/ScriptModuleData.h"

#include <algorithm>

namespace kel {

namespace {
// Reserved bytes: Write fills them with zeros and Read skips them, so their content never reaches
// a field.
constexpr size_t kFirstReserved = 256;
constexpr size_t kLastReserved = 64;
}  // namespace

void TScriptModuleData::Write(TBinaryWriter& w) const {
  for (int32_t v : {FormatVersion, WatchTimerCount, Lock, CustomLock, CustomCheck, RunPerFrame}) w.I32(v);
  w.U32(InputMask);
  w.U32(OutputMask);
  for (int32_t v : {ButtonSelectVec, ButtonSelectAntVec, SrcTarget, SaveDataThumPriorityZ, SaveDataThumDispMask,
                    HDRVol, HDRMinVol, HDRMaxVol, HDRDown, HDRDelay, SaveDataThumEffect, SaveDataThumParam1,
                    SaveDataThumParam2, MouseGestureEnable, SwipeEnable, SwipeEasingEnable})
    w.I32(v);
  const std::array<uint8_t, kFirstReserved> zeros{};
  w.Bytes(zeros.data(), kFirstReserved);
  w.U8(PlayMode);
  w.U8(SceneSkipMode ? 1 : 0);
  w.U8(ShowMouseCursor ? 1 : 0);
  w.Bytes(zeros.data(), kLastReserved);
}

bool TScriptModuleData::Read(TBinaryReader& r) {
  // Checked up front so that a short record is refused before any field is read, and the reader is
  // marked failed for the caller.
  if (r.Remaining() < ByteSize) {
    r.Fail();
    return false;
  }
  TScriptModuleData d;
  for (int32_t* p : {&d.FormatVersion, &d.WatchTimerCount, &d.Lock, &d.CustomLock, &d.CustomCheck, &d.RunPerFrame})
    *p = r.I32();
  d.InputMask = r.U32();
  d.OutputMask = r.U32();
  for (int32_t* p : {&d.ButtonSelectVec, &d.ButtonSelectAntVec, &d.SrcTarget, &d.SaveDataThumPriorityZ,
                     &d.SaveDataThumDispMask, &d.HDRVol, &d.HDRMinVol, &d.HDRMaxVol, &d.HDRDown, &d.HDRDelay,
                     &d.SaveDataThumEffect, &d.SaveDataThumParam1, &d.SaveDataThumParam2, &d.MouseGestureEnable,
                     &d.SwipeEnable, &d.SwipeEasingEnable})
    *p = r.I32();
  r.Skip(kFirstReserved);
  const uint8_t mode = r.U8();
  d.SceneSkipMode = r.U8() != 0;
  d.ShowMouseCursor = r.U8() != 0;
  r.Skip(kLastReserved);
  // The play-mode byte is range-checked only after every field has been read, and before the enum
  // cast below.
  if (!r.Ok() || mode > spFastSkip) return false;
  d.PlayMode = TScriptPlayMode(mode);
  if (d.RunPerFrame <= 0) d.RunPerFrame = DefaultRunPerFrame;
  d.WatchTimerCount = std::clamp(d.WatchTimerCount, 0, MaxWatchTimer);
  *this = d;
  return true;
}

}  // namespace kel
