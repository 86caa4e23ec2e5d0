// The main window's use of the display manager: made at start-up, the
// display mode set when the window is shown, the picture placed again on
// resizes and the pointer converted to game coordinates.
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/HeadlessMessageBox.h"
#include "platform/HeadlessWindow.h"
#include "platform/NullClipboard.h"
#include "shell/FakeScriptThread.h"
#include "shell/SystemData.h"
#include "shell/Form1.h"
#include "shell/TempGame.h"

namespace kel {
namespace {

// Each test gets its own temporary game root, and the headless window, message boxes, clipboard
// and clock let it inspect what the form did.
class Form1DisplayTest : public ::testing::Test {
 protected:
  // The XDG directories are placed under the temporary root, so the form reads and writes nothing
  // outside it.
  Form1DisplayTest() {
    Xdg.Home = Game.Root / "home";
    Xdg.DataHome = Game.Root / "home/data";
    Xdg.ConfigHome = Game.Root / "home/config";
    Xdg.RuntimeDir = Game.Root / "home/run";
  }

  // The pack and a Game.txt with a 640x480 screen are written before the form is made; Config.txt
  // exists only when the test passes settings. One timer tick then has to finish start-up.
  TForm1& Start(const std::string& config = "") {
    Game.WritePack("GameData/data0.pack");
    Game.Write("System/etc/Game.txt", "GameTitle=Test\r\nScreenWidth=640\r\nScreenHeight=480\r\n");
    if (!config.empty()) Game.Write("System/etc/Config.txt", config);
    Form = std::make_unique<TForm1>(TPlatform{&Clock, &Window, &Boxes, &Clipboard}, Game.Root, Xdg,
                                    TForm1::TOptions{});
    // The script threads are set before FormCreate runs.
    Form->SetScriptThreads(&GameThread, &SystemThread);
    EXPECT_TRUE(Form->FormCreate());
    Form->Timer1Timer();
    EXPECT_TRUE(Form->StartedUp());
    return *Form;
  }
  // Drains the events the headless window has queued, such as resizes, into the form; the picture
  // area is only placed again through them.
  void Deliver() {
    for (TWindowEvent e; Window.PollEvent(e);) Form->HandleEvent(e);
  }
  // Builds a pointer event and hands it straight to the form, bypassing the window's queue.
  void Mouse(TWindowEventKind kind, int x, int y) {
    TWindowEvent e;
    e.Kind = kind;
    e.X = x;
    e.Y = y;
    Form->HandleEvent(e);
  }

  test::TempGame Game;
  TXdgDirs Xdg;
  ManualClock Clock{1000, ManualClock::SleepMode::Advance};
  HeadlessWindow Window;
  HeadlessMessageBox Boxes;
  NullClipboard Clipboard;
  test::FakeScriptThread GameThread, SystemThread;
  std::unique_ptr<TForm1> Form;
};

TEST_F(Form1DisplayTest, WindowedGameIsPlacedAgainOnResizeAndThePointerFollows) {
  Start();
  TDirectXPack* dx = Form->DX();
  ASSERT_NE(dx, nullptr);
  EXPECT_TRUE(dx->DisplayStandby);
  ASSERT_NE(dx->Device(), nullptr);
  EXPECT_EQ(dx->Device()->FRenderingWidth, 640);
  EXPECT_TRUE(dx->ScreenChangeFlag) << "the display mode was set when the window was shown";
  Deliver();
  EXPECT_EQ(dx->AreaX2(), 640);

  Mouse(TWindowEventKind::weMouseMove, 100, 50);
  int32_t x = 0, y = 0;
  Form->GetPointer(x, y);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 50);

  // The picture is scaled by 960/480 = 2 to 1280x960 and centred: (1400 - 1280) / 2 = 60 on the
  // left, 60 + 1280 = 1340 on the right.
  Window.SetClientSize(1400, 960);
  Deliver();
  EXPECT_EQ(dx->AreaX1(), 60);
  EXPECT_EQ(dx->AreaX2(), 1340);
  EXPECT_EQ(dx->AreaY2(), 960);
  // Client point (700, 480) maps back to ((700 - 60) / 2, 480 / 2) = (320, 240).
  Mouse(TWindowEventKind::weMouseDown, 60 + 640, 480);
  Form->GetPointer(x, y);
  EXPECT_EQ(x, 320);
  EXPECT_EQ(y, 240);
  // Outside the picture the pointer is outside the game screen too.
  Mouse(TWindowEventKind::weMouseUp, 0, 0);
  Form->GetPointer(x, y);
  // (0 - 60) / 2 gives -30, left of the game screen.
  EXPECT_LT(x, 0);

  // Destroying the form also releases the display manager.
  Form->FormDestroy();
  EXPECT_EQ(Form->DX(), nullptr);
}

// The headless screen here is 1920x1080, so the picture is scaled by 1080/480 = 2.25 to 1440 wide
// and centred at (1920 - 1440) / 2 = 240.
TEST_F(Form1DisplayTest, BorderlessFullScreenFromTheSettings) {
  Start("FullScreen=1\r\nFullScreenDispMode=1\r\n");
  TDirectXPack* dx = Form->DX();
  ASSERT_NE(dx, nullptr);
  EXPECT_EQ(dx->FullScreen(), 1);
  EXPECT_EQ(Window.BorderStyle(), TBorderStyle::bsNone);
  EXPECT_EQ(Window.WindowState(), TWindowState::wsMaximized);
  int w = 0, h = 0;
  Window.GetClientSize(w, h);
  EXPECT_EQ(w, 1920) << "not shrunk to fit like a window";
  EXPECT_EQ(h, 1080);
  Deliver();
  EXPECT_EQ(dx->AreaX1(), 240);
  EXPECT_EQ(dx->AreaY2(), 1080);
}

// A 600x400 desktop cannot hold the 640x480 game, so the full-screen setting is cleared, a message
// box is shown and the window stays normal.
TEST_F(Form1DisplayTest, FullScreenOnASmallDesktopFallsBackToTheWindow) {
  Window.SetScreen({0, 0, 600, 400}, {0, 0, 600, 400});
  Start("FullScreen=1\r\nFullScreenDispMode=1\r\n");
  EXPECT_EQ(Form->Settings().FullScreen, 0);
  ASSERT_FALSE(Boxes.Shown.empty());
  EXPECT_EQ(Boxes.Shown.front().Text, u"directx_fullscreensmallsizeerror");
  EXPECT_EQ(Window.WindowState(), TWindowState::wsNormal);
}

}  // namespace
}  // namespace kel
