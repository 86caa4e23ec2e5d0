/*
 * Drives TKelSystem's frame loop against headless fakes: a manual clock, a window, a message box
 * with a fixed answer, a recording clipboard, and two fake script threads standing for the game
 * and system interpreters. The fixture builds and initialises the system and shows the window.
 * Each test then calls Start and steps MainLoop, or plants a request on whichever fake the current
 * level marks as running. Assertions read back what the fakes recorded (decoded script lines,
 * calls, console lines, draws, time moves, saves, shown boxes) along with the clock's time and
 * sleep count. FrameInterval and BuildCaption are pure functions checked by case tables.
 */
#include "shell/KelSystem.h"

#include <gtest/gtest.h>

#include "FakeScriptThread.h"
#include "platform/HeadlessMessageBox.h"
#include "platform/HeadlessWindow.h"
#include "shell/ErrorLog.h"
#include "shell/Messages.h"
#include "shell/SystemData.h"

namespace kel {
namespace {

using test::FakeScriptThread;

// Keeps the last text passed to SetText and counts the calls, so a test can tell a copy from no
// copy (Sets stays 0). SetText reports success on each call and GetText returns the stored text.
class RecordingClipboard : public IClipboard {
 public:
  bool SetText(const std::u16string& text) override {
    Text = text;
    ++Sets;
    return true;
  }
  std::u16string GetText() override { return Text; }
  std::u16string Text;
  int Sets = 0;
};

class KelSystemTest : public ::testing::Test {
 protected:
  // The headless message box gives the same answer to each confirmation: No, unless a subclass
  // such as KelSystemYesTest passes another. Settings are initialised before the system is
  // constructed from them. Initialize receives the game fake, the system fake and a null third
  // argument before the window is shown.
  explicit KelSystemTest(THeadlessAnswer answer = THeadlessAnswer::haNo) : Boxes(answer) {
    Settings.Init();
    Kel = std::make_unique<TKelSystem>(TPlatform{&Clock, &Window, &Boxes, &Clipboard}, Settings, Errors, Messages);
    Kel->Initialize(&Game, &System, nullptr);
    Window.Show();
  }

  // Runs one frame with a request raised by the running interpreter.
  TSNLEVEL Request(uint8_t code, const std::u16string& str = u"") {
    // The request goes to the system fake only while the level is snSystemScript, otherwise to the
    // game fake, so it is raised by the interpreter active at that level; the frame's returned
    // level is passed back to the caller.
    FakeScriptThread& running = Kel->Level() == snSystemScript ? System : Game;
    running.NextRequest = code;
    running.NextRequestStr = str;
    return Kel->MainLoop();
  }

  // Starts at 1000 ms. In Advance mode a sleep moves the clock forward instead of blocking, which
  // is how the pacing tests see sleeps as elapsed NowMs.
  ManualClock Clock{1000, ManualClock::SleepMode::Advance};
  HeadlessWindow Window;
  HeadlessMessageBox Boxes;
  RecordingClipboard Clipboard;
  TSystemData Settings;
  TErrorLog Errors;
  TMessages Messages;
  FakeScriptThread Game, System;
  // Declared last, so it is destroyed first, before the clock, window, settings, logs and fakes
  // that were handed to it.
  std::unique_ptr<TKelSystem> Kel;
};

TEST(FrameIntervalTest, FollowsLimitDecayAndOverrides) {
  struct Case {
    int Limit, Decay;
    bool Active, Skip, Fast;
    TRunMode Mode;
    int Expected;
  };
  // The expected values follow 1000 divided by the frame rate, truncated: 60 gives 16. An inactive
  // window scales the rate by Decay percent, so 60 × 50 / 100 = 30 fps gives 33 ms and 60 × 20 /
  // 100 = 12 fps gives 83 ms, while decay 0 gives 0 fps and lands on the 200 ms floor. Skip gives
  // 10 and fast skip gives 2. The debug-pause and error-stop rows give 33 even with skip, fast or
  // a 1000 limit set.
  const Case cases[] = {
      {60, 20, true, false, false, rmNormal, 16},
      {0, 20, true, false, false, rmNormal, 200},     // at least 5 frames per second
      {-40, 20, true, false, false, rmNormal, 200},
      {1000, 20, true, false, false, rmNormal, 10},   // at most 100 frames per second
      {100, 20, true, false, false, rmNormal, 10},
      {60, 50, false, false, false, rmNormal, 33},    // inactive: half the rate
      {60, 20, false, false, false, rmNormal, 83},
      {60, 0, false, false, false, rmNormal, 200},
      {2147483647, 100, false, false, false, rmNormal, 10},  // no overflow in the product
      {60, 20, true, true, false, rmNormal, 10},      // skip
      {60, 20, true, true, true, rmNormal, 2},        // fast skip wins over skip
      {60, 20, true, false, true, rmNormal, 2},
      {60, 20, true, true, true, rmDebugPause, 33},   // a debug console always shows at 30 fps
      {1000, 20, true, false, false, rmErrorStop, 33},
  };
  // Each failure prints the row's inputs, with the mode cast to int so it streams as a number.
  for (const Case& c : cases)
    EXPECT_EQ(FrameInterval(c.Limit, c.Decay, c.Active, c.Skip, c.Fast, c.Mode), c.Expected)
        << "limit " << c.Limit << " decay " << c.Decay << " active " << c.Active << " skip " << c.Skip
        << " fast " << c.Fast << " mode " << int(c.Mode);
}

TEST(BuildCaptionTest, FillsPlaceholders) {
  struct Case {
    const char16_t* Format;
    int Frames;
    int64_t Elapsed;
    int Limit;
    int64_t Script;
    const char16_t* Expected;
  };
  // Each %%%fps, %%%limit and %%%cpu token is replaced, and a % that starts no token stays, as the
  // first row's trailing % shows. In the first row, 60 frames in 1000 ms is 60 fps, and 250 ms of
  // script time out of 1000 is 25%. Elapsed 0 ms counts as 1 ms, and 120000 ms counts as 60000, so
  // 60 frames read as 1 fps. Script time of 5 ms out of 1000 is 0.5%, shown as 1.
  const Case cases[] = {
      {u"Game %%%fps/%%%limit cpu %%%cpu%", 60, 1000, 60, 250, u"Game 60/60 cpu 25%"},
      {u"%%%fps", 60, 100, 60, 0, u"120"},            // 600 fps shows as 120
      {u"%%%fps", 60, 0, 60, 0, u"120"},              // elapsed clamped to at least 1 ms
      {u"%%%cpu", 60, 1000, 60, 5000, u"100"},        // at most 100
      {u"%%%cpu", 60, 1000, 60, 5, u"1"},             // rounded: 0.5 -> 1
      {u"%%%fps", 60, 120000, 60, 0, u"1"},           // elapsed clamped to 60 s
      {u"%%%fps %%%fps", 30, 1000, 60, 0, u"30 30"},
      {u"plain", 60, 1000, 60, 0, u"plain"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BuildCaption(c.Format, c.Frames, c.Elapsed, c.Limit, c.Script), c.Expected);
}

// Start feeds the game interpreter two decoded lines in order, the @@reset label of StartUp.s and
// then its @@top label, and leaves the game level active in normal run mode.
TEST_F(KelSystemTest, StartRunsResetThenTop) {
  Kel->Start();
  ASSERT_EQ(Game.Decoded.size(), 2u);
  EXPECT_EQ(Game.Decoded[0], u"\\go,\"@@reset\",\"StartUp.s\"");
  EXPECT_EQ(Game.Decoded[1], u"\\go,\"@@top\",\"StartUp.s\"");
  EXPECT_EQ(Kel->Level(), snGameScript);
  EXPECT_EQ(Kel->RunMode(), rmNormal);
}

// At a limit of 60 each frame lasts 16 ms, so ten frames advance the manual clock by exactly 160
// ms and hand the game a 16 ms step.
TEST_F(KelSystemTest, PacingSleepsToTheFrameDeadline) {
  Settings.FPSLimit = 60;
  Kel->Start();
  const uint64_t start = Clock.NowMs();
  Kel->MainLoop();  // the first frame's deadline counts from construction
  const uint64_t first = Clock.NowMs();
  for (int i = 0; i < 10; ++i) Kel->MainLoop();
  EXPECT_EQ(Clock.NowMs() - first, 160u) << "ten frames of 16 ms";
  EXPECT_GE(first, start);
  EXPECT_EQ(Game.LastTT, 16);

  // A frame that already took longer than its interval does not sleep.
  const int sleeps = Clock.SleepCount();
  // Advancing 40 ms before the frame puts it past its 16 ms deadline, so the sleep count stays the
  // same; the 56 ms step is the previous frame's 16 ms plus these 40.
  Clock.Advance(40);
  Kel->MainLoop();
  EXPECT_EQ(Clock.SleepCount(), sleeps);
  EXPECT_EQ(Game.LastTT, 56);
}

TEST_F(KelSystemTest, ElapsedTimeIsClamped) {
  Kel->Start();
  Kel->MainLoop();
  // A one-minute gap reaches the game capped at 5000 ms.
  Clock.Advance(60000);
  Kel->MainLoop();
  EXPECT_EQ(Game.LastTT, 5000);
}

TEST_F(KelSystemTest, InactiveWindowDecaysFrameRate) {
  Settings.FPSLimit = 60;
  Settings.FPSDeactiveDecay = 50;
  Kel->Start();
  // The frame run right after deactivation is not timed. The one after it is, at 60 × 50 / 100 =
  // 30 fps, which is 33 ms.
  Kel->MainLoop();
  Window.SetActive(false);
  Kel->MainLoop();
  const uint64_t t = Clock.NowMs();
  Kel->MainLoop();
  EXPECT_EQ(Clock.NowMs() - t, 33u);
}

TEST_F(KelSystemTest, RequestsGoToSystemScriptLabels) {
  struct Case {
    uint8_t Code;
    const char16_t* Str;
    const char16_t* Label;
  };
  // Codes without a string jump to a fixed @@! label. seExit takes the string as its label when
  // one is given, and seSystemThread, seHalt and seView jump to the given string. Every target is
  // in SysStartUp.s and is decoded by the system interpreter.
  const Case cases[] = {
      {seExit, u"", u"@@!ext"},
      {seExit, u"@@myexit", u"@@myexit"},
      {seMenu, u"", u"@@!menu"},
      {seLog, u"", u"@@!log"},
      {seReset, u"", u"@@!reset"},
      {seSave, u"", u"@@!save"},
      {seLoad, u"", u"@@!load"},
      {seConfig, u"", u"@@!config"},
      {seQuickSave, u"", u"@@!quicksave"},
      {seQuickLoad, u"", u"@@!quickload"},
      {seSelectLoad, u"", u"@@!selectload"},
      {seConfigVolume, u"", u"@@!configvolume"},
      {seConfigVoice, u"", u"@@!configvoice"},
      {seSystemThread, u"@@custom", u"@@custom"},
      {seHalt, u"@@byebye", u"@@byebye"},
      {seView, u"@@viewlabel", u"@@viewlabel"},
      {uint8_t(seMenu | 0x80), u"", u"@@!menu"},  // the top bit is not part of the code
  };
  for (const Case& c : cases) {
    // Start puts the level back to the game script, so each row's request is planted on the game
    // fake; clearing Decoded leaves only the jump this request causes.
    Kel->Start();
    System.Decoded.clear();
    Request(c.Code, c.Str);
    EXPECT_EQ(Kel->Level(), snSystemScript) << "code " << int(c.Code);
    ASSERT_EQ(System.Decoded.size(), 1u) << "code " << int(c.Code);
    EXPECT_EQ(System.Decoded[0], u"\\go,\"" + std::u16string(c.Label) + u"\",\"SysStartUp.s\"");
  }
}

TEST_F(KelSystemTest, RequestsWithBuiltInActions) {
  struct Case {
    uint8_t Code;
    const char16_t* Str;
    TSNLEVEL Level;
    int Param;
  };
  // With no label, seHalt ends at snHalt, while seView, seGameThread, seScreen and an unknown code
  // leave the game running. None of them makes the system interpreter decode a line, and
  // LevelParam stays 0.
  const Case cases[] = {
      {seHalt, u"", snHalt, 0},
      {seView, u"", snGameScript, 0},
      {seGameThread, u"", snGameScript, 0},
      {seScreen, u"", snGameScript, 0},
      {99, u"", snGameScript, 0},  // unknown codes are ignored
  };
  for (const Case& c : cases) {
    Kel->Start();
    System.Decoded.clear();
    const TSNLEVEL returned = Request(c.Code, c.Str);
    EXPECT_EQ(returned, c.Level) << "code " << int(c.Code);
    EXPECT_EQ(Kel->LevelParam(), c.Param) << "code " << int(c.Code);
    EXPECT_TRUE(System.Decoded.empty()) << "code " << int(c.Code);
  }
}

TEST_F(KelSystemTest, ForceResetSplitsLabelAndFile) {
  struct Case {
    const char16_t* Str;
    const char16_t* Line;
  };
  // Only a string of exactly two comma-separated parts is taken as label and file. Three parts, an
  // empty string or a single part fall back to @@reset in StartUp.s.
  const Case cases[] = {
      {u"@@chapter2,Chapter2.s", u"\\go,\"@@chapter2\",\"Chapter2.s\""},
      {u"a,b,c", u"\\go,\"@@reset\",\"StartUp.s\""},
      {u"", u"\\go,\"@@reset\",\"StartUp.s\""},
      {u"@@only", u"\\go,\"@@reset\",\"StartUp.s\""},
  };
  for (const Case& c : cases) {
    Kel->Start();
    Request(seForceReset, c.Str);
    EXPECT_EQ(Game.Decoded.back(), c.Line) << "ErrorStr " << std::string(c.Str, c.Str + std::char_traits<char16_t>::length(c.Str));
    EXPECT_EQ(Kel->Level(), snGameScript);
  }
}

// seAuto and seLogSkip set their mode, seSkip switches auto to skip, and a second seSkip while in
// skip returns to normal.
TEST_F(KelSystemTest, PlayModeRequestsToggle) {
  Kel->Start();
  Request(seAuto);
  EXPECT_EQ(Game.Mode, spAuto);
  Request(seSkip);
  EXPECT_EQ(Game.Mode, spSkip);
  Request(seSkip);
  EXPECT_EQ(Game.Mode, spNormal) << "the second toggle switches the mode off";
  Request(seLogSkip);
  EXPECT_EQ(Game.Mode, spLogSkip);
}

TEST_F(KelSystemTest, EveryRequestButDebugStopRefreshesThePicture) {
  Kel->Start();
  const int before = Game.Refreshes;
  Request(seView);
  EXPECT_EQ(Game.Refreshes, before + 1);
  // seDebugStop leaves the refresh count unchanged and puts the run mode into debug pause.
  Request(seDebugStop);
  EXPECT_EQ(Game.Refreshes, before + 1);
  EXPECT_EQ(Kel->RunMode(), rmDebugPause);
}

TEST_F(KelSystemTest, FormCloseRequestAsksTheWindow) {
  int asked = 0;
  Kel->FCloseRequest = [&] { ++asked; };
  Kel->Start();
  // The form-close request calls the FCloseRequest callback exactly once.
  Request(seFormClose);
  EXPECT_EQ(asked, 1);
}

TEST_F(KelSystemTest, SceneReturnAndMinimize) {
  Kel->Start();
  Request(seSceneReturn);
  EXPECT_TRUE(Game.CursorMotion.empty()) << "no scene to return to";
  // Only after the game reports that a scene return is allowed does the request run the
  // *OnSceneReturn cursor motion.
  Game.SceneReturnAllowed = true;
  Request(seSceneReturn);
  EXPECT_EQ(Game.CursorMotion, u"*OnSceneReturn");
  Request(seMinimize);
  EXPECT_TRUE(Window.IsMinimized());
}

TEST_F(KelSystemTest, OneFrameLevelsMoveOn) {
  struct Case {
    TSNLEVEL Level;
    const char16_t* Label;
  };
  // Each one-frame level moves to the system script within a single MainLoop, jumping to its
  // upper-case @@! label in SysStartUp.s, unlike the lower-case labels the requests use.
  const Case cases[] = {{snMenu, u"@@!MENU"}, {snLog, u"@@!LOG"}, {snSave, u"@@!SAVE"}, {snLoad, u"@@!LOAD"}};
  for (const Case& c : cases) {
    Kel->Start();
    Kel->SetLevel(c.Level, 0);
    Kel->MainLoop();
    EXPECT_EQ(Kel->Level(), snSystemScript);
    EXPECT_EQ(System.Decoded.back(), u"\\go,\"" + std::u16string(c.Label) + u"\",\"SysStartUp.s\"");
  }
  // No Start here, so the config level is entered from where the last row left off. Leaving it
  // returns to the game with auto mode reset to normal.
  Game.Mode = spAuto;
  Kel->SetLevel(snConfig, 1);
  Kel->MainLoop();
  EXPECT_EQ(Kel->Level(), snGameScript);
  EXPECT_EQ(Game.Mode, spNormal);
}

TEST_F(KelSystemTest, ThreadEventsFallBackToPlainLabels) {
  Kel->Start();
  // The game fake defines only the plain stop-event label, so the stop event falls back to it. The
  // system fake defines both, and the @@! form is preferred.
  Game.Functions = {u"@@OnThreadStopEvent"};
  System.Functions = {u"@@!OnThreadResumeEvent", u"@@OnThreadResumeEvent"};
  Kel->SystemThreadGoLabel(u"@@!menu");
  EXPECT_EQ(Game.Calls.back(), u"Run:@@OnThreadStopEvent");
  EXPECT_EQ(System.Calls.back(), u"Run:@@!OnThreadResumeEvent");
  const size_t gameCalls = Game.Calls.size();
  // The game interpreter is suspended in place: neither re-initialised nor fed.
  Kel->GameThreadReturn();
  // Calls are scanned from the count taken before GameThreadReturn, so Init calls made earlier by
  // Start are not counted.
  for (size_t i = gameCalls; i < Game.Calls.size(); ++i) EXPECT_NE(Game.Calls[i], u"Init");
  EXPECT_EQ(Kel->Level(), snGameScript);
}

class KelSystemYesTest : public KelSystemTest {
 protected:
  // Same fixture, but each confirmation box is answered Yes.
  KelSystemYesTest() : KelSystemTest(THeadlessAnswer::haYes) {}
};

TEST_F(KelSystemYesTest, ExitConfirmationSavesAndHalts) {
  Kel->Start();
  Game.CloseSaveName = u"SaveData\\close.svd";
  // The close-save callback saves to the game's close-save name with second argument 2, which the
  // fake records as the name followed by #2. With that save succeeding, the exit ends at snHalt.
  Kel->FCloseSave = [&](IScriptThread& g) { return g.GameDataSave(g.CloseSaveFilename(), 2); };
  Kel->SetLevel(snExit, 0);
  EXPECT_EQ(Kel->MainLoop(), snHalt);
  ASSERT_EQ(Game.Saves.size(), 1u);
  EXPECT_EQ(Game.Saves[0], u"SaveData\\close.svd#2");
  EXPECT_EQ(Boxes.Shown.back().Text, u"appexit") << "no gamesave_appexit text: the plain key's";
}

TEST_F(KelSystemYesTest, FailedCloseSaveKeepsTheGameRunning) {
  Kel->Start();
  Game.CloseSaveName = u"SaveData\\close.svd";
  // A close-save that fails cancels the exit even though the box was answered Yes.
  Kel->FCloseSave = [](IScriptThread&) { return false; };
  Kel->SetLevel(snExit, 0);
  EXPECT_EQ(Kel->MainLoop(), snGameScript);
}

TEST_F(KelSystemYesTest, ResetConfirmationResets) {
  Kel->Start();
  // The lookup returns text only for the appreset key, so the shown text proves the reset
  // confirmation asks with that key.
  Messages.SetLookup([](std::string_view key) -> std::u16string {
    return key == "appreset" ? u"Back to the title?" : u"";
  });
  Kel->SetLevel(snReset, 0);
  Kel->MainLoop();
  EXPECT_EQ(Game.Decoded.back(), u"\\go,\"@@reset\",\"StartUp.s\"");
  EXPECT_EQ(Kel->Level(), snGameScript);
  EXPECT_EQ(Boxes.Shown.back().Text, u"Back to the title?");
}

TEST_F(KelSystemTest, ExitConfirmationAnsweredNoReturnsToTheGame) {
  Kel->Start();
  Kel->SetLevel(snExit, 0);
  // The default No answer cancels the exit and keeps the game level.
  EXPECT_EQ(Kel->MainLoop(), snGameScript);
}

TEST_F(KelSystemTest, ScriptErrorStopsScriptsAndShowsConsole) {
  Kel->Start();
  Kel->MainLoop();
  const int moves = Game.TimeMoves;
  // Writing to the error log is what raises the script error; the two frames after it run no game
  // step.
  Errors.Write(u"script_jmperror:@@nowhere");
  Kel->MainLoop();
  Kel->MainLoop();
  EXPECT_EQ(Game.TimeMoves, moves) << "no script runs while the error flag is set";
  EXPECT_EQ(Kel->RunMode(), rmErrorStop);
  EXPECT_EQ(Kel->ConsoleIndex(), 2);
  const std::vector<std::u16string> expected = {
      u"[script error]", u"thread:game", u"[load]StartUp.s(1line)@@top", u"[now ]StartUp.s(7line)\\wait",
      u"[ERROR]:script_jmperror:@@nowhere", u"clip_copy"};
  EXPECT_EQ(Game.Console, expected) << "added once, not every frame";
  EXPECT_EQ(Game.Calls.back(), u"DebugRefresh");

  // Ctrl+C copies the console while the window is active.
  Window.SetKeyDown(0x11, true);
  // With only the first key down, this frame copies nothing. The clipboard is written only once
  // the second key is also held, and it receives the fake's whole console text.
  Kel->MainLoop();
  EXPECT_EQ(Clipboard.Sets, 0);
  Window.SetKeyDown(0x43, true);
  Kel->MainLoop();
  EXPECT_EQ(Clipboard.Text, Game.ConsoleText());

  // A reset clears the error and runs scripts again.
  Kel->SystemReset(u"", u"");
  // SystemReset with empty strings clears the error stop: the next frame runs one game step again,
  // and the console is emptied.
  EXPECT_EQ(Kel->RunMode(), rmNormal);
  Kel->MainLoop();
  EXPECT_EQ(Game.TimeMoves, moves + 1);
  EXPECT_TRUE(Game.Console.empty());
}

TEST_F(KelSystemTest, EndOfFileShowsItsConsole) {
  Kel->Start();
  // End of file in the game interpreter switches to rmEOF and opens its console with the [file
  // EOF] header.
  Game.Eof = true;
  Kel->MainLoop();
  EXPECT_EQ(Kel->RunMode(), rmEOF);
  ASSERT_FALSE(Game.Console.empty());
  EXPECT_EQ(Game.Console[0], u"[file EOF]");
}

TEST_F(KelSystemTest, DebugPauseAndStep) {
  Kel->Start();
  // After a debug stop, frames run no game step and the console opens with [pause]. rmDebugStep
  // lets exactly one step run and then drops back to debug pause.
  Request(seDebugStop);
  const int moves = Game.TimeMoves;
  Kel->MainLoop();
  Kel->MainLoop();
  EXPECT_EQ(Game.TimeMoves, moves);
  EXPECT_EQ(Game.Console[0], u"[pause]");
  Kel->SetRunMode(rmDebugStep);
  Kel->MainLoop();
  EXPECT_EQ(Game.TimeMoves, moves + 1) << "a step runs exactly one frame";
  EXPECT_EQ(Kel->RunMode(), rmDebugPause);
}

TEST_F(KelSystemTest, FastSkipDrawsEveryEighthFrame) {
  Kel->Start();
  // With skip and fast both on, 16 frames give 2 draws, one per 8 frames. With fast off and skip
  // still on, 4 frames give 4 more draws, so plain skip draws each frame.
  Settings.Play.SkipMode = Settings.Play.FastMode = true;
  const int draws = Game.Draws;
  for (int i = 0; i < 16; ++i) Kel->MainLoop();
  EXPECT_EQ(Game.Draws - draws, 2);
  Settings.Play.FastMode = false;
  for (int i = 0; i < 4; ++i) Kel->MainLoop();
  EXPECT_EQ(Game.Draws - draws, 6);
}

TEST_F(KelSystemTest, DisabledSystemPacesButRunsNothing) {
  Kel->Start();
  // While disabled, frames run no game step but still sleep to their deadlines, so the clock moves
  // on.
  Kel->Enable(false);
  const uint64_t t = Clock.NowMs();
  Kel->MainLoop();
  Kel->MainLoop();
  EXPECT_EQ(Game.TimeMoves, 0);
  EXPECT_GT(Clock.NowMs(), t);
  Kel->SystemReset(u"", u"");
  EXPECT_TRUE(Kel->Enabled()) << "a reset always enables";
}

TEST_F(KelSystemTest, ActivationChangesAreReportedOnce) {
  std::vector<bool> changes;
  // The callback fires only when activity changes: two inactive frames in a row report false once,
  // and reactivation reports true.
  Kel->FActiveChangeEvent = [&](bool a) { changes.push_back(a); };
  Kel->Start();
  Kel->MainLoop();
  Window.SetActive(false);
  Kel->MainLoop();
  Kel->MainLoop();
  Window.SetActive(true);
  Kel->MainLoop();
  EXPECT_EQ(changes, (std::vector<bool>{false, true}));
}

TEST_F(KelSystemTest, TitleShowsFrameRateEverySixtyFrames) {
  Settings.FPSLimit = 60;
  Settings.FormCaption = u"Demo %%%fps/%%%limit";
  Settings.GameTitle = u"Demo";
  Kel->Start();
  // The caption stays empty for 59 frames and is set on the 60th: 60 × 1000 / 960 = 62.5, shown as
  // 62.
  for (int i = 0; i < 59; ++i) Kel->MainLoop();
  EXPECT_EQ(Window.Caption(), u"");
  Kel->MainLoop();
  EXPECT_EQ(Window.Caption(), u"Demo 62/60") << "60 frames in 960 ms";
  EXPECT_EQ(Window.AppTitle(), u"Demo");

  // With MinimizeClearTitle set and the window minimised, the next 60 frames clear both the
  // caption and the application title.
  Settings.MinimizeClearTitle = 1;
  Window.Minimize();
  for (int i = 0; i < 60; ++i) Kel->MainLoop();
  EXPECT_EQ(Window.Caption(), u"");
  EXPECT_EQ(Window.AppTitle(), u"");
}

}  // namespace
}  // namespace kel
