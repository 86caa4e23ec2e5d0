// TKelSystem: the system object that runs one frame per timer tick.
//
// It owns the frame loop of the runtime: the system level (which interpreter
// runs, or which confirmation is due), the debug run modes, activation,
// frame pacing to FPSLimit by sleeping to an absolute deadline, the title
// with its frame counter, and the table that turns an interpreter's request
// (menu, save, reset, exit ...) into a system-script label or a built-in
// action.  Subsystems that the frame drives (input, sound, composer, display)
// join as they become available; the interpreters are reached through
// IScriptThread.  It owns the composer the interpreters draw into and makes
// their object managers.
//
// Index: TSNLEVEL / TRunMode, pacing and title helpers, TKelSystem.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Platform.h"
#include "scene/ImageLib.h"
#include "scene/Input.h"
#include "scene/MessageLib.h"
#include "sound/SoundTypes.h"
#include "script/ScriptThread.h"

namespace kel {

class TSystemData;
class TErrorLog;
class TARGB8888CellDraw;
class TMultiCoreThreadManager;
class TDirectXPack;
class TMessages;
class TKelSystemControl;
class TKelObjectManager;
class TFontTable;
class TSound;
class TKelStackSaveData;
class TKelSystemKey;
class TDDSD;

// What the next frame does.
enum TSNLEVEL : uint8_t {
  snNone, snExit, snHalt, snStart, snReset, snGameScript, snSystemScript, snMenu, snLog, snSave,
  snLoad, snConfig
};

// Normal running or one of the debug stop states.
enum TRunMode : uint8_t { rmNormal, rmDebugPause, rmDebugStep, rmErrorStop, rmEOF };

// ---- pacing and title helpers (pure, for the loop and for tests) ----------

// Milliseconds between frames: FPSLimit (scaled by FPSDeactiveDecay percent
// while inactive), at least 5 frames per second and at most 100; 10 ms in
// skip, 2 ms in fast skip, 33 ms whenever a debug console is shown.
int FrameInterval(int fpsLimit, int deactiveDecay, bool active, bool skipMode, bool fastMode,
                  TRunMode runMode);

// The window caption: template with "%%%fps", "%%%limit" and "%%%cpu" filled.
// fps above 120 shows as 120; cpu is limited to 100.
std::u16string BuildCaption(const std::u16string& format, int frames, int64_t elapsedMs,
                            int fpsLimit, int64_t scriptMs);

// ---- the system object ------------------------------------------------------

class TKelSystem {
 public:
  // Every borrowed object outlives the system object.
  TKelSystem(const TPlatform& platform, TSystemData& settings, TErrorLog& errors,
             const TMessages& messages);
  ~TKelSystem();
  TKelSystem(const TKelSystem&) = delete;
  TKelSystem& operator=(const TKelSystem&) = delete;

  // Builds what the frame needs. gameThread / systemThread may be null while
  // no interpreter is available; control applies settings (may be null).
  bool Initialize(IScriptThread* gameThread, IScriptThread* systemThread, TKelSystemControl* control);

  // Resets and starts the game script at "@@top" of "StartUp.s".
  void Start();
  // One frame; returns the level in force at its end.
  TSNLEVEL MainLoop();
  void Rendering(IScriptThread* t, bool allRefresh);
  void OnPaint() { Rendering(nullptr, true); }
  void SetLevel(TSNLEVEL g, int v);
  void SystemReset(const std::u16string& label, const std::u16string& file);
  void SystemThreadGoLabel(const std::u16string& label);
  void GameThreadReturn();
  // The system script's "@@!quicksave" / "@@!quickload"; a game without
  // a system script gets the engine's own: the game is saved to, or
  // loaded from, "QuickSaveData.svd" and goes on.
  void QuickSave();
  void QuickLoad();
  void Enable(bool e);

  // The interpreter that runs in script levels (system script or game).
  IScriptThread* Running() const;

  // Called when the active state changes (the window's activation handler).
  std::function<void(bool active)> FActiveChangeEvent;
  // Saves the game when the player confirmed exit or reset; returns whether
  // the window may go on (false when saving failed and the player chose to
  // stay).  Set by the window, which owns the close-save policy.
  std::function<bool(IScriptThread& game)> FCloseSave;
  // Asks the window to close (the seFormClose request's built-in action);
  // the window then runs its own close decision.
  std::function<void()> FCloseRequest;
  // Whether the game has a system script (SysStartUp.s); unset: it has.
  // Requests the system script would take by its default label get the
  // built-in action without one.
  std::function<bool()> FSystemScriptExists;

  // State (read by the window and by tests).
  bool Initialized() const { return FInitialize; }
  bool Enabled() const { return FEnable; }
  TSNLEVEL Level() const { return FLevel; }
  int LevelParam() const { return FLevelParam; }
  int LevelCount() const { return FLevelCount; }
  TRunMode RunMode() const { return FRunMode; }
  void SetRunMode(TRunMode m) { FRunMode = m; }
  int ConsoleIndex() const { return FConsoleIndex; }
  int ScriptCount() const { return FScriptCount; }
  uint64_t PreWaitTime() const { return FPreWaitTime; }
  // Milliseconds handed to the interpreter by the last frame.
  int LastFrameTime() const { return FLastTT; }
  // Cursor hide time the frame asked for (ms, 0: never hide).
  int CursorHideTime() const { return FCursorHideTime; }
  IScriptThread* GameThread() const { return FGameThread; }
  IScriptThread* SystemThread() const { return FSystemThread; }

  // The frame composer every interpreter draws into; sized to the game
  // screen by Initialize.
  TARGB8888CellDraw& Cell() { return *FCell; }
  // The process-wide font slots.
  TFontTable& Fonts() { return *FFonts; }
  const TARGB8888CellDraw& Cell() const { return *FCell; }
  // A new object manager for one interpreter (TKelScriptHost::MakeObjects):
  // sized to the game screen, stepping its objects into Cell().  The
  // interpreter owns it.
  // An interpreter's object manager; pictures read game files through
  // reader, and scripts' file names go through resolve (the path table;
  // unset: names as given).  Its "inp" objects drive the input device and
  // its "skey" objects keys, the interpreter's system-key table (null:
  // those objects do nothing).
  std::unique_ptr<TKelObjectManager> MakeObjectManager(
      TImageFileReader reader = {}, std::function<std::u16string(std::u16string_view)> resolve = {},
      TKelSystemKey* keys = nullptr);
  // The sound manager over the device dev (borrowed; it must outlive this
  // object), with the configured streamed channels, stream buffer and
  // effect lock time.  Made once, before the interpreters, whose objects
  // borrow it.  Sound files are read through reader.
  void CreateSound(TDDSD& dev, TSoundFileReader reader);
  // Null until CreateSound.
  TSound* Sound() const { return FSound.get(); }
  // The input device, made once the window's coordinates can be mapped.
  void CreateInput(TInputHost host);
  TInput* Input() const { return FINP.get(); }
  // The memory save stack and the temporary save stack, shared by both
  // interpreters; a system reset empties them.
  TKelStackSaveData& StackSave() { return *FStackSave; }
  TKelStackSaveData& TempStackSave() { return *FTempStackSave; }
  // The display the composed picture is presented through (borrowed;
  // null: nothing is presented).
  void SetDisplay(TDirectXPack* dx) { FDX = dx; }
  TDirectXPack* Display() const { return FDX; }

  // The worker pool the composer draws bands on (null: none).  The pool's
  // owner calls this whenever it changes, before the old one is freed.
  void SetWorkerPool(TMultiCoreThreadManager* pool);

 private:
  void RunFrame(int tt);
  void HandleRequest(IScriptThread& s, uint8_t code);
  bool SystemScriptExists() const;
  void TogglePlayMode(TScriptPlayMode mode);
  void ExitOrResetConfirmation(bool reset);
  void ShowDebugConsole(int tt);
  void AddPositionLines(IScriptThread& s);
  void ThreadStopEvent(IScriptThread& s);
  void ThreadResumeEvent(IScriptThread& s);
  void Pace();
  void RefreshTitle();
  bool AppActive() const;

  TPlatform FPlatform;
  TSystemData& FSettings;
  TErrorLog& FErrors;
  const TMessages& FMessages;
  TKelSystemControl* FControl = nullptr;
  std::unique_ptr<TARGB8888CellDraw> FCell;
  std::unique_ptr<TFontTable> FFonts;
  std::unique_ptr<TSound> FSound;
  std::unique_ptr<TInput> FINP;
  std::unique_ptr<TKelStackSaveData> FStackSave;
  std::unique_ptr<TKelStackSaveData> FTempStackSave;
  TMessageEnvironment FMessageEnv;
  TDirectXPack* FDX = nullptr;
  IScriptThread* FGameThread = nullptr;
  IScriptThread* FSystemThread = nullptr;

  bool FInitialize = false;
  bool FEnable = false;
  int FScriptCount = 0;
  bool FPreActive = true;
  bool FPreMinimize = false;
  int FConsoleIndex = 0;
  int FProcFrameCount = 0;
  uint64_t FPreFrameTime = 0;
  uint64_t FPreWaitTime = 0;
  uint64_t FPreMoveTime = 0;
  int64_t FProcAverage = 0;
  int64_t FScriptTime = 0;
  int FLastTT = 0;
  int FCursorHideTime = 0;

  TSNLEVEL FLevel = snNone;
  TRunMode FRunMode = rmNormal;
  int FLevelCount = 0;
  int FLevelParam = 0;
  std::u16string FLevelStr;
};

}  // namespace kel
