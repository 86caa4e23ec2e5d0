/*
 * Tests TDirectXPack, which picks and creates the display device, switches between a window and
 * full screen, places the game picture in the client area and converts points between the window
 * and the picture. The fixture wires in a headless window, message box, manual clock and settings,
 * a message lookup that wraps each key in angle brackets, and a device factory that records each
 * requested blt mode and builds a FakeDisplayDevice. The fake devices write their calls into
 * World.Log, and the tests read that log, the window state and the settings to see what the pack
 * did.
 */
#include "display/DirectXPack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "FakeDisplayDevice.h"
#include "archive/TextUtil.h"
#include "display/KelDisplayDeviceWin32.h"
#include "platform/Clock.h"
#include "platform/HeadlessMessageBox.h"
#include "platform/HeadlessWindow.h"
#include "shell/SystemData.h"

namespace kel {
namespace {

using test::FakeDeviceWorld;
using test::FakeDisplayDevice;
using test::FakeDisplayMode;
using Box = HeadlessMessageBox::TKind;

// The constructor fixes an 800x600 game and a sizeable window before any pack exists, so each test
// starts from the same state.
class DirectXPackTest : public ::testing::Test {
 protected:
  DirectXPackTest() {
    Settings.GameTitle = u"Game";
    Settings.ScreenWidth = 800;
    Settings.ScreenHeight = 600;
    Window.SetSizeable(true);
  }

  // Create, then the device (as the main window does at start-up).
  TDirectXPack& Make(bool initialize = true) {
    // The tests change Settings after Make and expect the pack to see each change on its next
    // call.
    Pack = std::make_unique<TDirectXPack>(
        TPlatform{&Clock, &Window, &Boxes, nullptr}, Settings,
        [](std::string_view key) { return u"<" + Utf8ToUtf16(key) + u">"; },
        [this](TDisplayBltMode m, IWindow&) -> std::unique_ptr<TKelDisplayDeviceBase> {
          // Every request is recorded, including those that return no device because NoDevice is
          // set.
          Made.push_back(m);
          if (NoDevice) return nullptr;
          return std::make_unique<FakeDisplayDevice>(World, m);
        });
    // The counters show how many display changes began and ended.
    Pack->FOnChangeBegin = [this] { ++Begins; };
    Pack->FOnChangeEnd = [this] { ++Ends; };
    // Make(false) leaves the pack without a device, for placement tests and for checking a failed
    // Initialize.
    if (initialize) {
      EXPECT_TRUE(Pack->Initialize());
    }
    return *Pack;
  }

  // Logged needs an exact line anywhere in the log; LastLogged gives the newest line with the
  // prefix, or an empty string if there is none.
  bool Logged(const std::string& line) const {
    return std::find(World.Log.begin(), World.Log.end(), line) != World.Log.end();
  }
  std::string LastLogged(const std::string& prefix) const {
    for (auto it = World.Log.rbegin(); it != World.Log.rend(); ++it)
      if (it->starts_with(prefix)) return *it;
    return "";
  }
  void ExpectArea(int x1, int y1, int x2, int y2, const char* what) const {
    EXPECT_EQ(Pack->AreaX1(), x1) << what;
    EXPECT_EQ(Pack->AreaY1(), y1) << what;
    EXPECT_EQ(Pack->AreaX2(), x2) << what;
    EXPECT_EQ(Pack->AreaY2(), y2) << what;
  }
  // Reads the headless window's current client size.
  TDisplaySize Client() const {
    int w = 0, h = 0;
    Window.GetClientSize(w, h);
    return {w, h};
  }

  // Pack is declared last, so it is destroyed first, while World still exists to count the release
  // of its device.
  HeadlessWindow Window{800, 600};
  HeadlessMessageBox Boxes;
  ManualClock Clock;
  TSystemData Settings;
  FakeDeviceWorld World;
  std::vector<TDisplayBltMode> Made;
  bool NoDevice = false;
  int Begins = 0, Ends = 0;
  std::unique_ptr<TDirectXPack> Pack;
};

// ---- picture placement --------------------------------------------------------

TEST_F(DirectXPackTest, PictureIsCentredAndStretchedKeepingItsAspect) {
  // W and H are the game size, cw and ch the client size, and the rest the expected area corners
  // and scale.
  struct Case {
    const char* Name;
    int32_t W, H, cw, ch;
    bool Stretch;
    int32_t x1, y1, x2, y2;
    float WSize, HSize;
  };
  // Worked case: 640x480 in 1280x720 stretched gives the scale min(1280/640, 720/480) = 1.5, so
  // the picture is 960x720 at x = (1280 - 960) / 2 = 160. Without stretching, a 400x400 client
  // centres the 800x600 picture at -200, -100.
  const Case cases[] = {
      {"wider client", 800, 600, 1000, 600, true, 100, 0, 900, 600, 1, 1},
      {"wider client, no stretch", 800, 600, 1000, 600, false, 100, 0, 900, 600, 1, 1},
      {"twice the size", 800, 600, 1600, 1200, true, 0, 0, 1600, 1200, 2, 2},
      {"twice the size, no stretch", 800, 600, 1600, 1200, false, 400, 300, 1200, 900, 1, 1},
      {"one and a half, bars left and right", 640, 480, 1280, 720, true, 160, 0, 1120, 720, 1.5f, 1.5f},
      {"shrunk into a tall client", 800, 600, 400, 600, true, 0, 150, 400, 450, 0.5f, 0.5f},
      {"client smaller, no stretch", 800, 600, 400, 400, false, -200, -100, 600, 500, 1, 1},
      {"rounding to whole pixels", 3, 3, 10, 10, true, 0, 0, 10, 10, 10.0f / 3, 10.0f / 3},
  };
  // Placement needs no device, so the pack is made without Initialize.
  Make(false);
  for (const Case& c : cases) {
    Settings.ScreenWidth = c.W;
    Settings.ScreenHeight = c.H;
    Window.SetClientSize(c.cw, c.ch);
    // SetScreenArea reads the game size and the client size afresh on each call.
    Pack->SetScreenArea(c.Stretch);
    ExpectArea(c.x1, c.y1, c.x2, c.y2, c.Name);
    EXPECT_EQ(Pack->AX(), c.x1) << c.Name;
    EXPECT_EQ(Pack->AY(), c.y1) << c.Name;
    EXPECT_FLOAT_EQ(Pack->WSize(), c.WSize) << c.Name;
    EXPECT_FLOAT_EQ(Pack->HSize(), c.HSize) << c.Name;
    EXPECT_EQ(Pack->SrcWidth(), c.W) << c.Name;
    EXPECT_EQ(Pack->AreaWidth(), c.x2 - c.x1) << c.Name;
  }
}

TEST_F(DirectXPackTest, PointsConvertBetweenWindowAndPicture) {
  Make(false);
  Window.SetClientSize(1000, 600);
  Pack->SetScreenArea(true);  // (100, 0)-(900, 600), scale 1
  struct ToSrc {
    int32_t x, y;
    bool SizeRound;
    int32_t px, py;
    bool Rounded;
  };
  // With SizeRound, points outside the picture are clamped into 0..799 and 0..599 and reported as
  // rounded; without it they stay unclamped, even at INT32_MIN and INT32_MAX.
  const ToSrc toSrc[] = {
      {100, 0, true, 0, 0, false},
      {899, 599, true, 799, 599, false},
      {500, 300, false, 400, 300, false},
      {50, 300, true, 0, 300, true},  // left of the picture
      {50, 300, false, -49, 300, false},
      {950, 700, true, 799, 599, true},
      {INT32_MIN, INT32_MAX, true, 0, 599, true},
      {INT32_MIN, INT32_MAX, false, INT32_MIN, INT32_MAX, false},
  };
  for (const ToSrc& c : toSrc) {
    // rounded starts as the opposite of the expected value, which proves the call sets it.
    bool rounded = !c.Rounded;
    EXPECT_EQ(Pack->GetScreenToSrcPos(c.x, c.y, c.SizeRound, rounded), (TDisplayPoint{c.px, c.py}))
        << c.x << "," << c.y;
    EXPECT_EQ(rounded, c.Rounded) << c.x << "," << c.y;
  }
  EXPECT_EQ(Pack->GetSrcToScreenPos(0, 0, false), (TDisplayPoint{100, 0}));
  EXPECT_EQ(Pack->GetSrcToScreenPos(799, 599, true), (TDisplayPoint{899, 599}));
  // With SizeRound the picture point is clamped first: (-10, 700) becomes (0, 599), which maps to
  // (100, 599).
  EXPECT_EQ(Pack->GetSrcToScreenPos(-10, 700, true), (TDisplayPoint{100, 599}));
  EXPECT_EQ(Pack->GetSrcToScreenPos(-10, 700, false), (TDisplayPoint{90, 700}));

  // Scaled by 1.5: window pixels round to the nearest picture pixel.
  Settings.ScreenWidth = 640;
  Settings.ScreenHeight = 480;
  Window.SetClientSize(1280, 720);
  Pack->SetScreenArea(true);  // (160, 0)-(1120, 720)
  bool rounded = false;
  // (163 - 160) / 1.5 = 2 and 2 / 1.5 ≈ 1.33 give (2, 1); back again, 2 * 1.5 + 160 = 163 and 1 *
  // 1.5 = 1.5, which rounds to 2.
  EXPECT_EQ(Pack->GetScreenToSrcPos(163, 2, true, rounded), (TDisplayPoint{2, 1}));
  EXPECT_EQ(Pack->GetSrcToScreenPos(2, 1, true), (TDisplayPoint{163, 2}));
}

TEST_F(DirectXPackTest, EmptyClientOrGameGivesAnEmptyAreaAndFinitePoints) {
  Make(false);
  // A minimised window: nothing to scale into.
  Window.SetClientSize(0, 0);
  Pack->SetScreenArea(true);
  ExpectArea(0, 0, 0, 0, "empty client");
  bool rounded = false;
  TDisplayPoint p = Pack->GetScreenToSrcPos(5, 7, false, rounded);
  EXPECT_EQ(p, (TDisplayPoint{5, 7}));  // scale taken as 1
  p = Pack->GetScreenToSrcPos(-5, 9000, true, rounded);
  EXPECT_EQ(p, (TDisplayPoint{0, 599}));
  EXPECT_TRUE(rounded);
  EXPECT_EQ(Pack->GetSrcToScreenPos(400, 300, true), (TDisplayPoint{0, 0}));
  // A window resized to nothing but width.
  Window.SetClientSize(1000, 0);
  Pack->SetScreenArea(true);
  ExpectArea(500, 0, 500, 0, "no height");

  // A game without size has no picture to place.
  Window.SetClientSize(1000, 600);
  // With no game width the area is the client centre (500, 300) and the scale stays 1.
  Settings.ScreenWidth = 0;
  Pack->SetScreenArea(true);
  ExpectArea(500, 300, 500, 300, "no game width");
  EXPECT_FLOAT_EQ(Pack->WSize(), 1);
  p = Pack->GetScreenToSrcPos(600, 300, true, rounded);
  EXPECT_EQ(p.X, 0);
  EXPECT_TRUE(rounded);
}

TEST_F(DirectXPackTest, GameSizeOutOfRangeBecomes800x600BeforeTheDeviceIsMade) {
  // Sizes of 0 and -1, and of 5000 and 4097, are reset to 800x600 in Settings before the device is
  // initialised; afterwards 4096x1 is accepted as the window's client size.
  const std::pair<int32_t, int32_t> cases[] = {{0, 600}, {5000, 600}, {800, -1}, {800, 4097}};
  for (auto [w, h] : cases) {
    Settings.ScreenWidth = w;
    Settings.ScreenHeight = h;
    World.Log.clear();
    Make();
    EXPECT_TRUE(Logged("Initialize 800x600")) << w << "x" << h;
    EXPECT_EQ(Settings.ScreenWidth, 800);
    EXPECT_EQ(Settings.ScreenHeight, 600);
  }
  Settings.ScreenWidth = 4096;
  Settings.ScreenHeight = 1;
  Pack->SetDisplayMode(false);
  EXPECT_EQ(Client(), (TDisplaySize{4096, 1}));
}

// ---- device choice ------------------------------------------------------------

TEST_F(DirectXPackTest, BitBltModeChoosesTheDevice) {
  // BitBltMode 3 gives Lanczos, 4 gives BitBlt, and 0 or any other value, such as 7 or -2, gives
  // linear.
  const std::pair<int32_t, TDisplayBltMode> cases[] = {
      {0, dbD3D9Linear}, {3, dbD3D9Lanczos}, {4, dbBitBlt}, {7, dbD3D9Linear}, {-2, dbD3D9Linear}};
  for (auto [setting, mode] : cases) {
    Settings.BitBltMode = setting;
    Made.clear();
    Make();
    ASSERT_EQ(Made.size(), 1u) << setting;
    EXPECT_EQ(Made[0], mode) << setting;
    EXPECT_EQ(Pack->Device()->FBltMode, mode);
    EXPECT_TRUE(Pack->DisplayStandby);
  }
}

TEST_F(DirectXPackTest, DefaultDevicesPresentInSoftwareForEveryMode) {
  for (TDisplayBltMode m : {dbD3D9Linear, dbD3D9Lanczos, dbBitBlt}) {
    // DefaultDevice returns a TKelDisplayDeviceWin32 for every blt mode.
    auto d = TDirectXPack::DefaultDevice(m, Window);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(dynamic_cast<TKelDisplayDeviceWin32*>(d.get()), nullptr) << int(m);
  }
}

TEST_F(DirectXPackTest, VSyncComesFromTheManagerThenFromTheSettings) {
  // FVSync set on the pack before Initialize makes the device start with vsync, while the device's
  // own FVSyncMode follows the VSyncMode setting of 0.
  Settings.VSyncMode = 0;
  Pack.reset();
  Make(false);
  Pack->FVSync = true;
  ASSERT_TRUE(Pack->Initialize());
  EXPECT_TRUE(Logged("Initialize 800x600 vsync"));
  EXPECT_FALSE(Pack->Device()->FVSyncMode);
}

TEST_F(DirectXPackTest, DeviceIsKeptWhileItCanPresentTheMode) {
  Make();
  TKelDisplayDeviceBase* first = Pack->Device();
  // With the blt mode unchanged and no display change asked for, the device is kept and nothing is
  // re-applied.
  EXPECT_TRUE(Pack->SetBltMode(false));
  EXPECT_EQ(Pack->Device(), first);
  EXPECT_EQ(Made.size(), 1u);
  EXPECT_FALSE(Logged("WindowMode 800x600 border 2")) << "no display change asked for";

  // A new mode makes a new device, uninitialises the old one, leaves one device alive, and with
  // true re-applies the window mode.
  Settings.BitBltMode = 4;
  EXPECT_TRUE(Pack->SetBltMode(true));
  EXPECT_EQ(Made.back(), dbBitBlt);
  EXPECT_TRUE(Logged("UnInitialize"));
  EXPECT_EQ(World.Alive, 1);
  EXPECT_EQ(LastLogged("WindowMode"), "WindowMode 800x600 border 2") << "and the display mode follows";

  World.Log.clear();
  // ResetDisplayDevice always builds a fresh device, uninitialising the old one first.
  EXPECT_TRUE(Pack->ResetDisplayDevice());
  EXPECT_EQ(Made.size(), 3u);
  EXPECT_EQ(World.Log.front(), "UnInitialize");
  EXPECT_EQ(World.Alive, 1);
  EXPECT_TRUE(Pack->DisplayStandby);
  // Destroying the pack releases its device.
  Pack.reset();
  EXPECT_EQ(World.Alive, 0);
}

TEST_F(DirectXPackTest, DeviceThatCannotBeMadeEndsTheProgram) {
  struct Case {
    int32_t BitBltMode;
    bool NoDevice;
    const char16_t* Text;
  };
  // The third case has the factory return no device, and an out-of-range mode of 9 still reports
  // the D3D message.
  const Case cases[] = {{0, false, u"Error:DisplayDeviceD3D.Initialize"},
                        {4, false, u"Error:DisplayDeviceWin32.Initialize"},
                        {9, true, u"Error:DisplayDeviceD3D.Initialize"}};
  for (const Case& c : cases) {
    Settings.BitBltMode = c.BitBltMode;
    NoDevice = c.NoDevice;
    World.InitializeOk = false;
    Make(false);
    EXPECT_FALSE(Pack->Initialize());
    EXPECT_TRUE(Pack->TerminateRequested());
    EXPECT_FALSE(Pack->DisplayStandby);
    ASSERT_FALSE(Boxes.Shown.empty());
    EXPECT_EQ(Boxes.Shown.back().Kind, Box::mkError);
    EXPECT_EQ(Boxes.Shown.back().Text, c.Text);
    // Nothing else runs on without a device.
    EXPECT_TRUE(Pack->SetDisplayMode(false));
    Pack->Flip(true);
    Pack->ChangeScreenMode();
    EXPECT_EQ(World.Alive, 0);
  }
}

// ---- window and full screen ---------------------------------------------------------

TEST_F(DirectXPackTest, WindowModeSetsTheGameSizeAndRecordsTheSettings) {
  // StayOnTop is applied to the window, and the aspect settings are only read back through the
  // pack.
  Settings.StayOnTop = 1;
  Settings.AspectWidth = 1600;
  Settings.ManualAspectMode = 2;
  Make();
  Window.SetClientSize(300, 200);
  bool lockedDuringChange = false;
  // This hook checks that, while the change runs, the lock is held and the pack is not on standby.
  Pack->FOnChangeBegin = [&] {
    ++Begins;
    lockedDuringChange = Pack->ScreenChangeLock() && !Pack->DisplayStandby;
  };
  EXPECT_TRUE(Pack->SetDisplayMode(false));
  EXPECT_TRUE(lockedDuringChange);
  EXPECT_FALSE(Pack->ScreenChangeLock());
  EXPECT_EQ(Begins, 1);
  EXPECT_EQ(Ends, 1);
  EXPECT_TRUE(Pack->ScreenChangeFlag);
  EXPECT_TRUE(Pack->DisplayStandby);
  // The window client goes back to the 800x600 game size from 300x200.
  EXPECT_EQ(Client(), (TDisplaySize{800, 600}));
  EXPECT_EQ(Window.BorderStyle(), TBorderStyle::bsSizeable);
  EXPECT_TRUE(Window.StayOnTop());
  EXPECT_EQ(LastLogged("WindowMode"), "WindowMode 800x600 border 2");
  // CleanBuffer is the last device call of a change.
  EXPECT_EQ(World.Log.back(), "CleanBuffer");
  ExpectArea(0, 0, 800, 600, "window");
  EXPECT_EQ(Pack->DisplayWidth(), 800);
  EXPECT_EQ(Pack->AspectWidth(), 1600);
  EXPECT_EQ(Pack->ManualAspectMode(), 2);
  EXPECT_EQ(Pack->FullScreen(), 0);
  EXPECT_TRUE(Boxes.Shown.empty());
}

TEST_F(DirectXPackTest, BorderlessFullScreenTogglesBackToTheSameWindow) {
  // Borderless full screen maximises the window: 1080 / 600 = 1.8, so the picture is 1440 wide at
  // x = (1920 - 1440) / 2 = 240.
  Settings.FullScreenDispMode = 1;
  Make();
  Pack->SetDisplayMode(false);
  Window.SetClientSize(1000, 600);  // the player made the window wider
  Pack->ClientResized();
  ExpectArea(100, 0, 900, 600, "before");

  Pack->ChangeScreenMode();
  EXPECT_EQ(Settings.FullScreen, 1);
  EXPECT_EQ(Pack->FullScreen(), 1);
  EXPECT_EQ(Window.BorderStyle(), TBorderStyle::bsNone);
  EXPECT_EQ(Window.WindowState(), TWindowState::wsMaximized);
  EXPECT_TRUE(Window.StayOnTop());
  EXPECT_EQ(Client(), (TDisplaySize{1920, 1080}));
  ExpectArea(240, 0, 1680, 1080, "full screen");
  EXPECT_FLOAT_EQ(Pack->WSize(), 1.8f);

  // Leaving full screen restores the 1000x600 client the player chose, not the game size.
  Pack->ChangeScreenMode();
  EXPECT_EQ(Settings.FullScreen, 0);
  EXPECT_EQ(Window.BorderStyle(), TBorderStyle::bsSizeable) << "the frame comes back";
  EXPECT_EQ(Window.WindowState(), TWindowState::wsNormal);
  EXPECT_FALSE(Window.StayOnTop());
  EXPECT_EQ(Client(), (TDisplaySize{1000, 600}));
  ExpectArea(100, 0, 900, 600, "after");
  // Three changes: the first SetDisplayMode and two toggles.
  EXPECT_EQ(Begins, 3);
  EXPECT_EQ(Ends, 3);
  EXPECT_TRUE(Boxes.Shown.empty());
}

TEST_F(DirectXPackTest, ExclusiveFullScreenTogglesBackToTheSameWindow) {
  // Without FullScreenDispMode 1 the toggle goes to exclusive full screen; ManualAspectMode 2
  // takes the smallest mode that holds the game, here 800x600.
  World.Modes = {{800, 600, 32}, {1280, 720, 32}, {1920, 1080, 32}};
  Settings.ManualAspectMode = 2;
  Make();
  Pack->SetDisplayMode(false);
  ExpectArea(0, 0, 800, 600, "before");

  Pack->ChangeScreenMode();
  EXPECT_EQ(LastLogged("FullscreenMode"), "FullscreenMode 800x600x32");
  EXPECT_TRUE(Pack->Device()->isFullScreen());
  EXPECT_EQ(Pack->FullScreen(), 1);

  Pack->ChangeScreenMode();
  EXPECT_FALSE(Pack->Device()->isFullScreen());
  EXPECT_EQ(LastLogged("WindowMode"), "WindowMode 800x600 border 2");
  EXPECT_EQ(Client(), (TDisplaySize{800, 600}));
  EXPECT_EQ(Window.BorderStyle(), TBorderStyle::bsSizeable);
  ExpectArea(0, 0, 800, 600, "after");
  EXPECT_TRUE(Boxes.Shown.empty());
}

TEST_F(DirectXPackTest, FullScreenTargetSizeAndDepth) {
  using ModeList = std::vector<FakeDisplayMode>;
  const ModeList monitor = {{800, 600, 32}, {1280, 720, 32}, {1920, 1080, 32}};
  const ModeList tallOrSquare = {{1000, 2000, 32}, {1500, 1400, 32}};
  // Manual is ManualAspectMode and NoChange is NoChangeSizeFullScreenMode; Mode and Warning are
  // exclusive outcomes.
  struct Case {
    const char* Name;
    int32_t Manual, NoChange;
    TDisplaySize Desktop, Game;
    ModeList Modes;
    const char* Mode;     // the full-screen mode entered, or
    const char* Warning;  // the message shown before falling back to the window
    bool FullscreenOk = true;
  };
  // Mode 2 compares areas: 1000x2000 is 2,000,000 and 1500x1400 is 2,100,000, so the first wins.
  // Depth falls from 32 to 24 to 16, and 8 bits is refused.
  const Case cases[] = {
      {"desktop aspect", 0, 0, {1920, 1080}, {800, 600}, monitor, "1280x720x32", nullptr},
      {"smallest area", 2, 0, {1920, 1080}, {900, 900}, tallOrSquare, "1000x2000x32", nullptr},
      {"best desktop fill", 3, 0, {1920, 1080}, {900, 900}, tallOrSquare, "1500x1400x32", nullptr},
      {"configured aspect only", 1, 0, {1024, 768}, {800, 600}, monitor, "1280x720x32", nullptr},
      {"desktop aspect missing: configured aspect", 0, 0, {1920, 1200}, {800, 600}, monitor, "1280x720x32", nullptr},
      {"no mode large enough", 2, 0, {1920, 1080}, {2000, 1200}, monitor, nullptr, "<directx_fullscreenerror>"},
      {"24 bits when 32 are missing", 2, 0, {1920, 1080}, {800, 600}, {{800, 600, 16}, {800, 600, 24}}, "800x600x24",
       nullptr},
      {"16 bits as the last choice", 2, 0, {1920, 1080}, {800, 600}, {{800, 600, 16}}, "800x600x16", nullptr},
      {"no usable depth", 2, 0, {1920, 1080}, {800, 600}, {{800, 600, 8}}, nullptr, "<directx_fullscreenerror>"},
      {"mode refused", 2, 0, {1920, 1080}, {800, 600}, monitor, nullptr, "<directx_fullscreenerror>", false},
      {"desktop size kept", 2, 1, {1920, 1080}, {800, 600}, monitor, "1920x1080x32", nullptr},
      {"desktop size kept but too small", 2, 1, {1024, 768}, {1280, 720}, monitor, nullptr,
       "<directx_fullscreensmallsizeerror>"},
  };
  for (const Case& c : cases) {
    // Each case rebuilds the world and the pack, because the desktop size is read when the pack is
    // made.
    World = FakeDeviceWorld{};
    World.Modes = c.Modes;
    World.FullscreenOk = c.FullscreenOk;
    Boxes.Shown.clear();
    Window.SetScreen({0, 0, c.Desktop.Width, c.Desktop.Height}, {0, 0, c.Desktop.Width, c.Desktop.Height});
    Settings.ManualAspectMode = c.Manual;
    Settings.NoChangeSizeFullScreenMode = c.NoChange;
    Settings.ScreenWidth = c.Game.Width;
    Settings.ScreenHeight = c.Game.Height;
    Settings.FullScreen = 0;
    Pack.reset();
    Make();
    Pack->ChangeScreenMode();
    if (c.Mode) {
      EXPECT_EQ(LastLogged("FullscreenMode"), std::string("FullscreenMode ") + c.Mode) << c.Name;
      EXPECT_EQ(Settings.FullScreen, 1) << c.Name;
      EXPECT_TRUE(Boxes.Shown.empty()) << c.Name;
    } else {
      // On failure, FullScreen is written back as 0 and the window takes the game size, with one
      // box titled after the game.
      EXPECT_EQ(Settings.FullScreen, 0) << c.Name << ": written back";
      EXPECT_EQ(Pack->FullScreen(), 0) << c.Name;
      EXPECT_EQ(LastLogged("WindowMode"), "WindowMode " + std::to_string(c.Game.Width) + "x" +
                                              std::to_string(c.Game.Height) + " border 2")
          << c.Name;
      ASSERT_EQ(Boxes.Shown.size(), 1u) << c.Name;
      EXPECT_EQ(Boxes.Shown[0].Text, Utf8ToUtf16(c.Warning)) << c.Name;
      EXPECT_EQ(Boxes.Shown[0].Title, u"Game");
    }
  }
}

TEST_F(DirectXPackTest, DesktopSmallerThanTheGameWarnsAndStaysInTheWindow) {
  // The desktop is taken once, when the manager is made.
  Window.SetScreen({0, 0, 1024, 768}, {0, 0, 1024, 740});
  Settings.ScreenWidth = 1280;
  Settings.ScreenHeight = 720;
  Settings.FullScreenDispMode = 1;
  Settings.FullScreen = 1;
  Make();
  Window.SetScreen({0, 0, 3840, 2160}, {0, 0, 3840, 2160});
  Pack->SetDisplayMode(false);
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_EQ(Boxes.Shown[0].Kind, Box::mkInfo);
  EXPECT_EQ(Boxes.Shown[0].Text, u"<directx_fullscreensmallsizeerror>");
  EXPECT_EQ(Settings.FullScreen, 0);
  EXPECT_EQ(Window.WindowState(), TWindowState::wsNormal);
  EXPECT_EQ(Window.BorderStyle(), TBorderStyle::bsSizeable);
  EXPECT_FALSE(Window.StayOnTop());
  EXPECT_EQ(Begins, 1);
  EXPECT_EQ(Ends, 1);
}

TEST_F(DirectXPackTest, ForceResetReturnsTheDeviceToTheWindow) {
  Settings.FullScreenDispMode = 1;
  Make();
  Pack->SetDisplayMode(false);
  // The device is already in the window, so a plain SetDisplayMode logs no WindowMode; forcing it
  // does, and in borderless full screen the forced mode logs border 0.
  EXPECT_FALSE(Logged("WindowMode 800x600 border 2")) << "nothing to return from";
  Pack->SetDisplayMode(true);
  EXPECT_TRUE(Logged("WindowMode 800x600 border 2"));
  Settings.FullScreen = 1;
  Pack->SetDisplayMode(true);
  EXPECT_EQ(LastLogged("WindowMode"), "WindowMode 800x600 border 0");
}

TEST_F(DirectXPackTest, ChangesAskedForDuringAChangeAreIgnored) {
  Make();
  // These hooks call ChangeScreenMode, SetDisplayMode and ClientResized from inside a change; all
  // of them must be ignored.
  Pack->FOnChangeBegin = [this] {
    ++Begins;
    Pack->ChangeScreenMode();
    Pack->SetDisplayMode(true);
  };
  Pack->FOnChangeEnd = [this] {
    ++Ends;
    Window.SetClientSize(100, 100);
    Pack->ClientResized();
  };
  Pack->SetDisplayMode(false);
  EXPECT_EQ(Begins, 1);
  EXPECT_EQ(Ends, 1);
  EXPECT_EQ(Settings.FullScreen, 0);
  ExpectArea(0, 0, 800, 600, "placed by the change, not by the resize inside it");
}

// ---- presenting and resizing --------------------------------------------------------

TEST_F(DirectXPackTest, FlipShowsThePictureInItsArea) {
  Make(false);
  // Flip before Initialize has no device and logs nothing.
  Pack->Flip(true);
  EXPECT_TRUE(World.Log.empty()) << "no device yet";
  ASSERT_TRUE(Pack->Initialize());
  Pack->SetDisplayMode(false);
  Window.SetClientSize(1000, 600);
  Pack->ClientResized();
  Pack->Flip(true);
  // Flip passes the placed area and the whole 800x600 source; the true argument appears as "black"
  // in the fake log.
  EXPECT_EQ(World.Log.back(), "Flip 100,0,900,600 from 0,0,800,600 black");
  Pack->Flip(false);
  EXPECT_EQ(World.Log.back(), "Flip 100,0,900,600 from 0,0,800,600");
  Pack->CleanBuffer();
  EXPECT_EQ(World.Log.back(), "CleanBuffer");
}

TEST_F(DirectXPackTest, ResizeStretchesInAWindowAndFollowsTheModeInFullScreen) {
  World.Modes = {{1280, 720, 32}};
  Settings.ManualAspectMode = 2;
  Make();
  Pack->SetDisplayMode(false);
  Window.SetClientSize(1600, 1200);
  Pack->ClientResized();
  ExpectArea(0, 0, 1600, 1200, "window: stretched");

  // The exclusive 1280x720 mode keeps the picture unscaled: 800x600 centred at (240, 60). With
  // AspectStretchBlt 1 the scale is 720 / 600 = 1.2, giving 960x720 at x 160.
  Pack->ChangeScreenMode();  // exclusive, AspectStretchBlt 0: not stretched
  Window.SetClientSize(1280, 720);
  Pack->ClientResized();
  ExpectArea(240, 60, 1040, 660, "exclusive full screen");
  Settings.AspectStretchBlt = 1;
  Pack->ClientResized();
  ExpectArea(160, 0, 1120, 720, "exclusive full screen, stretched");
}

}  // namespace
}  // namespace kel
