// TSystemData: the one process-wide settings record, and the key tables that
// fill it from the settings files and write the user's configuration back.
//
// The record is filled at start-up, in this order: the game file (game keys),
// the game's Config.txt and then the user's config.txt (configuration keys;
// later files override earlier ones key by key), SavePath.txt, the voice
// table and the font table (see SystemConfig.h).  Configuration scripts change
// it at run time, TKelSystemControl applies it to the subsystems, and at exit
// the configuration keys are written back.  The interpreters rewrite the
// per-frame flags at the end every frame.
//
// Both key tables live in SystemData.cpp.  The one table per file kind drives
// the defaults (Init), the reader and the writer, so none of them can drift
// from the others.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "script/ScriptShared.h"

namespace kel {

// CodeKey's built-in value: the key of the save-file container for game
// saves when the game file gives none.  Every build and every tool that
// reads or writes this runtime's saves must use this same value.
inline constexpr int32_t kDefaultCodeKey = 0x4B454C;
// CodeKey and SystemCodeKey keep only their low 24 bits.
inline constexpr int32_t kCodeKeyMask = 0xFFFFFF;

// Picture cache size limits, in bytes.
inline constexpr int32_t kMinCacheSize = 0;
inline constexpr int32_t kMaxCacheSize = 268435456;

inline constexpr size_t kDllObjectCount = 16;
inline constexpr size_t kFontSlotCount = 16;
inline constexpr size_t kFontListLength = 32;  // entries per slot in the font table
inline constexpr size_t kSoundGroupCount = 32;
inline constexpr size_t kMessageAlphaCount = 4;
inline constexpr size_t kActorCount = 64;

class TSystemData {
 public:
  TSystemData() { Init(); }

  // Every field back to its built-in default.
  void Init();

  // ---- game keys (the game file) ----
  int32_t ScreenWidth;
  int32_t ScreenHeight;
  std::u16string GameTitle;
  std::u16string FormCaption;  // window caption template ("%%%fps", "%%%limit", "%%%cpu")
  int32_t CodeKey;             // 24 bits: save-file container key of game saves
  int32_t SystemCodeKey;       // 24 bits: key of the system save data
  int32_t MinimizeSystemStop;  // game file: 1 = minimising pauses the system
  std::u16string FormFreeEventLabel;
  bool OldBmpFontMode;
  bool OldRuleFadeMode;
  bool OldMessageTextCenterPosition;
  int32_t StreamSoundChannel;
  int32_t DirectSoundChannel;
  int32_t EasingMode;
  int32_t ThumWidth;
  int32_t ThumHeight;
  std::array<std::u16string, kDllObjectCount> DLLObject;      // plug-in library file
  std::array<std::u16string, kDllObjectCount> DLLObjectName;  // object name inside it
  int32_t DirectSoundLockTime;
  bool ConfigForceWindowMode;
  int32_t MulSEVolume;
  int32_t MulBGMVolume;
  int32_t MulVOICEVolume;
  // From the font table: each slot's face list, raw entries in table order
  // ("base", "system", "x.of", "face:charset" ... resolved by the font code).
  std::array<std::vector<std::u16string>, kFontSlotCount> FontList;
  std::array<int32_t, kFontSlotCount> FontType;
  int32_t MotionBlurFrame;
  int32_t SystemInputInitializeTime;

  // ---- configuration keys (Config.txt, then the user's config.txt) ----
  std::u16string DefaultFont;  // also a game key
  int32_t DefaultCharset;      // also a game key
  int32_t FullScreen;
  int32_t FPSLimit;
  int32_t FPSDeactiveDecay;
  int32_t StreamLength;
  int32_t Interlace;
  int32_t CacheSize;  // kMinCacheSize..kMaxCacheSize
  int32_t CRCCheck;
  int32_t TaskTrayMode;
  int32_t ForceDirectSoundMode;
  int32_t BitBltMode;  // 0 linear, 1 linear sharp, 2 cubic, 3 Lanczos, 4 safe mode
  int32_t BitBltModeParam;
  int32_t KeyCallbackTime;
  int32_t DirectSoundStickyFocus;
  int32_t DeactiveSystemStop;
  int32_t MinimizeSystemStopCfg;  // the configuration's "MinimizeSystemStop"
  int32_t MinimizeClearTitle;
  int32_t GraphicIntegerMode;
  int32_t MouseHideTime;
  int32_t VSyncMode;
  int32_t FullScreenDispMode;
  int32_t StayOnTop;  // key "StyOnTop"
  int32_t WindowCanResize;
  int32_t WindowCanMaximize;
  int32_t StartupBltDialog;
  int32_t FormCloseDialog;
  int32_t FormCloseSave;
  int32_t StartupSizeCheckDialog;
  int32_t JpegTwoPassDecode;
  std::u16string BGImageFilename;
  int32_t MultiCoreEnable;
  int32_t MultiCoreCount;
  int32_t TabletDisablePressAndHold;
  int32_t MouseGestureEnable;
  int32_t SwipeEnable;
  int32_t SwipePermitFrame;
  int32_t SwipeIntense;
  int32_t TouchDeviceMode;
  int32_t ManualAspectMode;
  int32_t AspectWidth;
  int32_t AspectHeight;
  int32_t NoChangeSizeFullScreenMode;
  int32_t AspectStretchBlt;
  std::array<int32_t, kFontSlotCount> FontAA;
  std::array<int32_t, kFontSlotCount> FontStyle;
  std::array<int32_t, kFontSlotCount> FontStyleColor;
  std::array<std::u16string, kFontSlotCount> FontName;  // empty: no face chosen
  std::array<int32_t, kFontSlotCount> FontILRate;
  std::array<int32_t, kFontSlotCount> FontWeight;
  std::array<int32_t, kSoundGroupCount> Volume;
  std::array<int32_t, kSoundGroupCount> Mute;
  int32_t MessageSpeed;
  std::array<int32_t, kMessageAlphaCount> MessageAlpha;
  int32_t AutoPlayWaitTime;
  int32_t AutoPlayClickTime;
  std::array<int32_t, kActorCount> ActorVolume;
  std::array<int32_t, kActorCount> ActorMute;
  // From the voice table: the names under which each actor's voice files
  // are recognised.
  std::array<std::vector<std::u16string>, kActorCount> ActorNames;
  std::array<int32_t, kActorCount> ActorInt;

  // ---- SavePath.txt ----
  // The save folder in game-path form: '\' separators, ending in '\'; empty
  // means the game folder.  See SavePathToNative (SystemConfig.h).
  std::u16string SavePath;

  // ---- per-frame flags, rewritten by the running interpreter ----
  TScriptShared Play;
};

// ---- key tables ----

enum class TSettingKind {
  skInt,            // decimal, or "$"/"0x" hexadecimal
  skClampInt,       // skInt limited to Min..Max
  skKey24,          // skInt masked to 24 bits
  skSystemCodeKey,  // skKey24; when missing or not a number it follows CodeKey
  skBool,           // "true" / "false", ignoring case
  skString,
  skFontName,       // skString where "none" (any case) means empty
  skDllObject,      // "file,name": DLLObject[i] before the first ",", DLLObjectName[i] after
};

struct TSettingKey {
  std::string_view Name;  // "%d" stands for the index
  int32_t Count;          // 1, or the number of indexed keys 0..Count-1
  TSettingKind Kind;
  bool HasDefault;        // false: Init leaves the field to the other table
  int32_t IntDefault;
  bool BoolDefault;
  std::u16string_view StrDefault;
  int32_t Min, Max;       // skClampInt
  bool BareFirst;         // index 0 is spelled without a number ("MessageAlpha")
  // The field behind index i; exactly the one matching Kind is set.
  int32_t* (*Int)(TSystemData&, int32_t);
  bool* (*Bool)(TSystemData&, int32_t);
  std::u16string* (*Str)(TSystemData&, int32_t);

  // The key of index i as it appears in the files.
  std::u16string KeyName(int32_t index) const;
};

// The game file's keys.
std::span<const TSettingKey> GameSettingKeys();
// The configuration files' keys, in the order the writer emits them.
std::span<const TSettingKey> ConfigSettingKeys();

}  // namespace kel
