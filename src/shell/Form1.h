// TForm1: the runtime's main window and what happens around it.
//
// It runs the start-up sequence on the first timer tick, one frame of the
// system object on every later tick, decides what a close request does
// (script label, built-in question, save on close), follows activation and
// minimising, and shuts everything down in reverse order.  The window itself
// and every box it shows are reached through the platform bundle, so the
// whole class runs headless and in tests.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "archive/FileLoader.h"
#include "display/DirectXPack.h"
#include "platform/GamePath.h"
#include "platform/LooseFiles.h"
#include "platform/Platform.h"
#include "platform/XdgDirs.h"
#include "scene/Input.h"
#include "scene/KelSystemKey.h"
#include "script/KelScript.h"
#include "script/LoaderScriptFiles.h"
#include "shell/ErrorLog.h"
#include "shell/KelSystem.h"
#include "shell/LocaleGUI.h"
#include "shell/LocaleMessage.h"
#include "shell/Messages.h"
#include "shell/UserFiles.h"
#include "sound/DDSD.h"

namespace kel {

class TSystemData;
class TKelSystemControl;
class TFileLoaderControl;
class TWorkerPoolControl;
class TDisplayControl;
class TFontControl;
class TSoundControl;

// Percent (100, 90 ... 50) of the game picture whose window fits the screen.
int FitWindowPercent(int gameWidth, int gameHeight, int frameWidth, int frameHeight, int screenWidth,
                     int screenHeight);

class TForm1 {
 public:
  struct TOptions {
    bool BltDialog = false;  // "-blt" was given
    // Where engine_message.u.txt and engine_gui.u.txt are (the program's
    // folder); empty runs without message tables, each key standing for
    // its text.
    std::filesystem::path ProgramFolder;
  };

  TForm1(const TPlatform& platform, const std::filesystem::path& gameFolder, const TXdgDirs& xdg,
         TOptions options);
  ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // Window creation; false when the process must end (the reason was shown).
  bool FormCreate();
  // One tick of the 1 ms timer.
  void Timer1Timer();
  // Events of the window (close requests, minimising, painting ...).
  void HandleEvent(const TWindowEvent& event);
  // The close request: decides whether the window really closes.
  void FormClose();
  // Orderly shutdown in reverse order of start-up.
  void FormDestroy();
  // Ends the program on the next tick without any question (still orderly).
  void Halt() { ForceHalt = true; }

  bool Closed() const { return FClosed; }
  bool StartedUp() const { return StandByCount == 1; }
  bool StartupFailed() const { return FStartupFailed; }
  // The text shown for a failed start-up.
  const std::u16string& StartupErrorText() const { return FStartupError; }
  // 2: start-up failed; 1: an error was logged; 0: neither.
  int ExitStatus() const;

  TKelSystem* KEL() { return FKel.get(); }
  // The display manager; null until start-up step 16 has run.
  TDirectXPack* DX() { return FDX.get(); }
  // The sound device; null until start-up step 15 has run.  Without a
  // platform sound output its mix is pulled by hand (TDDSD::Mix).
  TDDSD* DDSD() { return FDDSD.get(); }
  // The pointer in game coordinates, as the interpreters see it.
  void GetPointer(int32_t& x, int32_t& y) const {
    x = FPointerX;
    y = FPointerY;
  }
  TSystemData& Settings() { return *FSettings; }
  TErrorLog& Errors() { return FErrors; }
  TMessages& Messages() { return FMessages; }
  const TUserFiles& UserFiles() const { return FUserFiles; }
  TFileLoader& Files() { return FFiles; }

  // The interpreters the system object runs; set before the first tick
  // (tests).  Without them the window creates the game and system
  // interpreters at start-up.
  void SetScriptThreads(IScriptThread* game, IScriptThread* system) {
    FGameThread = game;
    FSystemThread = system;
  }

 private:
  bool StartUp();
  bool Fail(const char* key, const std::string& detail = {});
  void ShowError(const std::u16string& text);
  bool LoadEngineTexts();
  void LoadGameTexts();
  bool LoadGameSettings();
  void LoadUserSettings();
  void PlaceWindow();
  void FitWindowToScreen();
  bool BuiltInCloseDialog(IScriptThread* running);
  bool SaveOnClose(IScriptThread* running);
  bool SaveForClose(IScriptThread& game);
  void ActiveChange(bool active);
  void MinimizeChange(bool minimized);
  bool ScriptsCanRun() const;
  void FileBroken(const std::u16string& name);
  void CreateInterpreters();
  // The input device's view of the window, and its scan at the start of
  // every frame (injected keys first).
  TInputHost MakeInputHost();
  void ScanInput();
  // The system key of a frame: the table's, or with no bindings at all the
  // engine's own (left click, Return, Space).
  static bool SystemKeyOfFrame(TInput* inp, const TKelSystemKey& keys, TScriptKey& key);
  // The pointer at window point (x, y), in game coordinates.
  void MovePointer(int x, int y);

  TPlatform FPlatform;
  TGamePath FGame;
  TLooseFiles FLoose;       // files that only count on disk (SavePath.txt)
  TFileLoader FFiles;       // every game file: loose first, then the packs
  TXdgDirs FXdg;
  TOptions FOptions;
  TUserFiles FUserFiles;
  TErrorLog FErrors;
  TLocaleMessage FLocaleMessage;
  TLocaleGUI FLocaleGUI;
  TMessages FMessages;
  std::unique_ptr<TSystemData> FSettings;
  std::unique_ptr<TFileLoaderControl> FFileControl;
  std::unique_ptr<TKelSystemControl> FControl;
  std::unique_ptr<TWorkerPoolControl> FWorkers;
  std::unique_ptr<TDirectXPack> FDX;
  std::unique_ptr<TDisplayControl> FDisplayControl;
  std::unique_ptr<TDDSD> FDDSD;  // outlives FKel, whose sound manager feeds on it
  std::unique_ptr<TKelSystem> FKel;
  std::unique_ptr<TSoundControl> FSoundControl;
  std::unique_ptr<TFontControl> FFontControl;  // applies the font settings to FKel's font slots
  IScriptThread* FGameThread = nullptr;
  IScriptThread* FSystemThread = nullptr;
  std::unique_ptr<TLoaderScriptFiles> FScriptFiles;
  std::unique_ptr<TKelScript> FGameScript;
  std::unique_ptr<TKelScript> FSystemScript;
  // Each interpreter's system-key table.
  std::unique_ptr<TKelSystemKey> FGameKeys;
  std::unique_ptr<TKelSystemKey> FSystemKeys;
  // Keys scripts sent, handed to the input device before the next scan.
  std::deque<TWindowEvent> FInjected;
  // The pointer in game coordinates from the last window event.
  int32_t FPointerX = 0, FPointerY = 0;

  bool FTimerEventLock = false;
  bool FMinimizeFlag = false;
  int StandByCount = 0;
  bool ForceHalt = false;
  bool FClosed = false;
  bool FDestroyed = false;
  bool FStartupFailed = false;
  std::u16string FStartupError;
};

}  // namespace kel
