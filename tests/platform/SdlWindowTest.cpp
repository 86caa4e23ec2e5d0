#include "platform/SdlWindow.h"

#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/SdlClipboard.h"

namespace kel {
namespace {

using K = TWindowEventKind;

// Keeps every shared object loaded so far in memory for good.  The GL
// driver that a renderer pulls in keeps its allocations in its own data;
// once SDL unloads it they would look leaked to the leak checker.
void PinLoadedLibraries() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        if (info->dlpi_name && info->dlpi_name[0]) dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
}

// A hidden window on a display-less SDL driver; skipped where SDL has none.
class SdlWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    for (const char* driver : {"offscreen", "dummy"}) {
      setenv("SDL_VIDEODRIVER", driver, 1);
      if (W.Create(u"KELBRIGHT テスト", 320, 240, true, &error)) break;
    }
    if (!W.Handle()) GTEST_SKIP() << "no headless SDL video driver: " << error;
    PinLoadedLibraries();
    Drain();
  }

  std::vector<TWindowEvent> Drain() {
    std::vector<TWindowEvent> events;
    TWindowEvent e;
    while (W.PollEvent(e)) events.push_back(e);
    return events;
  }

  void PushKey(bool down, SDL_Keycode key, SDL_Scancode scancode) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = SDL_GetWindowID(W.Handle());
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = scancode;
    SDL_PushEvent(&e);
  }

  void PushWindowEvent(SDL_WindowEventID id, int data1 = 0, int data2 = 0, bool otherWindow = false) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(W.Handle()) + (otherWindow ? 100 : 0);
    e.window.event = Uint8(id);
    e.window.data1 = data1;
    e.window.data2 = data2;
    SDL_PushEvent(&e);
  }

  SdlWindow W;
};

TEST_F(SdlWindowTest, FillBlackLeavesTheWindowFreeForARenderer) {
  // Painting black before the display device exists must not claim the
  // window (a window surface would make SDL_CreateRenderer fail).
  W.FillBlack();
  SDL_Renderer* renderer = SDL_CreateRenderer(W.Handle(), -1, 0);
  ASSERT_NE(renderer, nullptr) << SDL_GetError();
  PinLoadedLibraries();
  W.FillBlack();  // now through the display's renderer
  SDL_DestroyRenderer(renderer);
}

TEST_F(SdlWindowTest, FillBlackUsesTheDisplaysGlContext) {
  SDL_GLContext context = SDL_GL_CreateContext(W.Handle());
  if (!context) GTEST_SKIP() << "no OpenGL here: " << SDL_GetError();
  PinLoadedLibraries();
  W.FillBlack();
  // No renderer was put on the window, and the display's context is still
  // the current one.
  EXPECT_EQ(SDL_GetRenderer(W.Handle()), nullptr);
  EXPECT_EQ(SDL_GL_GetCurrentContext(), context);
  SDL_GL_DeleteContext(context);
}

TEST_F(SdlWindowTest, KeysBecomeVirtualKeysWithHeldState) {
  PushKey(true, SDLK_LCTRL, SDL_SCANCODE_LCTRL);
  PushKey(true, SDLK_c, SDL_SCANCODE_C);
  auto events = Drain();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].Kind, K::weKeyDown);
  EXPECT_EQ(events[0].Key, 0x11);
  EXPECT_EQ(events[1].Key, 'C');
  EXPECT_TRUE(W.IsKeyDown(0x11));
  EXPECT_TRUE(W.IsKeyDown(0xA2));
  EXPECT_FALSE(W.IsKeyDown(0xA3));
  EXPECT_TRUE(W.IsKeyDown('C'));

  // Return and Keypad Enter share a number; releasing one keeps it held.
  PushKey(true, SDLK_RETURN, SDL_SCANCODE_RETURN);
  PushKey(true, SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER);
  PushKey(false, SDLK_RETURN, SDL_SCANCODE_RETURN);
  Drain();
  EXPECT_TRUE(W.IsKeyDown(0x0D));
  PushKey(false, SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER);
  PushKey(false, SDLK_LCTRL, SDL_SCANCODE_LCTRL);
  events = Drain();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].Kind, K::weKeyUp);
  EXPECT_EQ(events[1].Key, 0x11);
  EXPECT_FALSE(W.IsKeyDown(0x0D));
  EXPECT_FALSE(W.IsKeyDown(0x11));

  // Keys with no Windows number produce nothing.
  PushKey(true, SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN);
  EXPECT_TRUE(Drain().empty());
}

TEST_F(SdlWindowTest, TextMouseAndWheel) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = SDL_GetWindowID(W.Handle());
  std::strcpy(e.text.text, "日本");
  SDL_PushEvent(&e);

  e = SDL_Event{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.windowID = SDL_GetWindowID(W.Handle());
  e.button.button = SDL_BUTTON_RIGHT;
  e.button.x = 10;
  e.button.y = 20;
  SDL_PushEvent(&e);
  e.button.button = SDL_BUTTON_X1;  // no Windows counterpart here
  SDL_PushEvent(&e);

  e = SDL_Event{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = SDL_GetWindowID(W.Handle());
  e.wheel.y = -2;
  e.wheel.preciseY = -2.0f;
  SDL_PushEvent(&e);
  e.wheel.y = 1;
  e.wheel.preciseY = 1.0f;
  e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  SDL_PushEvent(&e);

  const auto events = Drain();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].Kind, K::weTextInput);
  EXPECT_EQ(events[0].Text, u"日本");
  EXPECT_EQ(events[1].Kind, K::weMouseDown);
  EXPECT_EQ(events[1].Button, TMouseButton::mbRight);
  EXPECT_EQ(events[1].X, 10);
  EXPECT_EQ(events[1].Y, 20);
  EXPECT_EQ(events[2].Kind, K::weMouseWheel);
  EXPECT_EQ(events[2].Wheel, -240);
  EXPECT_EQ(events[3].Wheel, -120);
}

// Fingers arrive as fractions of the window and leave in client pixels,
// with the finger's id; a touch pad's fingers (no window) are no touches.
TEST_F(SdlWindowTest, FingersInClientCoordinates) {
  SDL_Event e{};
  e.tfinger.windowID = SDL_GetWindowID(W.Handle());
  e.tfinger.fingerId = 7;
  e.type = SDL_FINGERDOWN;
  e.tfinger.x = 0.5f;
  e.tfinger.y = 0.25f;
  SDL_PushEvent(&e);
  e.type = SDL_FINGERMOTION;
  e.tfinger.x = 1.0f;
  e.tfinger.y = 1.5f;  // beyond the edge: held at the edge
  SDL_PushEvent(&e);
  e.type = SDL_FINGERUP;
  e.tfinger.x = 0.0f;
  e.tfinger.y = 0.0f;
  SDL_PushEvent(&e);
  e.tfinger.windowID = 0;
  SDL_PushEvent(&e);

  const auto events = Drain();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].Kind, K::weFingerDown);
  EXPECT_EQ(events[0].X, 160);
  EXPECT_EQ(events[0].Y, 60);
  EXPECT_EQ(events[0].Key, 7);
  EXPECT_EQ(events[1].Kind, K::weFingerMove);
  EXPECT_EQ(events[1].X, 320);
  EXPECT_EQ(events[1].Y, 240);
  EXPECT_EQ(events[2].Kind, K::weFingerUp);
  EXPECT_EQ(events[2].X, 0);
}

TEST_F(SdlWindowTest, WindowEvents) {
  PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
  PushWindowEvent(SDL_WINDOWEVENT_CLOSE, 0, 0, true);  // not our window
  PushWindowEvent(SDL_WINDOWEVENT_RESTORED);           // un-maximise: no restore
  PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
  PushWindowEvent(SDL_WINDOWEVENT_RESTORED);
  PushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  PushWindowEvent(SDL_WINDOWEVENT_EXPOSED);
  const auto events = Drain();
  std::vector<K> kinds;
  for (const auto& e : events) kinds.push_back(e.Kind);
  EXPECT_EQ(kinds, (std::vector<K>{K::weCloseRequest, K::weMinimize, K::weRestore, K::weResize, K::weDeactivate,
                                   K::wePaint}));
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[3].Width, 800);
  EXPECT_EQ(events[3].Height, 600);
}

TEST_F(SdlWindowTest, ScreenAndCaption) {
  // Drivers without a real display report a usable screen all the same.
  const TRect screen = W.ScreenRect(), work = W.WorkArea();
  EXPECT_GT(screen.Width, 0);
  EXPECT_GT(screen.Height, 0);
  EXPECT_GT(work.Width, 0);
  EXPECT_LE(work.Width, screen.Width);
  W.SetCaption(u"日本 60fps");
  EXPECT_EQ(W.Caption(), u"日本 60fps");
  EXPECT_STREQ(SDL_GetWindowTitle(W.Handle()), "日本 60fps");

  W.Close();
  W.Close();  // harmless
  TWindowEvent e;
  EXPECT_FALSE(W.PollEvent(e));
  EXPECT_FALSE(W.IsVisible());
}

TEST_F(SdlWindowTest, ClipboardCarriesUtf16) {
  SdlClipboard clipboard;
  if (!clipboard.SetText(u"[script error] 日本語")) GTEST_SKIP() << "no clipboard: " << SDL_GetError();
  EXPECT_EQ(clipboard.GetText(), u"[script error] 日本語");
}

}  // namespace
}  // namespace kel
