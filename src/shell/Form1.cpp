#include "shell/Form1.h"

#include <algorithm>
#include <system_error>

#include "archive/RandomTable.h"
#include "archive/TextUtil.h"
#include "platform/FileIO.h"
#include "platform/VirtualKeys.h"
#include "scene/KelObjectManager.h"
#include "script/ReturnValue.h"
#include "shell/DisplayControl.h"
#include "shell/FontControl.h"
#include "shell/SoundControl.h"
#include "sound/Sound.h"
#include "font/SystemFontCache.h"
#include "shell/FileLoaderControl.h"
#include "shell/KelSystemControl.h"
#include "shell/SystemConfig.h"
#include "shell/SystemData.h"
#include "shell/WorkerPoolControl.h"

namespace kel {

namespace {

constexpr std::u16string_view kUserConfig = u"GameData\\System\\config.txt";
constexpr std::u16string_view kBackupSave = u"SaveData\\BackupSaveData.svd";

}  // namespace

int FitWindowPercent(int gameWidth, int gameHeight, int frameWidth, int frameHeight, int screenWidth,
                     int screenHeight) {
  for (int tenth = 10; tenth >= 5; --tenth) {
    const int64_t w = int64_t(gameWidth) * tenth / 10 + frameWidth;
    const int64_t h = int64_t(gameHeight) * tenth / 10 + frameHeight;
    if (w <= screenWidth && h <= screenHeight) return tenth * 10;
  }
  return 50;
}

TForm1::TForm1(const TPlatform& platform, const std::filesystem::path& gameFolder, const TXdgDirs& xdg,
               TOptions options)
    : FPlatform(platform),
      FGame(gameFolder),
      FLoose(FGame),
      FXdg(xdg),
      FOptions(options),
      FUserFiles(FGame, FXdg),
      FLocaleMessage(TLanguage::User()),
      FLocaleGUI(TLanguage::User()),
      FSettings(std::make_unique<TSystemData>()) {
  FSettings->Init();
}

TForm1::~TForm1() { FormDestroy(); }

int TForm1::ExitStatus() const {
  if (FStartupFailed) return 2;
  return FErrors.AnyError() ? 1 : 0;
}

void TForm1::ShowError(const std::u16string& text) {
  FPlatform.MessageBox->ShowError(FSettings->GameTitle.empty() ? u"KELBRIGHT" : FSettings->GameTitle, text);
}

bool TForm1::Fail(const char* key, const std::string& detail) {
  FStartupFailed = true;
  FStartupError = FMessages.Text(key);
  ShowError(detail.empty() ? FStartupError : FStartupError + u"\n" + Utf8ToUtf16(detail));
  FClosed = true;
  return false;
}

bool TForm1::FormCreate() {
  // 1.-2. The timer starts below; working folder and window procedure need
  // nothing here: every game file is reached through the game folder's
  // resolver, whatever the current directory.
  FMinimizeFlag = false;
  FErrors.SetEchoToStderr(true);
  FErrors.SetFile(FUserFiles.Root() / "ERRORLOG.txt");
  // 3. The engine's message and caption tables.
  if (!LoadEngineTexts()) return false;
  // 4. A damaged game file ends the game with a message naming it.
  FFiles.SetFileBrokenEvent([this](const std::u16string& name) { FileBroken(name); });
  StandByCount = 0;
  return true;
}

bool TForm1::LoadEngineTexts() {
  if (FOptions.ProgramFolder.empty()) return true;
  auto load = [&](auto& table, const char* file) {
    const TLocaleLoadResult r = table.LoadFromFile(FOptions.ProgramFolder / file);
    if (!r.Warning.empty()) FPlatform.MessageBox->ShowInfo(u"KELBRIGHT", r.Warning);
    if (r.Ok) return true;
    FStartupFailed = true;
    FStartupError = r.Error;
    ShowError(r.Error);
    FClosed = true;
    return false;
  };
  if (!load(FLocaleMessage, "engine_message.u.txt") || !load(FLocaleGUI, "engine_gui.u.txt")) return false;
  FMessages.SetLookup(FLocaleMessage.Lookup());
  return true;
}

void TForm1::LoadGameTexts() {
  auto append = [&](auto& table, const char16_t* name) {
    const std::optional<TBytes> bytes = FFiles.LoadFile(name);
    if (!bytes) return;
    const TLocaleLoadResult r = table.Append(*bytes);
    if (!r.Warning.empty()) FPlatform.MessageBox->ShowInfo(FSettings->GameTitle, r.Warning);
    if (!r.Ok) ShowError(r.Error + u":" + name);
  };
  append(FLocaleMessage, u"system\\etc\\message.u.txt");
  append(FLocaleGUI, u"system\\etc\\gui.u.txt");
}

void TForm1::FileBroken(const std::u16string& name) {
  const std::u16string text = FMessages.Text("filebroken_error") + u":" + name;
  FErrors.Write(text);
  ShowError(text);
  ForceHalt = true;
  FClosed = true;
}

void TForm1::Timer1Timer() {
  if (FTimerEventLock || FClosed) return;
  FTimerEventLock = true;
  // A display device that could not be made again ends the program.
  if (FDX && FDX->TerminateRequested()) ForceHalt = true;
  if (ForceHalt) {
    FPlatform.Window->FillBlack();
    FClosed = true;
  } else if (StandByCount == 0) {
    StartUp();
  } else if (StandByCount == 1 && FPlatform.Window->IsVisible()) {
    ScanInput();
    if (FKel->MainLoop() == snHalt) {
      ForceHalt = true;
      FPlatform.Window->FillBlack();
      FClosed = true;
    }
  }
  FTimerEventLock = false;
}

bool TForm1::LoadGameSettings() {
  std::string error;
  auto report = [&](const std::string& e) { ShowError(Utf8ToUtf16(e)); };

  std::optional<TBytes> game = FFiles.LoadFile(u"System\\etc\\Game.dat");
  if (!game) game = FFiles.LoadFile(u"System\\etc\\Game.txt");
  if (!game) return false;
  if (!kel::LoadGameSettings(*FSettings, game, &error)) report(error);
  if (!LoadConfig(*FSettings, FFiles.LoadFile(u"System\\etc\\Config.txt"), &error)) report(error);
  return true;
}

void TForm1::LoadUserSettings() {
  std::string error;
  if (!LoadSavePath(*FSettings, FLoose.LoadFile(u"SaveData\\SavePath.txt"), FXdg, &error))
    ShowError(Utf8ToUtf16(error));
  if (!FSettings->SavePath.empty())
    FUserFiles.SetSaveFolder(SavePathToNative(FSettings->SavePath, FUserFiles.Root()));
  if (auto path = FUserFiles.PathOf(kUserConfig))
    if (!LoadConfigFile(*FSettings, *path, &error)) ShowError(Utf8ToUtf16(error));
}

void TForm1::PlaceWindow() {
  IWindow& w = *FPlatform.Window;
  const TSystemData& s = *FSettings;
  w.SetClientSize(s.ScreenWidth, s.ScreenHeight);
  const TRect screen = w.ScreenRect();
  const TRect work = w.WorkArea();
  int left = (screen.Width - s.ScreenWidth) / 2;
  int top = (screen.Height - s.ScreenHeight) / 2;
  left = std::max(left, work.Left);
  top = std::max(top, work.Top);
  w.SetPosition(left, top);
}

void TForm1::FitWindowToScreen() {
  IWindow& w = *FPlatform.Window;
  const TSystemData& s = *FSettings;
  int frameW = 0, frameH = 0;
  w.GetFrameExtra(frameW, frameH);
  const TRect screen = w.ScreenRect();
  const TRect work = w.WorkArea();
  const int percent = FitWindowPercent(s.ScreenWidth, s.ScreenHeight, frameW, frameH, screen.Width, screen.Height);
  const int cw = int(int64_t(s.ScreenWidth) * (percent / 10) / 10);
  const int ch = int(int64_t(s.ScreenHeight) * (percent / 10) / 10);
  w.SetClientSize(cw, ch);
  int left = screen.Left + (screen.Width - cw - frameW) / 2;
  int top = screen.Top + (screen.Height - ch - frameH) / 2;
  left = std::clamp(left, work.Left, std::max(work.Left, work.Left + work.Width - cw - frameW));
  top = std::clamp(top, work.Top, std::max(work.Top, work.Top + work.Height - ch - frameH));
  w.SetPosition(left, top);
  if (percent < 100 && s.StartupSizeCheckDialog == 1)
    FPlatform.MessageBox->ShowInfo(s.GameTitle, FMessages.Text("window_resizesmall"));
}

bool TForm1::StartUp() {
  IWindow& w = *FPlatform.Window;
  TSystemData& s = *FSettings;

  // 1. Every x86-64 processor has the vector instructions the engine uses.
  // 2. The game's data: the packs "GameData\dataN.pack", at least one.
  if (!FFiles.Mount(FGame, {})) return Fail("filepack_initializeerror", FFiles.ErrorText());
  // 3. The game's own texts join the engine's.
  LoadGameTexts();
  // 4. Game settings, then the game's default configuration.
  if (!LoadGameSettings()) return Fail("appsetup_error");
  FUserFiles.SetGameTitle(s.GameTitle);
  FErrors.SetFile(FUserFiles.Root() / "ERRORLOG.txt");
  w.SetAppTitle(s.GameTitle);
  w.SetCaption(s.GameTitle);
  // 5. Save folder and the user's configuration.
  LoadUserSettings();
  // 6. System information is built into the runtime: nothing to load.
  // 7. Archive checksums and the window border.
  FFiles.SetCrcCheck(s.CRCCheck == 1);
  w.SetSizeable(s.WindowCanResize != 0);
  // 8. The start-up configuration dialog ("-blt" or StartupBltDialog) joins
  //    with the dialogs; until then the stored choices stand.
  // 9. Pen press-and-hold does not exist here.
  // 10.-11. Size, place and decorate the window.
  PlaceWindow();
  FPlatform.Clock->SleepMs(100);
  w.SetMaximizable(s.WindowCanMaximize == 1);
  // 12. Cursors join with the display.
  // 13. The worker pool.
  FWorkers = std::make_unique<TWorkerPoolControl>(
      std::clamp(s.MultiCoreEnable == 1 ? s.MultiCoreCount : 1, 1, kMaxWorkers));
  // 14. The codecs are linked in.
  // 15. The sound device: effect channels, then the output (a silent one
  //     when the system has no sound device).
  FDDSD = std::make_unique<TDDSD>(std::max(s.DirectSoundChannel, 1));
  if (!FDDSD->Initialize(FPlatform.Audio)) return Fail("directsound_deviceerror", FDDSD->LastError());
  // 16. The display: the device for the configured presentation mode.
  FDX = std::make_unique<TDirectXPack>(FPlatform, s,
                                       [this](std::string_view key) { return FMessages.Text(key); });
  FDX->FVSync = s.VSyncMode == 1;
  if (!FDX->Initialize()) return Fail("directx_deviceerror");
  // 17. The system object: the shared random table first (from the game's
  //     table file when it has one), then the voice and font tables.
  {
    std::string error;
    if (!RandomTableLoad(FFiles, &error)) ShowError(Utf8ToUtf16(error));
    std::optional<TBytes> voices = FFiles.LoadFile(u"system\\voice\\voicedata.dat");
    if (!voices) voices = FFiles.LoadFile(u"system\\voice\\voicedata.txt");
    if (!LoadVoiceTable(s, voices, &error)) ShowError(Utf8ToUtf16(error));
    std::optional<TBytes> fonts = FFiles.LoadFile(u"system\\font\\fontdata.dat");
    if (!fonts) fonts = FFiles.LoadFile(u"system\\font\\fontdata.txt");
    if (!LoadFontTable(s, fonts, &error)) ShowError(Utf8ToUtf16(error));
    // Per-character corrections for faces that render too large or off
    // their cell.
    SystemFontCache().RenderingFix().LoadFrom([this](std::u16string_view name) { return FFiles.LoadFile(name); });
  }
  FFileControl = std::make_unique<TFileLoaderControl>(FFiles);
  TKelSystemControlTargets targets;
  targets.Archive = FFileControl.get();
  targets.Cache = FFileControl.get();
  targets.Workers = FWorkers.get();
  FDisplayControl = std::make_unique<TDisplayControl>(
      *FDX, s,
      [this](const std::u16string& name, bool disk) -> std::optional<TBytes> {
        if (!disk) return FFiles.LoadFile(name);
        const auto found = FGame.Find(name);
        return found ? ReadWholeFile(found->Path) : std::nullopt;
      },
      [this](const std::u16string& text) { FErrors.Write(text); });
  targets.Display = FDisplayControl.get();
  FKel = std::make_unique<TKelSystem>(FPlatform, s, FErrors, FMessages);
  FKel->CreateInput(MakeInputHost());
  FKel->CreateSound(*FDDSD, [this](std::u16string_view name) { return FFiles.LoadFile(name); });
  FSoundControl = std::make_unique<TSoundControl>(*FKel->Sound());
  targets.Sound = FSoundControl.get();
  FFontControl = std::make_unique<TFontControl>(
      FKel->Fonts(), [this](std::u16string_view name) { return FFiles.LoadFile(name); },
      [this](const std::u16string& text) { FErrors.Warn(text); });
  targets.Font = FFontControl.get();
  FControl = std::make_unique<TKelSystemControl>(s, targets);
  // A name a script asked for that matches a loose file only ignoring
  // letter case works here but not on a case-sensitive install: say so.
  FFiles.SetUnicodeCaseEvent([this](const std::u16string& requested, const std::u16string& stored) {
    FErrors.Write(FMessages.Text("filepack_unicodecase"));
    FErrors.Write(u"script:" + requested);
    FErrors.Write(u"os    :" + stored);
  });
  FKel->SetDisplay(FDX.get());
  FKel->SetWorkerPool(FWorkers->Pool());
  FWorkers->FOnPoolChange = [this](TMultiCoreThreadManager* pool) {
    if (FKel) FKel->SetWorkerPool(pool);
  };
  if (!FGameThread) CreateInterpreters();
  if (!FKel->Initialize(FGameThread, FSystemThread, FControl.get())) return Fail("engine_setuperror");
  FKel->FActiveChangeEvent = [this](bool active) { ActiveChange(active); };
  FKel->FCloseSave = [this](IScriptThread& game) { return SaveForClose(game); };
  FKel->FCloseRequest = [this] { FormClose(); };
  FKel->FSystemScriptExists = [this] { return FScriptFiles && FScriptFiles->Exists(u"SysStartUp.s"); };
  // 18. The task-tray icon joins with the shell dialogs.
  // 19. Show the window.
  w.Show();
  StandByCount = 1;
  FDX->SetDisplayMode(false);
  // 20. Fit a window that is larger than the screen.
  if (s.FullScreen != 1 && s.WindowCanResize == 1) FitWindowToScreen();
  // 21. Run the game.
  FKel->Start();
  return true;
}

void TForm1::CreateInterpreters() {
  FScriptFiles = std::make_unique<TLoaderScriptFiles>(FFiles);
  TKelScriptHost host;
  host.Errors = &FErrors;
  host.Message = [this](std::string_view key) { return FMessages.Find(key); };
  host.Files = FScriptFiles.get();
  host.Clock = FPlatform.Clock;
  host.Cell = FKel ? &FKel->Cell() : nullptr;
  host.Shared = &FSettings->Play;
  host.AutoPlayClickTime = &FSettings->AutoPlayClickTime;
  host.Fonts = FKel ? &FKel->Fonts() : nullptr;
  host.DefaultFont = [this] { return FSettings->DefaultFont; };
  TInput* inp = FKel ? FKel->Input() : nullptr;
  if (inp) {
    host.Pointer = [inp](int32_t& x, int32_t& y) {
      x = inp->MX();
      y = inp->MY();
    };
    host.PointerShift = [inp] { return inp->ShiftState(); };
    host.KeyDown = [inp](int32_t key) { return inp->GetKey(key); };
    host.SetPointer = [inp](int32_t x, int32_t y) { inp->SetMousePosition(x, y); };
    host.InitInput = [this, inp] {
      if (FSettings->SystemInputInitializeTime > 0) inp->Init(TInput::DefaultDisableTime);
    };
  }
  host.DiskFileExists = [this](std::u16string_view name) { return FGame.Exists(name); };
  host.SavePath = [this](std::u16string_view name) {
    return FUserFiles.PathOf(u"SaveData\\" + std::u16string(name));
  };
  host.CodeKey = uint32_t(FSettings->CodeKey);
  host.SystemCodeKey = uint32_t(FSettings->SystemCodeKey);
  host.ThumWidth = FSettings->ThumWidth;
  host.ThumHeight = FSettings->ThumHeight;
  host.ShowError = [this](const std::u16string& text) {
    FPlatform.MessageBox->ShowError(FSettings->GameTitle, text);
  };
  if (FKel) {
    host.StackSave = &FKel->StackSave();
    host.TempStackSave = &FKel->TempStackSave();
  }
  host.StreamChannels = std::max(FSettings->StreamSoundChannel, 1);
  host.MixerChannels = FDDSD ? FDDSD->ChannelCount() : std::max(FSettings->DirectSoundChannel, 1);
  if (TSound* sound = FKel ? FKel->Sound() : nullptr) {
    host.MixerChannelCount = [sound] { return sound->SS->MaxCount(); };
    host.ChannelPlaying = [sound](int32_t ch) { return sound->SS->Audible(ch); };
    host.ChannelOutputMs = [sound](int32_t ch) { return int64_t(sound->SS->GetOutputTime(ch)); };
    host.SaveSound = [sound](TBinaryWriter& w) { sound->SaveToStream(w); };
    host.LoadSound = [sound](TBinaryReader& r) { return sound->LoadFromStream(r); };
    host.GetHDR = [sound] {
      const TOggPlayer::THDRState h = sound->SS->Player().GetHDRArea();
      return std::array<int32_t, 5>{h.Volume, h.MinVolume, h.MaxVolume, h.DownVolume, h.DelaySample};
    };
    host.SetHDR = [sound](const std::array<int32_t, 5>& h) {
      sound->SS->Player().SetHDRArea(h[1], h[2], h[3], h[4], h[0]);
    };
  }
  // Each interpreter makes and owns its object manager, and has its own
  // system-key table.
  const TImageFileReader reader = [this](std::u16string_view name) { return FFiles.LoadFile(name); };
  FGameKeys = std::make_unique<TKelSystemKey>(inp, FKel ? FKel->Sound() : nullptr, reader);
  FSystemKeys = std::make_unique<TKelSystemKey>(inp, FKel ? FKel->Sound() : nullptr, reader);
  const auto withKeys = [&](TKelSystemKey* keys) {
    TKelScriptHost h = host;
    h.KeyOfFrame = [inp, keys](TScriptKey& key) { return SystemKeyOfFrame(inp, *keys, key); };
    h.SaveSystemKey = [keys](TBinaryWriter& w) { keys->SaveToStream(w); };
    h.LoadSystemKey = [keys](TBinaryReader& r) { return keys->LoadFromStream(r); };
    h.InitSystemKey = [keys] { keys->Init(); };
    h.SystemKeyTimeMove = [keys, cell = host.Cell](int32_t tt) { keys->GestureTimeMove(cell, tt); };
    h.SystemKeyDraw = [keys](TARGB8888CellDraw& cell) { keys->GestureDraw(cell); };
    if (FKel)
      h.MakeObjects = [kel = FKel.get(), reader, resolve = host.ResolveFile, keys] {
        return std::unique_ptr<IScriptObjects>(kel->MakeObjectManager(reader, resolve, keys));
      };
    return h;
  };
  FGameScript = std::make_unique<TKelScript>(u"GameThread", withKeys(FGameKeys.get()));
  FSystemScript = std::make_unique<TKelScript>(u"SystemThread", withKeys(FSystemKeys.get()));
  // A gesture binding is locked as its request would be.
  const auto lockedAsItsRequest = [](TKelSystemKey& keys, TKelScript* script) {
    keys.FSystemKeyGetLockEvent = [script](const TSystemKeyData& b) {
      return script->GetLockKeyReturn(TKelScript::GetKeyReturn(b.str[TSystemKeyData::Kind]),
                                      IntReading(b.str[TSystemKeyData::Parameter]));
    };
  };
  lockedAsItsRequest(*FGameKeys, FGameScript.get());
  lockedAsItsRequest(*FSystemKeys, FSystemScript.get());
  // The system interpreter shares the game's system variables.
  FSystemScript->Attach(FGameScript.get());
  // What the game keeps across plays: a missing file is a first start.
  FGameScript->SystemDataLoad(u"");
  FGameThread = FGameScript.get();
  FSystemThread = FSystemScript.get();
}

bool TForm1::SystemKeyOfFrame(TInput* inp, const TKelSystemKey& keys, TScriptKey& key) {
  if (!inp) return false;
  TSystemKeyData d;
  if (keys.Keys().empty()) {
    // A game that binds no keys still goes on with a left click, Return
    // or Space.
    if (inp->GetKey(kVkLButton))
      d = {kVkLButton, {u"click", u"", u"", u""}};
    else if (inp->GetKey(kVkReturn) || inp->GetKey(kVkSpace))
      d = {kVkReturn, {u"keyclick", u"", u"", u""}};
    else
      return false;
  } else if (!keys.Get(d)) {
    return false;
  }
  key.Kind = d.str[TSystemKeyData::Kind];
  key.Label = d.str[TSystemKeyData::Label];
  key.Param = d.str[TSystemKeyData::Parameter];
  key.Thread = d.str[TSystemKeyData::Thread];
  key.Code = d.keycode;
  return true;
}

TInputHost TForm1::MakeInputHost() {
  TInputHost h;
  h.Clock = FPlatform.Clock;
  h.IsActive = [this] { return FPlatform.Window->IsActive() && !FPlatform.Window->IsMinimized(); };
  h.IsKeyDown = [this](int vk) { return FPlatform.Window->IsKeyDown(vk); };
  h.ScreenToSrc = [this](int32_t& x, int32_t& y) {
    if (!FDX) return;
    bool clamped = false;
    const TDisplayPoint p = FDX->GetScreenToSrcPos(x, y, false, clamped);
    x = p.X, y = p.Y;
  };
  h.SrcToScreen = [this](int32_t& x, int32_t& y) {
    if (!FDX) return;
    const TDisplayPoint p = FDX->GetSrcToScreenPos(x, y, false);
    x = p.X, y = p.Y;
  };
  h.ShowCursor = [this](bool show) { FPlatform.Window->ShowCursor(show); };
  h.WarpPointer = [this](int32_t x, int32_t y) { FPlatform.Window->WarpPointer(x, y); };
  // Keys a script sends go into the engine's own queue, never to the
  // desktop; a few frames' worth at most.
  h.Inject = [this](const TWindowEvent& e) {
    constexpr size_t kMaxInjected = 64;
    if (FInjected.size() < kMaxInjected) FInjected.push_back(e);
  };
  return h;
}

void TForm1::ScanInput() {
  TInput* inp = FKel ? FKel->Input() : nullptr;
  if (!inp) return;
  while (!FInjected.empty()) {
    const TWindowEvent e = std::move(FInjected.front());
    FInjected.pop_front();
    inp->HandleEvent(e);
  }
  // The configuration's gesture and swipe settings, as far as the running
  // script allows them.
  const TSystemData& s = *FSettings;
  const IScriptThread* running = FKel->Running();
  const TKelScript* t = running == FSystemThread ? FSystemScript.get() : FGameScript.get();
  if (t && (running == FGameThread || running == FSystemThread)) {
    inp->MouseGestureEnable = s.MouseGestureEnable & t->GameData.MouseGestureEnable;
    inp->SwipeEnable = s.SwipeEnable & t->GameData.SwipeEnable;
    inp->SwipeEasingEnable = t->GameData.SwipeEasingEnable != 0;
  }
  inp->SwipeEasingPermitFrame = s.SwipePermitFrame;
  inp->SwipeEasingIntense = s.SwipeIntense;
  inp->SetTouchDeviceMode(TouchDeviceModeOf(s.TouchDeviceMode));
  inp->Scan();
}

bool TForm1::ScriptsCanRun() const {
  return FKel && StandByCount == 1 && FKel->Running() && FKel->RunMode() == rmNormal &&
         !FErrors.ErrorFlag();
}

void TForm1::FormClose() {
  if (FClosed) return;
  if (ForceHalt || !FKel || StandByCount != 1) {
    FClosed = true;
    return;
  }
  bool allow = true;
  IScriptThread* running = FKel->Running();
  if (!ScriptsCanRun()) {
    // A script stopped by an error, at the end of its file or in a debug
    // pause cannot answer a close request: close directly, or the window
    // could never be closed.
    allow = true;
  } else {
    const std::u16string label = running->OnCloseEventLabel();
    if (label.empty()) {
      allow = BuiltInCloseDialog(running);
    } else if (SameText(label, u"halt")) {
      allow = true;
    } else {
      FKel->SystemThreadGoLabel(label);
      allow = false;
    }
    const std::u16string& freeLabel = FSettings->FormFreeEventLabel;
    if (allow && !freeLabel.empty() && !running->IsAt(u"StartUp.s", freeLabel)) {
      // The game's clean-up script runs first and closes the window itself.
      FKel->SystemReset(freeLabel, u"StartUp.s");
      allow = false;
      ForceHalt = false;
    }
  }
  if (!allow) {
    FKel->OnPaint();
  } else {
    FPlatform.Window->FillBlack();
    FClosed = true;
  }
}

bool TForm1::BuiltInCloseDialog(IScriptThread* running) {
  bool allow = true;
  if (FSettings->FormCloseDialog == 1) {
    const bool offerSave =
        FSettings->FormCloseSave == 1 && FGameThread && !FGameThread->CloseSaveFilename().empty();
    const char* prefix = offerSave ? "gamesave_" : "";
    const int choice = FPlatform.MessageBox->Choose(
        FSettings->GameTitle, FMessages.TextWithPrefix(prefix, "appclose"),
        {FMessages.TextWithPrefix(prefix, "appclose_yes"), FMessages.TextWithPrefix(prefix, "appclose_reset"),
         FMessages.TextWithPrefix(prefix, "appclose_no")},
        2);
    if (choice == 1) {
      if (SaveOnClose(running)) FKel->SystemReset(u"", u"");
      allow = false;
    } else if (choice == 0) {
      allow = SaveOnClose(running);
    } else {
      allow = false;
    }
  } else {
    allow = SaveOnClose(running);
  }
  // The click that answered the question is not play.
  if (TInput* inp = FKel->Input()) inp->Init(TInput::DefaultDisableTime);
  return allow;
}

bool TForm1::SaveOnClose(IScriptThread* running) {
  if (FSettings->FormCloseSave == 0 || FKel->RunMode() != rmNormal || !FGameThread) return true;
  if (running && (running->ErrorCode() & 0x7F) == seDebugStop) return true;
  if (FGameThread->CloseSaveFilename().empty()) return true;
  return SaveForClose(*FGameThread);
}

bool TForm1::SaveForClose(IScriptThread& game) {
  const std::u16string name = game.CloseSaveFilename();
  if (game.GameDataSave(name, 2)) return true;
  // The save failed: say so, and let the player decide instead of losing
  // the game silently.
  FErrors.Write(FMessages.Text("gamesave_closeerror") + u":" + name);
  return FPlatform.MessageBox->Confirm(FSettings->GameTitle, FMessages.Text("gamesave_closeerror_quit")) == kIdYes;
}

void TForm1::ActiveChange(bool active) {
  const TSystemData& s = *FSettings;
  // Without sticky focus the game is heard only while its window is active.
  if (FDDSD && s.DirectSoundStickyFocus != 1) FDDSD->SetFocusMute(!active);
  if (active) {
    if (s.DeactiveSystemStop == 1 || s.MinimizeSystemStopCfg == 0) FKel->Enable(true);
  } else if (s.DeactiveSystemStop == 1) {
    FKel->Enable(false);
  }
}

void TForm1::MinimizeChange(bool minimized) {
  if (minimized == FMinimizeFlag) return;
  FMinimizeFlag = minimized;
  if (!FKel || StandByCount != 1) return;
  const TSystemData& s = *FSettings;
  if (s.DeactiveSystemStop == 0 && (s.MinimizeSystemStop == 1 || s.MinimizeSystemStopCfg == 1))
    FKel->Enable(!minimized);
  IScriptThread* running = FKel->Running();
  if (!running) return;
  const std::u16string label = minimized ? running->OnMinimizeEventLabel() : running->OnUnMinimizeEventLabel();
  if (!label.empty()) FKel->SystemThreadGoLabel(label);
}

void TForm1::HandleEvent(const TWindowEvent& event) {
  switch (event.Kind) {
    case TWindowEventKind::weCloseRequest:
      FormClose();
      break;
    case TWindowEventKind::weMinimize:
      MinimizeChange(true);
      break;
    case TWindowEventKind::weRestore:
      MinimizeChange(false);
      break;
    case TWindowEventKind::wePaint:
      if (FKel) FKel->OnPaint();
      else FPlatform.Window->FillBlack();
      break;
    // Pointer, keys and touch go to the input device, which the frame
    // scans; the window keeps the pointer for its own use.
    case TWindowEventKind::weMouseMove:
    case TWindowEventKind::weMouseUp:
    case TWindowEventKind::weMouseDown:
      MovePointer(event.X, event.Y);
      if (TInput* inp = FKel ? FKel->Input() : nullptr) inp->HandleEvent(event);
      break;
    case TWindowEventKind::weMouseWheel:
    case TWindowEventKind::weKeyDown:
    case TWindowEventKind::weKeyUp:
    case TWindowEventKind::weFingerDown:
    case TWindowEventKind::weFingerMove:
    case TWindowEventKind::weFingerUp:
      if (TInput* inp = FKel ? FKel->Input() : nullptr) inp->HandleEvent(event);
      break;
    case TWindowEventKind::weResize:
      // Outside a mode change the picture is placed again in the new
      // client area (the display knows whether a change is running).
      if (FKel && FDX) {
        FDX->ClientResized();
        FKel->OnPaint();
      }
      break;
    default:
      break;
  }
}

void TForm1::MovePointer(int x, int y) {
  if (!FDX) {
    FPointerX = x;
    FPointerY = y;
    return;
  }
  // Outside the picture the pointer keeps going (negative, or past the
  // size), as a script comparing it with its buttons expects.
  bool clamped = false;
  const TDisplayPoint p = FDX->GetScreenToSrcPos(x, y, false, clamped);
  FPointerX = p.X;
  FPointerY = p.Y;
}

void TForm1::FormDestroy() {
  if (FDestroyed) return;
  FDestroyed = true;
  if (FKel && StandByCount == 1) {
    // The user's configuration survives the next start.
    if (auto path = FUserFiles.PathOf(kUserConfig)) {
      std::string error;
      if (!WriteConfigFile(*FSettings, *path, &error)) {
        const std::u16string text = FMessages.Text("config_writeerror") + u":" + Utf8ToUtf16(error);
        FErrors.Write(text);
        ShowError(text);
      }
    }
    // What the game keeps across plays survives the next start.
    if (FGameScript) FGameScript->SystemDataSave(u"", 2);
    // The backup save only matters after a crash.
    if (auto backup = FUserFiles.PathOf(kBackupSave)) {
      std::error_code ec;
      std::filesystem::remove(*backup, ec);
    }
  }
  if (FWorkers) FWorkers->FOnPoolChange = nullptr;
  FKel.reset();
  FSoundControl.reset();
  FControl.reset();
  if (FDDSD) FDDSD->Finalize();
  FDDSD.reset();
  FDisplayControl.reset();
  FDX.reset();
  FFileControl.reset();
  FPlatform.Window->Close();
  FWorkers.reset();
  FFiles.Unmount();
}

}  // namespace kel
