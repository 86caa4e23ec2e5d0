/*
 * Drives TForm1 over a temporary game folder with a headless window, message boxes that give a
 * preset answer, a manual clock and optional fake interpreters. A form is built, given
 * interpreters if needed, then FormCreate and one Timer1Timer tick run before start-up is checked.
 * Tick delivers queued window events to HandleEvent before each further tick. The tests cover
 * start-up failures and their exit status, where settings come from and which file wins, window
 * sizing, writing the user configuration back on FormDestroy, close requests under each dialog
 * answer, stopping when inactive or minimized, message tables and file-name case warnings.
 */
#include "shell/Form1.h"

#include <gtest/gtest.h>

#include "FakeScriptThread.h"
#include "archive/TextUtil.h"
#include "TempGame.h"
#include "platform/HeadlessMessageBox.h"
#include "platform/HeadlessWindow.h"
#include "platform/NullClipboard.h"
#include "shell/SystemData.h"

namespace kel {
namespace {

using test::FakeScriptThread;
using test::TempGame;

// Both paths are relative to the game folder root.
constexpr const char* kPack = "GameData/data0.pack";
constexpr const char* kGame = "System/etc/Game.txt";

// Only the kind is set; every other event field keeps its default.
TWindowEvent CloseEvent() {
  TWindowEvent e;
  e.Kind = TWindowEventKind::weCloseRequest;
  return e;
}

class Form1Test : public ::testing::Test {
 protected:
  // Every message box in a test returns the given answer, No unless the test is parameterized.
  explicit Form1Test(THeadlessAnswer answer = THeadlessAnswer::haNo) : Xdg(Game.UserDirs()), Boxes(answer) {}

  // A game folder that starts: one pack and a game settings file.
  void WriteMinimalGame(const std::string& gameTxt = "GameTitle=Test\r\nScreenWidth=640\r\nScreenHeight=480\r\n") {
    Game.WritePack(kPack);
    Game.Write(kGame, gameTxt);
  }

  // Without interpreters, the form runs with no script threads at all.
  TForm1& Start(bool withScripts = true) {
    Form = std::make_unique<TForm1>(TPlatform{&Clock, &Window, &Boxes, &Clipboard}, Game.Root, Xdg,
                                    TForm1::TOptions{});
    if (withScripts) Form->SetScriptThreads(&GameThread, &SystemThread);
    EXPECT_TRUE(Form->FormCreate());
    Form->Timer1Timer();
    return *Form;
  }

  // Delivers pending window events, then runs one tick.
  void Tick() {
    // Drains the window's event queue before the tick, so pushed events take effect in the same
    // Tick.
    for (TWindowEvent e; Window.PollEvent(e);) Form->HandleEvent(e);
    Form->Timer1Timer();
  }

  TempGame Game;
  TXdgDirs Xdg;
  ManualClock Clock{1000, ManualClock::SleepMode::Advance};
  HeadlessWindow Window;
  HeadlessMessageBox Boxes;
  NullClipboard Clipboard;
  FakeScriptThread GameThread, SystemThread;
  std::unique_ptr<TForm1> Form;
};

TEST_F(Form1Test, StartUpNeedsPacksAndGameSettings) {
  struct Case {
    std::vector<std::string> Files;
    const char* Error;  // nullptr: starts
  };
  // data32 lies past the last slot, and Config.txt alone is not game settings. Game.dat can
  // replace Game.txt, and a damaged pack fails even when Game.txt is present.
  const Case cases[] = {
      {{}, "filepack_initializeerror"},
      {{"GameData/readme.txt"}, "filepack_initializeerror"},
      {{"GameData/data32.pack"}, "filepack_initializeerror"},  // slots are 0 to 31
      {{kPack}, "appsetup_error"},
      {{kPack, "System/etc/Config.txt"}, "appsetup_error"},
      {{"GameData/data31.pack", kGame}, nullptr},
      {{"gamedata/DATA5.PACK", "system/ETC/game.TXT"}, nullptr},  // names ignore letter case
      {{kPack, "System/etc/Game.dat"}, nullptr},
      {{"GameData/data0.pack~damaged", kGame}, "filepack_initializeerror"},
  };
  for (const Case& c : cases) {
    TempGame game;
    for (const auto& f : c.Files) {
      // The 8-character "~damaged" suffix is cut off, and junk is written under the real name.
      if (f.ends_with("~damaged"))
        game.Write(f.substr(0, f.size() - 8), "not a pack at all");
      else if (f.ends_with(".pack") || f.ends_with(".PACK"))
        game.WritePack(f);
      else
        game.Write(f, "GameTitle=x\r\n");
    }
    // Each case gets its own boxes and window, so shown boxes and visibility belong to that case
    // alone.
    HeadlessMessageBox boxes;
    HeadlessWindow window;
    TForm1 form(TPlatform{&Clock, &window, &boxes, &Clipboard}, game.Root, Xdg, {});
    ASSERT_TRUE(form.FormCreate());
    form.Timer1Timer();
    if (c.Error) {
      EXPECT_TRUE(form.StartupFailed()) << c.Error;
      EXPECT_TRUE(form.Closed());
      EXPECT_EQ(form.ExitStatus(), 2);
      // With no data folder in the options, the error text is the bare message key.
      EXPECT_EQ(form.StartupErrorText(), Utf8ToUtf16(c.Error));
      ASSERT_FALSE(boxes.Shown.empty());
      EXPECT_EQ(boxes.Shown.back().Kind, HeadlessMessageBox::TKind::mkError);
      EXPECT_FALSE(window.IsVisible());
    } else {
      EXPECT_TRUE(form.StartedUp()) << c.Files.back();
      EXPECT_TRUE(window.IsVisible());
    }
  }
}

TEST_F(Form1Test, GameSettingsShapeTheWindow) {
  Game.WritePack(kPack);
  Game.Write("System/etc/Game.dat", "GameTitle=From dat\r\nScreenWidth=640\r\nScreenHeight=480\r\n");
  Game.Write(kGame, "GameTitle=From txt\r\n");
  Game.Write("System/etc/Config.txt", "WindowCanResize=0\r\nWindowCanMaximize=1\r\n");
  Start();
  ASSERT_TRUE(Form->StartedUp());
  // Game.dat is read in preference to Game.txt, and Config.txt supplies the window flags.
  EXPECT_EQ(Window.AppTitle(), u"From dat") << "Game.dat wins over Game.txt";
  int w = 0, h = 0;
  Window.GetClientSize(w, h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  // The window is centred on a 1920-wide screen: (1920 - 640) / 2 = 640.
  EXPECT_EQ(Window.Left(), (1920 - 640) / 2);
  EXPECT_FALSE(Window.Sizeable());
  EXPECT_TRUE(Window.Maximizable());
}

TEST_F(Form1Test, OversizedGameShrinksToFit) {
  WriteMinimalGame("ScreenWidth=3000\r\nScreenHeight=2000\r\n");
  Game.Write("System/etc/Config.txt", "StartupSizeCheckDialog=1\r\n");
  Start();
  int w = 0, h = 0;
  Window.GetClientSize(w, h);
  // 3000 x 2000 shrinks to 50 %, and StartupSizeCheckDialog=1 shows a box with the key
  // window_resizesmall.
  EXPECT_EQ(w, 1500);
  EXPECT_EQ(h, 1000);
  ASSERT_FALSE(Boxes.Shown.empty());
  EXPECT_EQ(Boxes.Shown.back().Text, u"window_resizesmall");
}

// Window frame sizes are added to the scaled game size. For example, 1920 x 1080 with a 10 x 30
// frame needs 1930 wide at 100 %, but at 90 % it needs 1738 x 1002 and fits. Game sizes that would
// need less than 50 % stay at 50.
TEST(FitWindowPercentTest, FirstSizeThatFitsNeverBelowHalf) {
  struct Case {
    int GameW, GameH, FrameW, FrameH, ScreenW, ScreenH, Expected;
  };
  const Case cases[] = {
      {800, 600, 10, 30, 1920, 1080, 100},
      {1920, 1080, 0, 0, 1920, 1080, 100},
      {1920, 1080, 10, 30, 1920, 1080, 90},
      {1920, 1080, 10, 30, 1280, 720, 60},
      {4000, 3000, 0, 0, 1920, 1080, 50},
      {8000, 8000, 0, 0, 640, 480, 50},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FitWindowPercent(c.GameW, c.GameH, c.FrameW, c.FrameH, c.ScreenW, c.ScreenH), c.Expected)
        << c.GameW << "x" << c.GameH << " on " << c.ScreenW << "x" << c.ScreenH;
}

TEST_F(Form1Test, DamagedSettingsFilesDoNotStopStartUp) {
  // The first entry holds NUL bytes, so its length of 13 is given explicitly.
  const std::string junk[] = {
      std::string("\x00\xff\xfe\x01\x80garbage\x00=\x00", 13),
      std::string(4 << 20, 'A'),                           // one 4 MB line without "="
      "ScreenWidth\r\nScreenHeight=abc\r\n=\r\n==\r\n",   // missing names and values
      std::string("\xEF\xBB\xBF") + "ScreenWidth=\xC3\x28\r\n",  // broken UTF-8 after a BOM
  };
  for (const std::string& bytes : junk) {
    TempGame game;
    game.WritePack(kPack);
    game.Write(kGame, bytes);
    game.Write("System/etc/Config.txt", bytes);
    // The junk goes into all three settings files, including the user's own configuration.
    game.Write("GameData/System/config.txt", bytes);
    HeadlessMessageBox boxes;
    HeadlessWindow window;
    TForm1 form(TPlatform{&Clock, &window, &boxes, &Clipboard}, game.Root, Xdg, {});
    form.FormCreate();
    form.Timer1Timer();
    EXPECT_TRUE(form.StartedUp());
    // Game.txt is junk too, so the width stays at its default of 800.
    EXPECT_EQ(form.Settings().ScreenWidth, 800) << "garbage keeps the default";
  }
}

TEST_F(Form1Test, UserConfigurationWinsAndIsWrittenBack) {
  WriteMinimalGame();
  Game.Write("System/etc/Config.txt", "FPSLimit=30\r\nMessageSpeed=5\r\n");
  Game.Write("GameData/System/config.txt", "FPSLimit=45\r\n");
  Start();
  // The user file's FPSLimit of 45 beats Config.txt's 30, while Config.txt's MessageSpeed still
  // applies.
  EXPECT_EQ(Form->Settings().FPSLimit, 45);
  EXPECT_EQ(Form->Settings().MessageSpeed, 5);
  Form->Settings().Volume[3] = 100;
  // FormDestroy writes the current settings, including this change, back to the user file.
  Form->FormDestroy();
  const std::string written = Game.Read("GameData/System/config.txt");
  EXPECT_NE(written.find("FPSLimit=45\r\n"), std::string::npos);
  EXPECT_NE(written.find("Volume[3]=100\r\n"), std::string::npos);
  EXPECT_EQ(Form->ExitStatus(), 0);
}

TEST_F(Form1Test, UnwritableConfigurationIsReportedAndExitIsClean) {
  WriteMinimalGame();
  // A file where the user folder should be makes the configuration write fail.
  Game.Write("GameData/System", "a file where the folder should be");
  Start();
  Form->FormDestroy();
  EXPECT_EQ(Form->ExitStatus(), 1);
  ASSERT_FALSE(Form->Errors().Lines().empty());
  // rfind with position 0 tests whether the last line starts with this prefix.
  EXPECT_EQ(Form->Errors().Lines().back().rfind(u"[ERROR]:config_writeerror", 0), 0u);
  EXPECT_EQ(Boxes.Shown.back().Kind, HeadlessMessageBox::TKind::mkError);
  EXPECT_EQ(Game.Read("GameData/System"), "a file where the folder should be");
}

TEST_F(Form1Test, ShutdownDeletesTheBackupSave) {
  WriteMinimalGame();
  Game.Write("SaveData/BackupSaveData.svd", "backup");
  Game.Write("SaveData/QuickSaveData.svd", "quick");
  Start();
  Form->FormDestroy();
  // Only the backup save is deleted; the quick save stays.
  EXPECT_FALSE(Game.Exists("SaveData/BackupSaveData.svd"));
  EXPECT_TRUE(Game.Exists("SaveData/QuickSaveData.svd"));
}

TEST_F(Form1Test, ErrorLogGoesToTheGameFolder) {
  WriteMinimalGame();
  Start();
  Form->Errors().Write(u"script_labelerror:@@x");
  // The log file sits in the game root.
  EXPECT_EQ(Game.Read("ERRORLOG.txt"), "[ERROR]:script_labelerror:@@x\r\n");
}

struct CloseCase {
  const char* Name;
  std::u16string CloseLabel;
  bool ScriptError = false;
  bool Eof = false;
  int FormCloseDialog = 0;
  std::u16string CloseSaveName;
  bool SaveWorks = true;
  bool ExpectClosed = true;
  // Holds each expected outcome of one close request; an empty ExpectSystemLabel means the system
  // script must receive nothing.
  std::u16string ExpectSystemLabel;  // the label the system script was sent to
  size_t ExpectSaves = 0;
};

// The parameter pairs a case with the answer every message box gives.
class Form1CloseTest : public Form1Test, public ::testing::WithParamInterface<std::tuple<CloseCase, THeadlessAnswer>> {
 protected:
  Form1CloseTest() : Form1Test(std::get<1>(GetParam())) {}
};

TEST_P(Form1CloseTest, CloseRequest) {
  const CloseCase& c = std::get<0>(GetParam());
  WriteMinimalGame();
  Game.Write("System/etc/Config.txt", "FormCloseDialog=" + std::to_string(c.FormCloseDialog) + "\r\n");
  Start();
  // The interpreter fields are set only after one tick and applied by a second, so the close
  // arrives in a running game.
  Tick();
  GameThread.CloseLabel = c.CloseLabel;
  GameThread.CloseSaveName = c.CloseSaveName;
  GameThread.SaveResult = c.SaveWorks;
  GameThread.Eof = c.Eof;
  if (c.ScriptError) Form->Errors().Write(u"script_calcsyntaxerror");
  Tick();
  // Cleared so that only decoding caused by the close is checked.
  SystemThread.Decoded.clear();
  Window.PushEvent(CloseEvent());
  Tick();
  EXPECT_EQ(Form->Closed(), c.ExpectClosed);
  EXPECT_EQ(GameThread.Saves.size(), c.ExpectSaves);
  if (c.ExpectSystemLabel.empty())
    EXPECT_TRUE(SystemThread.Decoded.empty());
  else
    EXPECT_EQ(SystemThread.Decoded.at(0), u"\\go,\"" + c.ExpectSystemLabel + u"\",\"SysStartUp.s\"");
}

// "HALT" closes without saving even when a save name is set. A script error or end of file closes
// directly instead of running the label. Under a No answer, a failed save or a cancelled dialog
// keeps the window open.
const CloseCase kCloseCases[] = {
    {"NoLabelNoDialog", u"", false, false, 0, u"", true, true, u"", 0},
    {"NoLabelNoDialogSaves", u"", false, false, 0, u"SaveData\\close.svd", true, true, u"", 1},
    {"HaltClosesAtOnce", u"HALT", false, false, 0, u"SaveData\\close.svd", true, true, u"", 0},
    {"LabelRunsScript", u"@@onclose", false, false, 0, u"", true, false, u"@@onclose", 0},
    {"ErrorStopClosesDirectly", u"@@onclose", true, false, 0, u"", true, true, u"", 0},
    {"EndOfFileClosesDirectly", u"@@onclose", false, true, 0, u"", true, true, u"", 0},
    {"FailedSaveAsks", u"", false, false, 0, u"SaveData\\close.svd", false, false, u"", 1},
    {"DialogCancelled", u"", false, false, 1, u"SaveData\\close.svd", true, false, u"", 0},
};

INSTANTIATE_TEST_SUITE_P(AnswerNo, Form1CloseTest,
                         ::testing::Combine(::testing::ValuesIn(kCloseCases), ::testing::Values(THeadlessAnswer::haNo)),
                         [](const auto& p) { return std::string(std::get<0>(p.param).Name); });

// Under a Yes answer the dialog exits after saving, and it still closes when the save fails.
const CloseCase kCloseYesCases[] = {
    {"DialogExitSaves", u"", false, false, 1, u"SaveData\\close.svd", true, true, u"", 1},
    {"FailedSaveQuitAnyway", u"", false, false, 1, u"SaveData\\close.svd", false, true, u"", 1},
};

INSTANTIATE_TEST_SUITE_P(AnswerYes, Form1CloseTest,
                         ::testing::Combine(::testing::ValuesIn(kCloseYesCases), ::testing::Values(THeadlessAnswer::haYes)),
                         [](const auto& p) { return std::string(std::get<0>(p.param).Name); });

TEST_F(Form1Test, FreeEventLabelRunsCleanUpScriptFirst) {
  // The clean-up label comes from the game settings file.
  WriteMinimalGame("FormFreeEventLabel=@@cleanup\r\n");
  Game.Write("System/etc/Config.txt", "FormCloseDialog=0\r\n");
  Start();
  Tick();
  Window.PushEvent(CloseEvent());
  Tick();
  EXPECT_FALSE(Form->Closed());
  // The first close only sends the game thread to the label in "StartUp.s".
  EXPECT_EQ(GameThread.Decoded.back(), u"\\go,\"@@cleanup\",\"StartUp.s\"");
  // Once the clean-up script runs at that label, closing goes through.
  GameThread.AtFile = u"StartUp.s";
  GameThread.AtLabel = u"@@cleanup";
  Window.PushEvent(CloseEvent());
  Tick();
  EXPECT_TRUE(Form->Closed());
}

TEST_F(Form1Test, WithoutInterpretersCloseIsDirect) {
  WriteMinimalGame();
  Start(false);
  Window.PushEvent(CloseEvent());
  Tick();
  EXPECT_TRUE(Form->Closed());
}

TEST_F(Form1Test, ActivationFollowsSettings) {
  struct Case {
    int DeactiveSystemStop, MinimizeSystemStopCfg;
    bool EnabledWhileInactive;
  };
  // DeactiveSystemStop alone decides whether the system stops while the window is inactive;
  // MinimizeSystemStop plays no part.
  const Case cases[] = {{0, 0, true}, {1, 0, false}, {1, 1, false}, {0, 1, true}};
  for (const Case& c : cases) {
    TempGame game;
    game.WritePack(kPack);
    game.Write(kGame, "");
    game.Write("System/etc/Config.txt", "DeactiveSystemStop=" + std::to_string(c.DeactiveSystemStop) +
                                            "\r\nMinimizeSystemStop=" + std::to_string(c.MinimizeSystemStopCfg) +
                                            "\r\n");
    HeadlessWindow window;
    TForm1 form(TPlatform{&Clock, &window, &Boxes, &Clipboard}, game.Root, Xdg, {});
    form.SetScriptThreads(&GameThread, &SystemThread);
    form.FormCreate();
    form.Timer1Timer();
    form.Timer1Timer();
    window.SetActive(false);
    form.Timer1Timer();
    // Reactivating the window enables the system again in every case.
    EXPECT_EQ(form.KEL()->Enabled(), c.EnabledWhileInactive) << c.DeactiveSystemStop << c.MinimizeSystemStopCfg;
    window.SetActive(true);
    form.Timer1Timer();
    EXPECT_TRUE(form.KEL()->Enabled());
  }
}

TEST_F(Form1Test, MinimizingFollowsSettingsAndLabels) {
  struct Case {
    const char* GameTxt;
    const char* ConfigTxt;
    bool EnabledWhileMinimized;
  };
  // MinimizeSystemStop stops the system from either file. In the last case the stop comes from
  // DeactiveSystemStop instead.
  const Case cases[] = {
      {"", "", true},
      {"MinimizeSystemStop=1\r\n", "", false},
      {"", "MinimizeSystemStop=1\r\n", false},
      {"MinimizeSystemStop=1\r\n", "DeactiveSystemStop=1\r\n", false},  // stopped as inactive instead
  };
  for (const Case& c : cases) {
    TempGame game;
    game.WritePack(kPack);
    game.Write(kGame, c.GameTxt);
    game.Write("System/etc/Config.txt", c.ConfigTxt);
    HeadlessWindow window;
    FakeScriptThread gameThread, systemThread;
    gameThread.MinimizeLabel = u"@@minimized";
    TForm1 form(TPlatform{&Clock, &window, &Boxes, &Clipboard}, game.Root, Xdg, {});
    form.SetScriptThreads(&gameThread, &systemThread);
    form.FormCreate();
    form.Timer1Timer();
    window.Minimize();
    for (TWindowEvent e; window.PollEvent(e);) form.HandleEvent(e);
    form.Timer1Timer();
    EXPECT_EQ(form.KEL()->Enabled(), c.EnabledWhileMinimized) << c.GameTxt << c.ConfigTxt;
    ASSERT_FALSE(systemThread.Decoded.empty());
    // The minimize label goes to the system thread in every case, stopped or not.
    EXPECT_EQ(systemThread.Decoded.back(), u"\\go,\"@@minimized\",\"SysStartUp.s\"");
    window.Restore();
    for (TWindowEvent e; window.PollEvent(e);) form.HandleEvent(e);
    form.Timer1Timer();
    EXPECT_TRUE(form.KEL()->Enabled());
  }
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

TEST_F(Form1Test, SettingsComeFromThePackUnlessLoose) {
  // The pack holds Game.txt, and no loose copy exists yet.
  Game.WritePack(kPack, {{u"System\\etc\\Game.txt", "GameTitle=Packed\r\n"}});
  Start();
  EXPECT_TRUE(Form->StartedUp());
  EXPECT_EQ(Window.AppTitle(), u"Packed");
  Form->FormDestroy();

  Game.Write(kGame, "GameTitle=Loose\r\n");
  HeadlessWindow window;
  TForm1 form(TPlatform{&Clock, &window, &Boxes, &Clipboard}, Game.Root, Xdg, {});
  form.FormCreate();
  form.Timer1Timer();
  // A second form over the same folder picks up the loose file.
  EXPECT_EQ(window.AppTitle(), u"Loose") << "a loose file wins over the pack";
}

TEST_F(Form1Test, DamagedPackedFileEndsTheGame) {
  Game.WritePack(kPack, {{u"System\\etc\\Game.txt", "GameTitle=Packed\r\nScreenWidth=640\r\n"}});
  {
    std::fstream f(Game.Root / kPack, std::ios::binary | std::ios::in | std::ios::out);
    // One byte of the pack is overwritten so that reading the packed file fails.
    f.seekp(1);
    f.put('\x7f');
  }
  Start();
  EXPECT_TRUE(Form->Closed());
  ASSERT_FALSE(Form->Errors().Lines().empty());
  // The first logged line starts with the filebroken_error key.
  EXPECT_EQ(Form->Errors().Lines().front().rfind(u"[ERROR]:filebroken_error:", 0), 0u);
  EXPECT_NE(Form->ExitStatus(), 0);
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

// Resolved from this source file's location, so it does not depend on the working folder.
std::filesystem::path DataFolder() { return std::filesystem::path(__FILE__).parent_path() / "../../data"; }

TEST_F(Form1Test, MessagesComeFromTheTablesAndTheGameCanChangeThem) {
  // The environment variable chooses which language the message tables use during this test.
  setenv("KELBRIGHT_LANGUAGE", "1033", 1);
  TempGame game;
  HeadlessWindow window;
  HeadlessMessageBox boxes;
  {
    // Options with a data folder give real message text instead of bare keys.
    TForm1 form(TPlatform{&Clock, &window, &boxes, &Clipboard}, game.Root, Xdg, {false, DataFolder()});
    ASSERT_TRUE(form.FormCreate());
    form.Timer1Timer();
    EXPECT_EQ(form.StartupErrorText(), u"The game data (GameData\\data*.pack) could not be opened.");
  }
  game.WritePack(kPack, {{u"System\\etc\\Game.txt", ""},
                         {u"system\\etc\\message.u.txt", "\xEF\xBB\xBF[en]\r\nappexit=Leave the demo?\r\n"}});
  TForm1 form(TPlatform{&Clock, &window, &boxes, &Clipboard}, game.Root, Xdg, {false, DataFolder()});
  ASSERT_TRUE(form.FormCreate());
  form.Timer1Timer();
  ASSERT_TRUE(form.StartedUp());
  EXPECT_EQ(form.Messages().Text("appexit"), u"Leave the demo?");
  EXPECT_EQ(form.Messages().Text("appreset"), u"Return to the title screen?") << "untouched texts stay";
  unsetenv("KELBRIGHT_LANGUAGE");
}

TEST_F(Form1Test, MissingEngineTableEndsTheProgram) {
  TempGame empty;
  HeadlessWindow window;
  HeadlessMessageBox boxes;
  // The data folder exists but holds no engine table, so FormCreate fails with exit status 2.
  TForm1 form(TPlatform{&Clock, &window, &boxes, &Clipboard}, Game.Root, Xdg, {false, empty.Root});
  EXPECT_FALSE(form.FormCreate());
  EXPECT_EQ(form.ExitStatus(), 2);
  EXPECT_EQ(form.StartupErrorText(), u"locale file not found:engine_message.u.txt");
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

TEST_F(Form1Test, ScriptNamesInTheWrongCaseAreReported) {
  WriteMinimalGame();
  Game.Write("Scenario/Chapter1.s", "@@top\r\n");
  Start();
  // A script name whose case differs from the file on disk is logged as three lines: the key, the
  // name asked for and the name found on disk.
  ASSERT_TRUE(Form->Files().LoadFile(u"scenario\\chapter1.s", TFileRequest{-1, true}));
  const auto& lines = Form->Errors().Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], u"[ERROR]:filepack_unicodecase");
  EXPECT_EQ(lines[1], u"[ERROR]:script:scenario\\chapter1.s");
  EXPECT_EQ(lines[2], u"[ERROR]:os    :Scenario\\Chapter1.s");
  // The runtime's own requests never warn.
  ASSERT_TRUE(Form->Files().LoadFile(u"scenario\\chapter1.s"));
  // A request with default options adds no lines.
  EXPECT_EQ(lines.size(), 3u);
}

}  // namespace
}  // namespace kel
