// What the display needs of the windows: showing a client-sized picture,
// border and state changes, and exclusive full screen.
#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstdlib>
#include <vector>

#include "platform/HeadlessWindow.h"
#include "platform/SdlWindow.h"

namespace kel {
namespace {

TEST(HeadlessWindowDisplayTest, MaximisingCoversTheWorkAreaOrTheScreenAndRestores) {
  HeadlessWindow w(800, 600);
  w.SetScreen({0, 0, 1920, 1080}, {0, 0, 1920, 1040});
  w.SetSizeable(true);
  EXPECT_EQ(w.BorderStyle(), TBorderStyle::bsSizeable);
  w.SetWindowState(TWindowState::wsMaximized);
  int cw = 0, ch = 0;
  w.GetClientSize(cw, ch);
  EXPECT_EQ(ch, 1040) << "a framed window keeps clear of the panels";
  // Taking the border away while maximised covers the whole screen.
  w.SetBorderStyle(TBorderStyle::bsNone);
  w.GetClientSize(cw, ch);
  EXPECT_EQ(cw, 1920);
  EXPECT_EQ(ch, 1080);
  w.SetWindowState(TWindowState::wsNormal);
  w.GetClientSize(cw, ch);
  EXPECT_EQ(cw, 800);
  EXPECT_EQ(ch, 600);
  std::vector<TWindowEventKind> kinds;
  for (TWindowEvent e; w.PollEvent(e);) kinds.push_back(e.Kind);
  EXPECT_EQ(kinds, std::vector<TWindowEventKind>(3, TWindowEventKind::weResize));
}

TEST(HeadlessWindowDisplayTest, ExclusiveFullScreenOnlyInOfferedModes) {
  HeadlessWindow w(800, 600);
  EXPECT_FALSE(w.SetExclusiveFullscreen(1280, 720, 32)) << "no modes unless given";
  w.SetDisplayModes({{1280, 720, 32, 60}, {1024, 768, 16, 60}});
  EXPECT_EQ(w.DisplayModes().size(), 2u);
  EXPECT_FALSE(w.SetExclusiveFullscreen(1280, 720, 16));
  ASSERT_TRUE(w.SetExclusiveFullscreen(1280, 720, 32));
  EXPECT_TRUE(w.IsExclusiveFullscreen());
  ASSERT_TRUE(w.SetExclusiveFullscreen(1024, 768, 16));
  int cw = 0, ch = 0;
  w.GetClientSize(cw, ch);
  EXPECT_EQ(cw, 1024);
  w.LeaveExclusiveFullscreen();
  EXPECT_FALSE(w.IsExclusiveFullscreen());
  w.GetClientSize(cw, ch);
  EXPECT_EQ(cw, 800) << "back to the window before the first switch";
  EXPECT_EQ(ch, 600);
}

TEST(HeadlessWindowDisplayTest, PresentKeepsACopyAndRefusesEmptyPictures) {
  HeadlessWindow w(2, 1);
  std::vector<uint32_t> px = {1, 2};
  EXPECT_TRUE(w.Present(px.data(), 2, 1, true));
  px[0] = 9;
  EXPECT_EQ(w.Presented(), (std::vector<uint32_t>{1, 2}));
  EXPECT_FALSE(w.Present(nullptr, 2, 1, false));
  EXPECT_FALSE(w.Present(px.data(), 0, 1, false));
  EXPECT_EQ(w.PresentCount(), 1);
}

// Keeps every shared object loaded so far in memory for good: the GL
// driver a renderer pulls in keeps its allocations in its own data, which
// would look leaked once SDL unloads it.
void PinLoadedLibraries() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        if (info->dlpi_name && info->dlpi_name[0]) dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
}

class SdlPresentTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", GetParam(), 1);
    std::string error;
    if (!W.Create(u"present", 4, 2, true, &error)) GTEST_SKIP() << GetParam() << ": " << error;
    PinLoadedLibraries();
  }
  void TearDown() override { SDL_SetHint(SDL_HINT_RENDER_DRIVER, ""); }
  SdlWindow W;
};

TEST_P(SdlPresentTest, PictureReachesTheWindowAndTheRendererCanBeReleased) {
  // The software renderer, so that the shown picture can be read back.
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  const std::vector<uint32_t> px = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0,
                                    0xFF000000, 0xFFFFFFFF, 0xFF00FF00, 0xFFFF0000};
  ASSERT_TRUE(W.Present(px.data(), 4, 2, false)) << SDL_GetError();
  SDL_Renderer* r = SDL_GetRenderer(W.Handle());
  ASSERT_NE(r, nullptr);
  std::vector<uint32_t> shown(8, 0);
  ASSERT_EQ(SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, shown.data(), 16), 0) << SDL_GetError();
  EXPECT_EQ(shown, px);
  // Again with vsync asked for and another size.
  EXPECT_TRUE(W.Present(px.data(), 2, 2, true));
  EXPECT_FALSE(W.Present(px.data(), 0, 2, false));
  W.ReleasePresentation();
  EXPECT_EQ(SDL_GetRenderer(W.Handle()), nullptr) << "free for an OpenGL device";
  EXPECT_TRUE(W.Present(px.data(), 4, 2, false)) << "made again on demand";
  W.Close();
  EXPECT_FALSE(W.Present(px.data(), 4, 2, false));
}

TEST_P(SdlPresentTest, BorderStyleDesktopAndModes) {
  EXPECT_EQ(W.BorderStyle(), TBorderStyle::bsSingle);
  W.SetBorderStyle(TBorderStyle::bsNone);
  EXPECT_EQ(W.BorderStyle(), TBorderStyle::bsNone);
  // (These drivers draw no frames, so SDL's own flags stay as they were.)
  W.SetSizeable(true);
  EXPECT_EQ(W.BorderStyle(), TBorderStyle::bsSizeable);
  W.SetWindowState(TWindowState::wsNormal);
  EXPECT_EQ(W.WindowState(), TWindowState::wsNormal);
  int dw = 0, dh = 0;
  W.GetDesktopSize(dw, dh);
  const TRect screen = W.ScreenRect();
  EXPECT_GE(dw, screen.Width);
  EXPECT_GE(dh, screen.Height);
  for (const TDisplayMode& m : W.DisplayModes()) {
    EXPECT_GT(m.Width, 0);
    EXPECT_GT(m.Height, 0);
  }
  EXPECT_FALSE(W.SetExclusiveFullscreen(12345, 7, 32)) << "no such mode";
  EXPECT_FALSE(W.IsExclusiveFullscreen());
}

INSTANTIATE_TEST_SUITE_P(Drivers, SdlPresentTest, ::testing::Values("offscreen", "dummy"));

}  // namespace
}  // namespace kel
