// TScriptModuleData: the per-game settings of an interpreter that scripts
// change (locks, masks, the statement budget, the play mode ...).  Game
// saves store it as a 419-byte little-endian record.
#pragma once

#include <array>
#include <cstdint>

#include "archive/BinaryStream.h"
#include "script/ScriptThread.h"

namespace kel {

// Lock bits (a set bit disables the function).
enum : int32_t {
  lkScreen = 1, lkSave = 2, lkLoad = 4, lkConfig = 8, lkLog = 16, lkView = 32, lkAuto = 64, lkSkip = 128,
  lkJump = 256, lkMenu = 512, lkReset = 1024, lkMinimize = 2048
};

struct TScriptModuleData {
  static constexpr size_t ByteSize = 419;
  static constexpr int32_t CurrentVersion = 10;
  static constexpr int32_t AllLocks = 0x0FFFFFFF;
  static constexpr int32_t DefaultRunPerFrame = 65536;
  static constexpr int32_t MaxWatchTimer = 0x0FFFFFFF;

  int32_t FormatVersion = 0;
  int32_t WatchTimerCount = 0;
  int32_t Lock = AllLocks;
  int32_t CustomLock = AllLocks;
  int32_t CustomCheck = 0;
  int32_t RunPerFrame = DefaultRunPerFrame;
  uint32_t InputMask = uint32_t(AllLocks);
  uint32_t OutputMask = uint32_t(AllLocks);
  int32_t ButtonSelectVec = 0;
  int32_t ButtonSelectAntVec = 0;
  int32_t SrcTarget = 0;
  int32_t SaveDataThumPriorityZ = 65535;
  int32_t SaveDataThumDispMask = 0;
  int32_t HDRVol = 0, HDRMinVol = 0, HDRMaxVol = 0, HDRDown = 0, HDRDelay = 0;
  int32_t SaveDataThumEffect = 0;
  int32_t SaveDataThumParam1 = 0, SaveDataThumParam2 = 0;
  int32_t MouseGestureEnable = 0;
  int32_t SwipeEnable = 0;
  int32_t SwipeEasingEnable = 0;
  TScriptPlayMode PlayMode = spNormal;
  bool SceneSkipMode = false;
  bool ShowMouseCursor = true;

  void Write(TBinaryWriter& w) const;
  // False (nothing changed) when the record is cut short or the play mode
  // is out of range.  A statement budget of 0 or below, which would stop
  // the game for good, reads as the default.
  bool Read(TBinaryReader& r);
};

}  // namespace kel
