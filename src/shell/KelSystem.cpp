/*
 * Runs the engine one frame per MainLoop call. Each call checks activation, measures elapsed time,
 * acts on the current level (a script frame, a jump into the system script, an exit or reset
 * question), draws the debug console and paces the frame. The level in FLevel decides which
 * interpreter Running() returns. A script's request travels back as its error code, and RunFrame
 * hands it to HandleRequest, which either jumps the system interpreter to a label or runs a
 * built-in action. CreateSound and CreateInput must come before MakeObjectManager, because the
 * object kinds it registers only pick up the sound and input that already exist.
 */
#include "shell/KelSystem.h"

#include <algorithm>
#include <cmath>

#include "archive/TextUtil.h"
#include "display/DirectXPack.h"
#include "font/FontTable.h"
#include "graphics/ARGB8888CellDraw.h"
#include "save/KelStackSaveData.h"
#include "scene/ButtonCommands.h"
#include "scene/ButtonObject.h"
#include "scene/ImageCommands.h"
#include "scene/ImageObject.h"
#include "scene/InputCommands.h"
#include "scene/KelObjectManager.h"
#include "scene/KelSystemKey.h"
#include "scene/MessageCommands.h"
#include "scene/MessageObject.h"
#include "scene/SaveCommands.h"
#include "scene/ScrollBarCommands.h"
#include "scene/ScrollBarObject.h"
#include "scene/SoundCommands.h"
#include "scene/SystemCommands.h"
#include "scene/SystemKeyCommands.h"
#include "shell/ErrorLog.h"
#include "shell/KelSystemControl.h"
#include "shell/Messages.h"
#include "shell/SystemData.h"
#include "sound/Sound.h"

namespace kel {

namespace {

// FScriptCount counts modulo this value in RunFrame.
constexpr int kScriptCountWrap = 16777215;
// Once FLevelCount passes this, MainLoop sets it back to kLevelCountRestart rather than zero, so a
// long-running level never reads as freshly entered.
constexpr int kLevelCountLimit = 268435455;
constexpr int kLevelCountRestart = 65535;
// The caption is rebuilt once every this many frames.
constexpr int kTitleFrames = 60;
// Key codes for Control and C, held together while the error console shows, copy the console text.
constexpr int kVkControl = 0x11;
constexpr int kVkC = 0x43;
// The quick save's file (the predefined "_QuickSaveFilename").
constexpr std::u16string_view kQuickSaveName = u"QuickSaveData.svd";

// How a request finds a system-script handler before its built-in action.
struct TRequestRule {
  // Used only when the script gave no label of its own and a system script exists.
  const char16_t* DefaultLabel;  // nullptr: none
  // When true, a label from the script (or the default) sends the system interpreter there instead
  // of running the built-in action.
  bool Lookup;                   // false: the built-in action always runs
};

// Indexed by TScriptError.
constexpr TRequestRule kRequestRules[] = {
    {nullptr, false},                 // seNone
    {nullptr, true},                  // seFormClose
    {nullptr, true},                  // seHalt
    {u"@@!ext", true},                // seExit
    {u"@@!menu", true},               // seMenu
    {u"@@!log", true},                // seLog
    {nullptr, true},                  // seScreen
    {u"@@!reset", true},              // seReset
    {nullptr, false},                 // seForceReset
    {u"@@!save", true},               // seSave
    {u"@@!load", true},               // seLoad
    {u"@@!config", true},             // seConfig
    {nullptr, true},                  // seView
    {nullptr, true},                  // seAuto
    {nullptr, true},                  // seSkip
    {nullptr, true},                  // seLogSkip
    {u"@@!quicksave", true},          // seQuickSave
    {u"@@!quickload", true},          // seQuickLoad
    {u"@@!selectload", true},         // seSelectLoad
    {u"@@!configvolume", true},       // seConfigVolume
    {u"@@!configvoice", true},        // seConfigVoice
    {nullptr, true},                  // seSceneReturn
    {nullptr, false},                 // seSystemThread
    {nullptr, false},                 // seGameThread
    {nullptr, true},                  // seMinimize
    {nullptr, false},                 // seDebugStop
};
// Keeps the table the same length as the request codes, so HandleRequest can index it by code
// after its bounds check.
static_assert(std::size(kRequestRules) == seDebugStop + 1);

// Builds the script line that jumps to a label in a file: GoLine(u"@@top", u"StartUp.s") gives
// \go,"@@top","StartUp.s".
std::u16string GoLine(const std::u16string& label, const std::u16string& file) {
  return u"\\go,\"" + label + u"\",\"" + file + u"\"";
}

}  // namespace

// Milliseconds one frame may take. Debug and error modes get 33, fast mode 2 and skip mode 10.
// Otherwise the limit applies, lowered by the decay percent while inactive: a limit of 60 at 50%
// gives 30 fps and 1000/30 = 33 ms. The rate never goes below 5 fps (200 ms), and the result never
// goes below 10 ms, so a limit of 200 still yields 10.
int FrameInterval(int fpsLimit, int deactiveDecay, bool active, bool skipMode, bool fastMode,
                  TRunMode runMode) {
  if (runMode != rmNormal) return 33;
  if (fastMode) return 2;
  if (skipMode) return 10;
  // The product is taken in 64 bits so that a large limit times a large percent cannot overflow.
  int64_t fps = active ? fpsLimit : int64_t(fpsLimit) * deactiveDecay / 100;
  fps = std::max<int64_t>(fps, 5);
  return std::max<int>(int(1000 / fps), 10);
}

std::u16string BuildCaption(const std::u16string& format, int frames, int64_t elapsedMs,
                            int fpsLimit, int64_t scriptMs) {
  // The clamp keeps the division from being by zero and bounds a stalled measurement to one
  // minute.
  elapsedMs = std::clamp<int64_t>(elapsedMs, 1, 60000);
  int64_t fps = int64_t(frames) * 1000 / elapsedMs;
  if (fps >= 120) fps = 120;
  // Script time as a share of the wall time: 250 ms of script over 1000 ms gives 25. It is capped
  // at 100.
  const int64_t cpu = std::min<int64_t>(100, std::llround(double(scriptMs) / double(elapsedMs) * 100.0));
  std::u16string caption = format;
  // Each placeholder is replaced wherever it occurs; a format without one keeps that text as
  // written.
  ReplaceAll(caption, u"%%%fps", IntToU16(fps));
  ReplaceAll(caption, u"%%%limit", IntToU16(fpsLimit));
  ReplaceAll(caption, u"%%%cpu", IntToU16(cpu));
  return caption;
}

TKelSystem::TKelSystem(const TPlatform& platform, TSystemData& settings, TErrorLog& errors,
                       const TMessages& messages)
    : FPlatform(platform),
      FSettings(settings),
      FErrors(errors),
      FMessages(messages),
      FCell(std::make_unique<TARGB8888CellDraw>()),
      FFonts(std::make_unique<TFontTable>()),
      FStackSave(std::make_unique<TKelStackSaveData>()),
      FTempStackSave(std::make_unique<TKelStackSaveData>()) {
  // Message windows read the configuration where it lives, so a change
  // made by a configuration script applies at once.
  FMessageEnv.Fonts = FFonts.get();
  // These point into the settings object, so it must outlive every message window built from this
  // environment.
  FMessageEnv.MessageSpeed = &FSettings.MessageSpeed;
  FMessageEnv.OldMessageTextCenterPosition = &FSettings.OldMessageTextCenterPosition;
  FMessageEnv.AutoPlayClickTime = &FSettings.AutoPlayClickTime;
  FMessageEnv.AutoPlayWaitTime = &FSettings.AutoPlayWaitTime;
  FMessageEnv.AutoPlayTimer = &FSettings.Play.AutoPlayTimer;
  // A warning is the message text for the key, then a colon, then the parameter.
  FMessageEnv.Report = [this](std::u16string_view key, std::u16string_view param) {
    FErrors.Warn(FMessages.Text(Utf16ToUtf8(key)) + u":" + std::u16string(param));
  };
  // All three timestamps start at construction, so the first frame's elapsed time, pacing deadline
  // and title period count from here.
  const uint64_t now = FPlatform.Clock->NowMs();
  FPreWaitTime = now;
  FPreMoveTime = now;
  FPreFrameTime = now;
}

TKelSystem::~TKelSystem() {
  // Sound goes quiet first; the interpreters and everything else belong to
  // their creators.
  if (FSound) FSound->Enable(false);
}

void TKelSystem::CreateSound(TDDSD& dev, TSoundFileReader reader) {
  // A stream channel count below 1 is raised to 1.
  FSound = std::make_unique<TSound>(dev, std::move(reader), FSettings.StreamLength,
                                    std::max(FSettings.StreamSoundChannel, 1));
  FSound->DS->SetPlayLockTime(FSettings.DirectSoundLockTime);
}

void TKelSystem::CreateInput(TInputHost host) { FINP = std::make_unique<TInput>(std::move(host)); }

std::unique_ptr<TKelObjectManager> TKelSystem::MakeObjectManager(
    TImageFileReader reader, std::function<std::u16string(std::u16string_view)> resolve, TKelSystemKey* keys) {
  // Each kind's factory captures the reader by value and the sound pointer as it is now, so sound
  // created after this call never reaches these objects.
  auto m = std::make_unique<TKelObjectManager>();
  // The camera turns and zooms about the screen centre.
  m->SetScreenSize(FSettings.ScreenWidth, FSettings.ScreenHeight);
  m->SetCell(FCell.get());
  // Pictures, windows and buttons play their animations' sound keys.
  TSound* snd = FSound.get();
  // Attaches the sound to the object's image library when it has one; objects without a library
  // pass through unchanged.
  const auto withSound = [snd](std::unique_ptr<TKelObjectDataCustom> o) {
    if (TImageLib* lib = o->ImageLib()) lib->SetSound(snd);
    return o;
  };
  for (TKelObjectDataType t : {dtImg, dtSImg})
    m->RegisterKind(t, [t, reader, withSound](const std::u16string& name) {
      return withSound(std::make_unique<TKelImageObject>(name, t, reader));
    });
  m->SetCursors(std::make_unique<TImageLib>(reader), std::make_unique<TImageLib>(reader));
  // Cursor objects share the manager's two cursor libraries through the raw manager pointer, which
  // stays valid for as long as the manager owns the factory.
  m->RegisterKind(dtCsr, [mp = m.get()](const std::u16string& name) {
    return std::make_unique<TKelCursorObject>(name, dtCsr, mp->Cursor());
  });
  m->RegisterKind(dtSCsr, [mp = m.get()](const std::u16string& name) {
    return std::make_unique<TKelCursorObject>(name, dtSCsr, mp->SystemCursor());
  });
  m->RegisterKind(dtMsg, [reader, env = &FMessageEnv, withSound](const std::u16string& name) {
    return withSound(std::make_unique<TKelMessageObject>(name, dtMsg, reader, env));
  });
  for (TKelObjectDataType t : {dtBtn, dtSBtn})
    m->RegisterKind(t, [t, reader, env = &FMessageEnv, withSound](const std::u16string& name) {
      return withSound(std::make_unique<TKelButtonObject>(name, t, reader, env));
    });
  m->RegisterKind(dtBar, [reader, snd](const std::u16string& name) {
    auto o = std::make_unique<TKelScrollBarObject>(name, reader);
    TImageScrollBar& bar = o->ScrollBar();
    for (TLockImage* part : {bar.Button.get(), bar.Bar.get(), bar.ProgressBar.get()})
      if (part) part->SetSound(snd);
    return o;
  });
  // With no resolver given, names pass through unchanged.
  if (!resolve) resolve = [](std::u16string_view name) { return std::u16string(name); };
  // Every interpreter declares its "snd" and "dsnd" channels.
  RegisterSoundKinds(*m, snd, resolve);
  m->SetCommandSet(TKelCommandSet::csImage, MakeImageCommandHandler(*m, resolve));
  m->SetCommandSet(TKelCommandSet::csMessage, MakeMessageCommandHandler(*m, resolve));
  m->SetCommandSet(TKelCommandSet::csButton, MakeButtonCommandHandler(*m));
  TScrollBarChannelCounts channels;
  // Without sound the scroll-bar channel counts keep their defaults.
  if (snd) channels = {snd->SS->MaxCount(), snd->DS->MaxCount()};
  m->SetCommandSet(TKelCommandSet::csScrollBar, MakeScrollBarCommandHandler(*m, resolve, channels));
  RegisterSaveCommands(*m);
  m->SetKindCommands(dtSys, MakeSystemCommandHandler());
  // Input and system-key commands exist only when an input device or a key table was supplied.
  if (FINP) m->SetKindCommands(dtInp, MakeInputCommandHandler(*FINP, *m));
  if (keys) m->SetKindCommands(dtSKey, MakeSystemKeyCommandHandler(*keys, resolve, channels.Effect));
  return m;
}

// Stores the interpreters and the control without taking ownership, sizes the drawing cell to the
// screen and enables the system. It always returns true.
bool TKelSystem::Initialize(IScriptThread* gameThread, IScriptThread* systemThread,
                            TKelSystemControl* control) {
  FGameThread = gameThread;
  FSystemThread = systemThread;
  FControl = control;
  FCell->SetSize(FSettings.ScreenWidth, FSettings.ScreenHeight);
  if (FControl) FControl->RefreshAll();
  SetLevel(snNone, 0);
  FEnable = true;
  FProcAverage = 0;
  FInitialize = true;
  return true;
}

IScriptThread* TKelSystem::Running() const {
  // Only the system-script level runs the system interpreter. Every other level, including the
  // menu levels before their jump, reports the game interpreter.
  return FLevel == snSystemScript ? FSystemThread : FGameThread;
}

bool TKelSystem::AppActive() const {
  return FPlatform.Window->IsActive() && !FPlatform.Window->IsMinimized();
}

// Entering a level restarts its frame and script counters.
void TKelSystem::SetLevel(TSNLEVEL g, int v) {
  FLevel = g;
  FLevelParam = v;
  FLevelCount = 0;
  FScriptCount = 0;
}

void TKelSystem::Enable(bool e) {
  // Setting the same state again does nothing, so the input lock-out is not restarted on every
  // call.
  if (e == FEnable) return;
  // Input restarts with its lock-out, so that the click that brought the
  // game back is not taken as play.
  if (FINP && e) FINP->Init(TInput::DefaultDisableTime);
  if (FSound) FSound->Enable(e);
  FEnable = e;
}

// Resets everything through SystemReset, then sends the game interpreter to @@top in StartUp.s.
void TKelSystem::Start() {
  if (FControl) FControl->RefreshAll();
  FCursorHideTime = 0;
  SystemReset(u"", u"");
  if (FGameThread) FGameThread->Decode(GoLine(u"@@top", u"StartUp.s"));
}

// Order matters: the system is enabled and errors and consoles are cleared first, then both
// interpreters, the sound, the two stack saves and the caches are reinitialised, and finally the
// game interpreter jumps. With empty arguments it goes to @@reset in StartUp.s.
void TKelSystem::SystemReset(const std::u16string& label, const std::u16string& file) {
  Enable(true);
  FErrors.Clear();
  for (IScriptThread* t : {FSystemThread, FGameThread})
    if (t) t->ConsoleClear();
  FConsoleIndex = 0;
  if (FSystemThread) FSystemThread->Init();
  if (FGameThread) FGameThread->Init();
  if (FSound) FSound->Init();
  FStackSave->Init();
  FTempStackSave->Init();
  if (FControl) {
    FControl->CacheInit();
    FControl->RefreshAll();
  }
  SetLevel(snGameScript, 0);
  Rendering(nullptr, true);
  // The start script is named as games name it, so that the letter-case
  // warning for script-requested names never fires for the engine's own.
  const std::u16string f = file.empty() ? u"StartUp.s" : file;
  const std::u16string l = label.empty() ? u"@@reset" : label;
  if (FGameThread) FGameThread->Decode(GoLine(l, f));
  FRunMode = rmNormal;
}

void TKelSystem::ThreadStopEvent(IScriptThread& s) {
  // The plain handler runs only when the call for the "@@!" handler returns false.
  if (!s.RunFunction(u"@@!OnThreadStopEvent")) s.RunFunction(u"@@OnThreadStopEvent");
}

void TKelSystem::ThreadResumeEvent(IScriptThread& s) {
  if (!s.RunFunction(u"@@!OnThreadResumeEvent")) s.RunFunction(u"@@OnThreadResumeEvent");
}

// Runs the stop event for the game interpreter only when coming from another level, so a jump
// between two system labels does not repeat it. The system interpreter is then reinitialised and
// started at the label in SysStartUp.s.
void TKelSystem::SystemThreadGoLabel(const std::u16string& label) {
  FScriptCount = 0;
  if (FLevel != snSystemScript && FGameThread) ThreadStopEvent(*FGameThread);
  SetLevel(snSystemScript, 0);
  if (!FSystemThread) return;
  FSystemThread->Init();
  FSystemThread->Decode(GoLine(label, u"SysStartUp.s"));
  ThreadResumeEvent(*FSystemThread);
  FSystemThread->AllRefresh();
}

// The system interpreter is reinitialised before its stop event runs. The game interpreter is
// fully redrawn before its resume event.
void TKelSystem::GameThreadReturn() {
  FScriptCount = 0;
  if (FSystemThread) {
    FSystemThread->Init();
    ThreadStopEvent(*FSystemThread);
  }
  SetLevel(snGameScript, 0);
  if (FGameThread) {
    FGameThread->AllRefresh();
    ThreadResumeEvent(*FGameThread);
  }
}

void TKelSystem::Rendering(IScriptThread* t, bool allRefresh) {
  // Presents t's composed picture (the running interpreter's when t is
  // null): the changed rows (all of them on a full refresh) go into the
  // device's buffer, then the device shows its picture.
  if (!FDX || !FDX->DisplayStandby) return;
  if (!t) t = Running();
  TKelDisplayDeviceBase* device = FDX->Device();
  if (!t || !device) return;
  switch (device->isDeviceLost()) {
    case dtOK: break;
    case dtLost: return;  // nothing can be shown this frame
    // A device that needs a reset is restored only while the window is active and not minimised.
    // If the restore fails, the error is shown and logged and the level becomes snHalt.
    case dtNotReset:
      if (!AppActive()) return;
      if (!device->DeviceRestory()) {
        FPlatform.MessageBox->ShowError(FSettings.GameTitle, FMessages.Text("directx_devicereseterror"));
        FErrors.Write(FMessages.Text("directx_devicereseterror"));
        SetLevel(snHalt, 0);
        return;
      }
      // After a restore the game falls back to a window and repaints everything.
      FSettings.FullScreen = 0;
      FDX->SetDisplayMode(false);
      allRefresh = true;
      break;
  }
  if (t->BltPending(allRefresh)) {
    const TRect whole{0, 0, FCell->Width(), FCell->Height()};
    // The whole cell area is locked. Each row is copied with a byte width of four per pixel,
    // matching the 32-bit cell.
    void* buffer = device->LockRenderingPointer(whole);
    t->BltToCallBack(
        [device, buffer](int32_t y, const uint32_t* row, int32_t width) {
          device->CBRenderingPointer(buffer, 0, y, row, width * 4);
        },
        allRefresh);
    device->UnLockRenderingPointer();
  } else if (!allRefresh) {
    return;  // the picture is unchanged and on screen
  }
  FDX->Flip(allRefresh);
}

void TKelSystem::SetWorkerPool(TMultiCoreThreadManager* pool) { FCell->SetPool(pool); }

TSNLEVEL TKelSystem::MainLoop() {
  IClock& clock = *FPlatform.Clock;

  // Read each frame so a change to the setting applies at once.
  if (FDX) FDX->FVSync = FSettings.VSyncMode == 1;

  // 1. Activation.
  const bool active = AppActive();
  // The callback fires only when activation changes.
  if (active != FPreActive && FActiveChangeEvent) FActiveChangeEvent(active);
  FPreActive = active;

  // 3. Elapsed time, clamped so that a stall never jumps more than 5 s.
  const uint64_t now = clock.NowMs();
  // Two reads in the same millisecond give 1; a 20 s stall gives 5000.
  const int tt = int(std::clamp<int64_t>(int64_t(now - FPreMoveTime), 1, 5000));
  FPreMoveTime = now;
  FLastTT = tt;
  FScriptTime = 0;

  // 4. The level's action and the debug console.
  if (FEnable) {
    // No level acts while an error is flagged; the console below shows it instead.
    if (!FErrors.ErrorFlag()) {
      switch (FLevel) {
        case snNone:
        case snStart:
          break;
        case snExit:
          ExitOrResetConfirmation(false);
          break;
        case snHalt:
          FCursorHideTime = 0;
          if (FGameThread) FGameThread->ResetPlayMode();
          SetLevel(snNone, 0);
          break;
        case snReset:
          ExitOrResetConfirmation(true);
          break;
        case snGameScript:
        case snSystemScript:
          if (FRunMode == rmNormal) RunFrame(tt);
          break;
        case snMenu:
        case snLog:
        case snSave:
        case snLoad: {
          static constexpr const char16_t* kLabels[] = {u"@@!MENU", u"@@!LOG", u"@@!SAVE", u"@@!LOAD"};
          FCursorHideTime = 0;
          // The index relies on snMenu, snLog, snSave and snLoad being consecutive in that order.
          SystemThreadGoLabel(kLabels[FLevel - snMenu]);
          break;
        }
        case snConfig:
          FCursorHideTime = 0;
          Rendering(nullptr, true);
          if (FGameThread) FGameThread->ResetPlayMode();
          SetLevel(snGameScript, 0);
          Rendering(nullptr, true);
          break;
      }
    }
    // The run mode is decided after the action, so an error or end of file raised this frame shows
    // in the console right away.
    if (FErrors.ErrorFlag()) FRunMode = rmErrorStop;
    if (IScriptThread* r = Running(); r && r->IsEOF()) FRunMode = rmEOF;
    ShowDebugConsole(tt);
  }

  // 5. - 7. Pacing, counters and the title.
  Pace();
  if (++FLevelCount > kLevelCountLimit) FLevelCount = kLevelCountRestart;
  ++FProcFrameCount;
  FProcAverage += FScriptTime;
  RefreshTitle();
  // The caller reads the resulting level, for example snHalt after the exit question.
  return FLevel;
}

void TKelSystem::RunFrame(int tt) {
  IClock& clock = *FPlatform.Clock;
  const uint64_t t0 = clock.NowMs();
  IScriptThread* s = Running();
  if (!s) return;
  s->TimeMove(tt, true, true);
  FScriptCount = (FScriptCount + 1) % kScriptCountWrap;
  // In skip plus fast mode only every eighth frame (counts 8, 16, ...) is drawn and presented; the
  // others just advance time.
  if (FSettings.Play.SkipMode && FSettings.Play.FastMode && FScriptCount % 8 != 0) {
    FScriptTime = int64_t(clock.NowMs() - t0);
  } else {
    if (s->ErrorCode() == seNone) s->Draw(FSettings.Interlace == 1, true, 0, 0, false);
    // Script time covers time advance and drawing but not the presentation that follows.
    FScriptTime = int64_t(clock.NowMs() - t0);
    if (s->ErrorCode() == seNone) Rendering(s, false);
  }
  const uint8_t code = s->ErrorCode();
  if (code == seNone) return;
  // Only the low seven bits name the request.
  const uint8_t request = code & 0x7F;
  HandleRequest(*s, request);
  // The request may have switched interpreters, so Running() is asked again and that interpreter
  // repaints everything. A debug stop keeps the frame as it is.
  if (request != seDebugStop)
    if (IScriptThread* r = Running()) r->AllRefresh();
}

void TKelSystem::HandleRequest(IScriptThread& s, uint8_t code) {
  // Codes past the table are ignored.
  if (code >= std::size(kRequestRules)) return;  // not a request this loop knows
  const TRequestRule& rule = kRequestRules[code];
  if (rule.Lookup) {
    std::u16string label = s.ErrorStr();
    // Example: a save request with no label while a system script exists jumps to @@!save. Without
    // a system script it sets snSave, and MainLoop then jumps to @@!SAVE on the next frame.
    if (label.empty() && rule.DefaultLabel && SystemScriptExists()) label = rule.DefaultLabel;
    if (!label.empty()) {
      SystemThreadGoLabel(label);
      return;
    }
  }
  switch (code) {
    case seFormClose:
      if (FCloseRequest) FCloseRequest();
      break;
    case seHalt: SetLevel(snHalt, 0); break;
    case seExit: SetLevel(snExit, 0); break;
    case seMenu: SetLevel(snMenu, 0); break;
    case seLog: SetLevel(snLog, 0); break;
    case seScreen:
      if (FDX) FDX->ChangeScreenMode();
      break;
    case seReset: SetLevel(snReset, 0); break;
    case seForceReset: {
      // A text with exactly one comma, such as "@@a,B.s", resets to that label and file. Any other
      // text resets to the defaults.
      const std::u16string text = s.ErrorStr();
      const size_t comma = text.find(u',');
      if (comma != std::u16string::npos && text.find(u',', comma + 1) == std::u16string::npos)
        SystemReset(text.substr(0, comma), text.substr(comma + 1));
      else
        SystemReset(u"", u"");
      break;
    }
    case seSave: SetLevel(snSave, 0); break;
    case seLoad: SetLevel(snLoad, 0); break;
    // The level parameter tells the configuration request apart: -1 for general, 1 for volume, 2
    // for voice.
    case seConfig: SetLevel(snConfig, -1); break;
    case seView: TogglePlayMode(spView); break;
    case seAuto: TogglePlayMode(spAuto); break;
    case seSkip: TogglePlayMode(spSkip); break;
    case seLogSkip: TogglePlayMode(spLogSkip); break;
    case seQuickSave: QuickSave(); break;
    case seQuickLoad: QuickLoad(); break;
    case seSelectLoad: break;
    case seConfigVolume: SetLevel(snConfig, 1); break;
    case seConfigVoice: SetLevel(snConfig, 2); break;
    case seSceneReturn:
      if (FGameThread && FGameThread->CheckSceneReturn()) {
        FGameThread->SceneReturn();
        SetLevel(snGameScript, 0);
        FGameThread->SetNoTime();
        FGameThread->SetSystemCursorMotion(u"*OnSceneReturn");
      }
      break;
    case seSystemThread: SystemThreadGoLabel(s.ErrorStr()); break;
    case seGameThread: GameThreadReturn(); break;
    case seMinimize:
      // Full screen returns to a window first, so that the desktop shows.
      if (FDX && FSettings.FullScreen == 1) FDX->ChangeScreenMode();
      FPlatform.Window->Minimize();
      break;
    case seDebugStop: FRunMode = rmDebugPause; break;
    default: break;
  }
}

// Without a callback, a system script is taken to exist.
bool TKelSystem::SystemScriptExists() const { return !FSystemScriptExists || FSystemScriptExists(); }

// With a system script the quick save is its @@!quicksave label. Otherwise the game interpreter
// saves straight to QuickSaveData.svd.
void TKelSystem::QuickSave() {
  if (SystemScriptExists()) {
    SystemThreadGoLabel(u"@@!quicksave");
    return;
  }
  SetLevel(snGameScript, 0);
  // A failed save was reported by the interpreter; the game goes on.
  if (FGameThread) FGameThread->GameDataSave(std::u16string(kQuickSaveName), 2);
}

void TKelSystem::QuickLoad() {
  if (SystemScriptExists()) {
    SystemThreadGoLabel(u"@@!quickload");
    return;
  }
  SetLevel(snGameScript, 0);
  // The game repaints only when the load reports success.
  if (FGameThread && FGameThread->GameDataLoad(std::u16string(kQuickSaveName))) FGameThread->AllRefresh();
}

// Asking for the mode already in force turns play mode off; any other mode replaces it.
void TKelSystem::TogglePlayMode(TScriptPlayMode mode) {
  SetLevel(snGameScript, 0);
  if (!FGameThread) return;
  if (FGameThread->PlayMode() == mode)
    FGameThread->ResetPlayMode();
  else
    FGameThread->SetPlayMode(mode);
}

void TKelSystem::ExitOrResetConfirmation(bool reset) {
  FCursorHideTime = 0;
  Rendering(nullptr, true);
  const bool closeSave = FGameThread && !FGameThread->CloseSaveFilename().empty();
  // With a close-save file set, the question key gets the "gamesave_" prefix, for example
  // "gamesave_" with "appreset".
  const std::u16string text =
      FMessages.TextWithPrefix(closeSave ? "gamesave_" : "", reset ? "appreset" : "appexit");
  // Any answer but Yes returns to the game without change.
  if (FPlatform.MessageBox->Confirm(FSettings.GameTitle, text) != kIdYes) {
    SetLevel(snGameScript, 0);
    return;
  }
  if (closeSave && FCloseSave && !FCloseSave(*FGameThread)) {
    // The save failed and the player chose to stay: nothing is lost.
    SetLevel(snGameScript, 0);
    return;
  }
  // A confirmed reset restarts at the defaults; a confirmed exit halts.
  if (reset) {
    SystemReset(u"", u"");
    SetLevel(snGameScript, 0);
  } else {
    SetLevel(snHalt, 0);
  }
}

// Names the thread, then adds its load position and its current position, each as file, line and
// text.
void TKelSystem::AddPositionLines(IScriptThread& s) {
  s.ConsoleAdd(&s == FSystemThread ? u"thread:system" : u"thread:game");
  const TScriptPosition load = s.LoadPosition();
  const TScriptPosition now = s.NowPosition();
  s.ConsoleAdd(u"[load]" + load.File + u"(" + load.Line + u"line)" + load.Text);
  s.ConsoleAdd(u"[now ]" + now.File + u"(" + now.Line + u"line)" + now.Text);
}

// FConsoleIndex records the banner already shown (0 none, 1 pause, 2 script error, 3 end of file),
// so each banner and its lines are added once per entry into that mode.
void TKelSystem::ShowDebugConsole(int tt) {
  IScriptThread* s = Running();
  IClock& clock = *FPlatform.Clock;
  auto addErrorLines = [&](size_t most) {
    const auto& lines = FErrors.Lines();
    for (size_t i = 0; i < lines.size() && i < most; ++i) s->ConsoleAdd(lines[i]);
  };
  auto showFrame = [&] {
    // The move timestamp is reset here, so time spent paused does not count as elapsed in the next
    // frame.
    FPreMoveTime = clock.NowMs();
    s->Draw(FSettings.Interlace == 1, true, 0, 0, false);
    Rendering(s, false);
  };

  switch (FRunMode) {
    case rmNormal:
      if (FConsoleIndex != 0) {
        if (s) s->ConsoleClear();
        FConsoleIndex = 0;
      }
      return;
    case rmDebugPause:
      if (!s) return;
      if (FConsoleIndex != 1) {
        s->ConsoleAdd(u"[pause]");
        AddPositionLines(*s);
        addErrorLines(21);
        FConsoleIndex = 1;
      }
      showFrame();
      return;
    // A step clears errors and consoles, runs one normal frame, then pauses again, unless that
    // frame raised a request or changed the run mode.
    case rmDebugStep: {
      FErrors.Clear();
      for (IScriptThread* t : {FSystemThread, FGameThread})
        if (t) t->ConsoleClear();
      FConsoleIndex = 0;
      FRunMode = rmNormal;
      FPreMoveTime = clock.NowMs();
      RunFrame(tt);
      IScriptThread* r = Running();
      if (!r) return;
      r->Draw(FSettings.Interlace == 1, true, 0, 0, false);
      Rendering(r, false);
      if (r->ErrorCode() == seNone && FRunMode == rmNormal) FRunMode = rmDebugPause;
      return;
    }
    case rmErrorStop:
      if (!s) return;
      if (FConsoleIndex != 2) {
        s->DebugRefresh();
        s->ConsoleAdd(u"[script error]");
        AddPositionLines(*s);
        addErrorLines(9);
        s->ConsoleAdd(FMessages.Text("clip_copy"));
        FConsoleIndex = 2;
      }
      showFrame();
      // Copies the console only while the window is active and Control and C are both down.
      if (FPlatform.Window->IsActive() && FPlatform.Window->IsKeyDown(kVkControl) &&
          FPlatform.Window->IsKeyDown(kVkC) && FPlatform.Clipboard)
        FPlatform.Clipboard->SetText(s->ConsoleText());
      return;
    case rmEOF:
      if (!s) return;
      if (FConsoleIndex != 3) {
        s->ConsoleAdd(u"[file EOF]");
        AddPositionLines(*s);
        FConsoleIndex = 3;
      }
      showFrame();
      return;
  }
}

void TKelSystem::Pace() {
  IClock& clock = *FPlatform.Clock;
  const int interval = FrameInterval(FSettings.FPSLimit, FSettings.FPSDeactiveDecay, AppActive(),
                                     FSettings.Play.SkipMode, FSettings.Play.FastMode, FRunMode);
  const uint64_t now = clock.NowMs();
  // The deadline counts from the end of the last wait: an interval of 16 with the last wait ending
  // at 1000 and now at 1010 sleeps until 1016. A deadline already passed gives no sleep.
  int64_t remaining = int64_t(interval) + int64_t(FPreWaitTime) - int64_t(now);
  if (remaining > 0) {
    // Sleep to the deadline itself rather than spinning for the last
    // milliseconds: the clock's sleep is precise to well under 1 ms.
    remaining = std::min<int64_t>(remaining, 1000);
    clock.SleepUntil(now + uint64_t(remaining));
  }
  FPreWaitTime = clock.NowMs();
}

void TKelSystem::RefreshTitle() {
  // FProcAverage holds the sum of script milliseconds over the period, so the caption's load
  // figure is script time over wall time.
  if (FProcFrameCount < kTitleFrames) return;
  IWindow& w = *FPlatform.Window;
  const uint64_t now = FPlatform.Clock->NowMs();
  std::u16string caption = BuildCaption(FSettings.FormCaption, FProcFrameCount,
                                        int64_t(now - FPreFrameTime), FSettings.FPSLimit, FProcAverage);
  std::u16string title = FSettings.GameTitle;
  // With the option set and the window minimised, both the caption and the application title are
  // cleared.
  if (FSettings.MinimizeClearTitle == 1 && w.IsMinimized()) {
    caption.clear();
    title.clear();
  }
  w.SetCaption(caption);
  w.SetAppTitle(title);
  FProcFrameCount = 0;
  FProcAverage = 0;
  FPreFrameTime = now;
}

}  // namespace kel
