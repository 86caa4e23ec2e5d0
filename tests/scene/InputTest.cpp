// The input device on a fake host and a manual clock: query modes over
// key presses, quick taps between two frames, clicks against drags,
// gesture directions, modifier matching, lock-outs, swipes that coast,
// a clock past 2^28 ms, injected keys and their modifiers, touch points
// and pans, and pointer hiding.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/VirtualKeys.h"
#include "scene/Input.h"
#include "scene/TouchDevice.h"

namespace kel {
namespace {

using K = TWindowEventKind;

constexpr int32_t kA = 0x41;

// The host: a keyboard state, an activity flag, a clock and the hooks'
// records.  The client area is twice the game size when Scaled is set.
struct FakeHost {
  ManualClock Clock;
  bool Active = true;
  bool Scaled = false;
  std::set<int> Held;
  std::vector<TWindowEvent> Injected;
  std::vector<bool> CursorCalls;  // ShowCursor arguments
  std::vector<std::pair<int32_t, int32_t>> Warps;

  explicit FakeHost(uint64_t start = 1000) : Clock(start) {}

  TInputHost Host() {
    TInputHost h;
    h.Clock = &Clock;
    h.IsActive = [this] { return Active; };
    h.IsKeyDown = [this](int vk) { return Held.count(vk) != 0; };
    h.ScreenToSrc = [this](int32_t& x, int32_t& y) {
      if (Scaled) x /= 2, y /= 2;
    };
    h.SrcToScreen = [this](int32_t& x, int32_t& y) {
      if (Scaled) x *= 2, y *= 2;
    };
    h.ShowCursor = [this](bool show) { CursorCalls.push_back(show); };
    h.WarpPointer = [this](int32_t x, int32_t y) { Warps.emplace_back(x, y); };
    h.Inject = [this](const TWindowEvent& e) { Injected.push_back(e); };
    return h;
  }
};

struct Input : ::testing::Test {
  std::unique_ptr<FakeHost> H;
  std::unique_ptr<TInput> In;

  void SetUp() override { Make(1000); }
  // A device on a clock starting at start, past its first lock-out.
  void Make(uint64_t start) {
    In.reset();
    H = std::make_unique<FakeHost>(start);
    In = std::make_unique<TInput>(H->Host());
    Frame(300);
  }
  void Frame(int ms = 16) {
    H->Clock.Advance(uint64_t(ms));
    In->Scan();
  }
  void Send(TWindowEvent e) { In->HandleEvent(e); }
  void Mouse(K kind, int x, int y, TMouseButton b = TMouseButton::mbLeft) {
    TWindowEvent e;
    e.Kind = kind;
    e.X = x;
    e.Y = y;
    e.Button = b;
    Send(e);
  }
  void Key(K kind, int vk) {
    TWindowEvent e;
    e.Kind = kind;
    e.Key = vk;
    Send(e);
  }
  void Finger(K kind, int x, int y, int id) {
    TWindowEvent e;
    e.Kind = kind;
    e.X = x;
    e.Y = y;
    e.Key = id;
    Send(e);
  }
  // A drag with button b from (x0, y0) by (dx, dy) per frame, n frames.
  void Drag(int x0, int y0, int dx, int dy, int n, TMouseButton b = TMouseButton::mbLeft) {
    Mouse(K::weMouseDown, x0, y0, b);
    Frame();
    for (int i = 1; i <= n; ++i) {
      Mouse(K::weMouseMove, x0 + dx * i, y0 + dy * i);
      Frame();
    }
  }
  bool Pressed(int32_t k) const { return In->GetKey(k | InputModePressed); }
  bool Clicked(int32_t k) const { return In->GetKey(k | InputModeClicked); }
  bool Repeat(int32_t k) const { return In->GetKey(k | InputModeRepeat); }
  bool Repeating(int32_t k) const { return In->GetKey(k | InputModeRepeating); }
  bool Held(int32_t k) const { return In->GetKey(k | InputModeHeld); }
  bool Released(int32_t k) const { return In->GetKey(k | InputModeReleased); }
  bool HeldSafe(int32_t k) const { return In->GetKey(k | InputModeHeldSafe); }
  struct TSwipe {
    int32_t DownX, DownY, MX, MY, Key, Dir, AX, AY;
  };
  TSwipe Swipe(bool mask = false) {
    TSwipe s{};
    In->GetSwipeInfo(mask, s.DownX, s.DownY, s.MX, s.MY, s.Key, s.Dir, s.AX, s.AY);
    return s;
  }
};

// ------------------------------------------------------------ query modes

// One key through press, hold, repeat and release: what each mode says.
TEST_F(Input, QueryModesFollowAKeyThroughItsLife) {
  struct Step {
    const char* what;
    bool down;
    int ms;  // before the frame
    bool pressed, clicked, repeat, repeating, held, released;
  } steps[] = {
      {"press", true, 16, true, false, true, false, true, false},
      {"held", true, 16, false, false, false, false, true, false},
      {"held 480 ms", true, 464, false, false, false, false, true, false},
      {"held 500 ms", true, 20, false, false, true, true, true, false},
      {"still repeating", true, 16, false, false, true, true, true, false},
      {"release", false, 16, false, true, false, false, false, true},
      {"after", false, 16, false, false, false, false, false, false},
  };
  for (const Step& s : steps) {
    if (s.down)
      H->Held.insert(kA);
    else
      H->Held.erase(kA);
    Frame(s.ms);
    EXPECT_EQ(Pressed(kA), s.pressed) << s.what;
    EXPECT_EQ(Clicked(kA), s.clicked) << s.what;
    EXPECT_EQ(Repeat(kA), s.repeat) << s.what;
    EXPECT_EQ(Repeating(kA), s.repeating) << s.what;
    EXPECT_EQ(Held(kA), s.held) << s.what;
    EXPECT_EQ(Released(kA), s.released) << s.what;
    EXPECT_EQ(In->GetKey(kA | 0x80000), s.pressed) << s.what << ": 0x80000 is pressed";
  }
}

// A key pressed and released between two frames is still seen, once.
TEST_F(Input, QuickTapBetweenFramesIsNotLost) {
  Key(K::weKeyDown, kVkReturn);
  Key(K::weKeyUp, kVkReturn);
  Frame();
  EXPECT_TRUE(Pressed(kVkReturn));
  Frame();
  EXPECT_TRUE(Clicked(kVkReturn));
  Frame();
  EXPECT_FALSE(Held(kVkReturn));
  // The same for a mouse click.
  Mouse(K::weMouseDown, 10, 10);
  Mouse(K::weMouseUp, 10, 10);
  Frame();
  EXPECT_TRUE(Pressed(1));
  Frame();
  EXPECT_TRUE(Clicked(1));
}

// Keys 20..26 and above 228 are never read from the keyboard, and the
// mouse buttons only come from mouse events.
TEST_F(Input, KeyboardReadsOnlyItsRanges) {
  for (int vk : {1, 2, 4, 20, 26, 229, 255}) H->Held.insert(vk);
  H->Held.insert(19);
  H->Held.insert(27);
  H->Held.insert(228);
  Frame();
  for (int vk : {1, 2, 4, 20, 26, 229, 255}) EXPECT_FALSE(Held(vk)) << vk;
  for (int vk : {19, 27, 228}) EXPECT_TRUE(Held(vk)) << vk;
}

TEST_F(Input, WheelIsAKeyForOneFrame) {
  TWindowEvent e;
  e.Kind = K::weMouseWheel;
  e.Wheel = 120;
  Send(e);
  Frame();
  EXPECT_TRUE(Pressed(InputKeyWheelUp));
  EXPECT_FALSE(Held(InputKeyWheelDown));
  EXPECT_EQ(In->LastWheel(), 120);
  e.Wheel = -240;
  Send(e);
  Frame();
  EXPECT_TRUE(Held(InputKeyWheelDown));
  EXPECT_FALSE(Held(InputKeyWheelUp));
  EXPECT_EQ(In->LastWheel(), -240);
  Frame();
  EXPECT_FALSE(Held(InputKeyWheelDown));
  EXPECT_EQ(In->LastWheel(), 0);
}

// ------------------------------------------------------------ clicks and drags

// A press that moved more than 30 px (rounded) before its release is a
// drag: released, but not clicked; the click-safe hold ends with the drag.
TEST_F(Input, DragOverThirtyPixelsIsNoClick) {
  struct Case {
    int dx, dy;
    bool click;
  } cases[] = {{30, 0, true}, {31, 0, false}, {0, -30, true}, {21, 21, true}, {22, 22, false}, {-40, 0, false}};
  In->SwipeEnable = 0;  // no coasting for the next press to stop
  for (const Case& c : cases) {
    Mouse(K::weMouseDown, 200, 200);
    Frame();
    EXPECT_TRUE(HeldSafe(1));
    Mouse(K::weMouseMove, 200 + c.dx, 200 + c.dy);
    Frame();
    EXPECT_EQ(HeldSafe(1), c.click) << c.dx << "," << c.dy;
    EXPECT_TRUE(Held(1));
    Mouse(K::weMouseUp, 200 + c.dx, 200 + c.dy);
    Frame();
    EXPECT_TRUE(Held(1)) << "a release shows in the frame after the one it came in";
    Frame();
    EXPECT_TRUE(Released(1));
    EXPECT_EQ(Clicked(1), c.click) << c.dx << "," << c.dy;
    Frame();
    EXPECT_FALSE(In->Dragging());
    EXPECT_FALSE(Released(1));
  }
}

// ------------------------------------------------------------ gestures

TEST(GestureDirection, SectorTables) {
  struct Case {
    int32_t deg, eight, four;
  } cases[] = {
      {0, InputDirRight, InputDirRight},        {-22, InputDirRight, InputDirRight},
      {-23, InputDirDownRight, InputDirRight},  {22, InputDirRight, InputDirRight},
      {23, InputDirUpRight, InputDirRight},     {44, InputDirUpRight, InputDirRight},
      {45, InputDirUpRight, InputDirUp},        {67, InputDirUpRight, InputDirUp},
      {68, InputDirUp, InputDirUp},             {112, InputDirUp, InputDirUp},
      {113, InputDirUpLeft, InputDirUp},        {134, InputDirUpLeft, InputDirUp},
      {135, InputDirUpLeft, InputDirLeft},      {157, InputDirUpLeft, InputDirLeft},
      {158, InputDirLeft, InputDirLeft},        {180, InputDirLeft, InputDirLeft},
      {-180, InputDirLeft, InputDirLeft},       {202, InputDirLeft, InputDirLeft},
      {203, InputDirDownLeft, InputDirLeft},    {-157, InputDirDownLeft, InputDirLeft},
      {-136, InputDirDownLeft, InputDirLeft},   {-135, InputDirDownLeft, InputDirDown},
      {-113, InputDirDownLeft, InputDirDown},   {-112, InputDirDown, InputDirDown},
      {-90, InputDirDown, InputDirDown},
      {-68, InputDirDown, InputDirDown},        {-67, InputDirDownRight, InputDirDown},
      {-46, InputDirDownRight, InputDirDown},   {-45, InputDirDownRight, InputDirRight},
      {337, InputDirDownRight, InputDirRight},  {338, InputDirRight, InputDirRight},
      {360, InputDirRight, InputDirRight},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GestureDirectionOfAngle(c.deg, true), c.eight) << c.deg;
    EXPECT_EQ(GestureDirectionOfAngle(c.deg, false), c.four) << c.deg;
  }
  // Screen y grows downwards: a drag up and to the right is up-right.
  EXPECT_EQ(GestureDirection(40, -40, true), InputDirUpRight);
  EXPECT_EQ(GestureDirection(0, 50, true), InputDirDown);
  EXPECT_EQ(GestureDirection(-50, -1, false), InputDirLeft);
}

TEST_F(Input, DragWithAnEnabledButtonIsAGesture) {
  In->MouseGestureEnable = 1;
  In->SwipeEnable = 0;
  Drag(100, 100, 15, -15, 3);  // up-right, 63 px
  EXPECT_TRUE(Held(InputKeyGestureLeft + InputDirUpRight));
  EXPECT_TRUE(Held(InputKeyGestureActive));
  EXPECT_TRUE(In->MouseGestureActive());
  EXPECT_FALSE(HeldSafe(1)) << "a gesture is no click-safe hold of the button";
  EXPECT_TRUE(HeldSafe(InputKeyGestureLeft + InputDirUpRight));
  int32_t dx, dy, mx, my, key, no;
  In->GetGestureInfo(true, dx, dy, mx, my, key, no);
  EXPECT_EQ(std::vector<int32_t>({dx, dy, mx, my, key, no}), std::vector<int32_t>({100, 100, 145, 55, 1, 5}));
  Mouse(K::weMouseUp, 145, 55);
  Frame();
  Frame();
  EXPECT_TRUE(Clicked(InputKeyGestureLeft + InputDirUpRight)) << "the gesture ends with its button";
  EXPECT_FALSE(Clicked(1));
  EXPECT_FALSE(Held(InputKeyGestureActive));

  // Four directions: 45 degrees up-right is up.
  In->MouseGesture8Mode = false;
  Drag(100, 100, 15, -15, 3);
  EXPECT_TRUE(Held(InputKeyGestureLeft + InputDirUp));
  Mouse(K::weMouseUp, 145, 55);
  Frame();
  Frame();

  // The right button is not enabled: no gesture key.
  Drag(100, 100, 0, 20, 3, TMouseButton::mbRight);
  for (int d = 0; d < 8; ++d) EXPECT_FALSE(Held(InputKeyGestureRight + d)) << d;
  EXPECT_FALSE(In->MouseGestureActive());
  Mouse(K::weMouseUp, 100, 160, TMouseButton::mbRight);
  Frame();
  Frame();
  EXPECT_FALSE(Clicked(2)) << "a drag all the same";
}

// A turn during the drag releases the first direction's key, which is no
// click: its button is still down.
TEST_F(Input, GestureKeyIsClickedOnlyWithItsButton) {
  Drag(100, 100, 20, 0, 3);
  EXPECT_TRUE(Held(InputKeyGestureLeft + InputDirRight));
  Mouse(K::weMouseMove, 100, 200);
  Frame();
  EXPECT_TRUE(Held(InputKeyGestureLeft + InputDirDown));
  EXPECT_TRUE(Released(InputKeyGestureLeft + InputDirRight));
  EXPECT_FALSE(Clicked(InputKeyGestureLeft + InputDirRight));
}

// ------------------------------------------------------------ modifiers

TEST_F(Input, ModifiersMustMatchExactly) {
  struct Case {
    std::set<int> held;
    int32_t code;
    bool answer;
  } cases[] = {
      {{kA}, kA, true},
      {{kA, kVkControl}, kA, false},                       // Ctrl+A does not answer A
      {{kA}, InputModCtrl | kA, false},                    // 0x1000|A does not answer plain A
      {{kA, kVkControl}, InputModCtrl | kA, true},
      {{kA, kVkLControl}, InputModCtrl | kA, true},        // either side of Ctrl is Ctrl
      {{kA, kVkRControl, kVkShift}, InputModCtrl | kA, false},
      {{kA, kVkRControl, kVkShift}, InputModCtrl | InputModShift | kA, true},
      {{kA, kVkMenu}, InputModAlt | kA, true},
      {{kA}, 0x8000 | kA, false},                          // bit 15 never matches
      // The modifier keys themselves answer without modifier bits.
      {{kVkControl}, kVkControl, true},
      {{kVkControl, kVkShift}, kVkControl, true},
      {{kVkLShift}, kVkLShift, true},
      {{kVkLShift}, kVkShift, true},
      {{kVkRMenu}, 0xA5, true},
      {{kVkControl}, InputModCtrl | kVkControl, true},
      {{kVkControl}, InputModAlt | kVkControl, false},
      {{kVkControl}, 0x8000 | kVkControl, false},
  };
  for (const Case& c : cases) {
    H->Held = c.held;
    Frame();
    EXPECT_EQ(In->GetKey(c.code | InputModeHeld), c.answer) << std::hex << c.code;
    H->Held.clear();
    Frame();
  }
}

// ------------------------------------------------------------ lock-outs

TEST_F(Input, NothingIsSeenDuringTheLockOut) {
  In->Init(250);
  Frame();
  Mouse(K::weMouseDown, 10, 10);
  Frame();
  Mouse(K::weMouseUp, 10, 10);
  H->Held.insert(kA);
  bool seen = false;
  int frames = 0;
  for (; frames < 40; ++frames) {
    Frame();
    if (In->DisableTime() == 0) break;
    seen = seen || Held(1) || Released(1) || Held(kA);
  }
  EXPECT_FALSE(seen);
  EXPECT_EQ(frames, 13) << "over 250 ms after Init: 2 + 14 frames of 16 ms";
  EXPECT_FALSE(Held(1) || Released(1) || Clicked(1));
  EXPECT_TRUE(Pressed(kA)) << "a key still held after the lock-out counts";
  // Now a click is seen.
  Mouse(K::weMouseDown, 10, 10);
  Mouse(K::weMouseUp, 10, 10);
  Frame();
  Frame();
  EXPECT_TRUE(Clicked(1));
}

// The press that activates the window is no click, even when its release
// comes after the lock-out.
TEST_F(Input, ActivationLocksInputOut) {
  H->Active = false;
  Frame();
  H->Active = true;
  Mouse(K::weMouseDown, 10, 10);
  Frame();
  EXPECT_GT(In->DisableTime(), 0);
  for (int i = 0; i < 20; ++i) Frame();
  Mouse(K::weMouseUp, 10, 10);
  Frame();
  Frame();
  EXPECT_FALSE(Clicked(1));
  EXPECT_FALSE(Released(1));
}

// ------------------------------------------------------------ swipes

// A fast drag keeps coasting after its release: "?swp" reports key -1
// and shrinking movements until the speed dies out.
TEST_F(Input, ReleasedSwipeCoastsAndSlowsDown) {
  Drag(100, 300, 20, 0, 5);
  EXPECT_TRUE(Held(InputKeySwipeActive));
  TSwipe s = Swipe();
  EXPECT_EQ(s.Key, 1);
  EXPECT_EQ(s.AX, 20);
  EXPECT_EQ(s.Dir, InputDirRight);
  Mouse(K::weMouseUp, 200, 300);
  Frame();
  Frame();
  EXPECT_FALSE(Clicked(1));
  int frames = 0;
  int32_t last = 1000;
  for (; frames < 500; ++frames) {
    s = Swipe();
    if (s.Key != -1) break;
    EXPECT_LE(s.AX, last + 1) << "frame " << frames;
    EXPECT_EQ(s.AY, 0);
    last = s.AX;
    Frame();
  }
  EXPECT_GT(frames, 10);
  EXPECT_LT(frames, 500) << "the coasting never ended";
  EXPECT_LE(last, 2);
  EXPECT_EQ(s.Key, 0);
  EXPECT_EQ(s.AX, 0);
}

// The coasting speed is the fastest movement of the last frames before the
// release, not the last (slower) one; without easing nothing coasts.
TEST_F(Input, CoastingTakesTheFastestRecentMovement) {
  Mouse(K::weMouseDown, 100, 100);
  Frame();
  for (int x : {140, 180, 190}) {  // 40, 40, then 10 px
    Mouse(K::weMouseMove, x, 100);
    Frame();
  }
  Mouse(K::weMouseUp, 190, 100);
  Frame();
  Frame();
  EXPECT_EQ(Swipe().Key, -1);
  EXPECT_EQ(Swipe().AX, 40);

  In->SwipeEasingStop();
  Frame();
  EXPECT_EQ(Swipe().Key, 0);

  In->SwipeEasingEnable = false;
  Drag(100, 100, 40, 0, 3);
  Mouse(K::weMouseUp, 220, 100);
  Frame();
  Frame();
  EXPECT_EQ(Swipe().Key, 0);
  EXPECT_EQ(Swipe().AX, 0);
}

// A press that stops a coasting swipe is no click; the next one is.
TEST_F(Input, PressStoppingACoastIsNoClick) {
  Drag(100, 100, 30, 0, 3);
  Mouse(K::weMouseUp, 190, 100);
  Frame();
  Frame();
  ASSERT_EQ(Swipe().Key, -1);
  Mouse(K::weMouseDown, 300, 100);
  Mouse(K::weMouseUp, 300, 100);
  Frame();
  Frame();
  EXPECT_TRUE(Released(1));
  EXPECT_FALSE(Clicked(1));
  EXPECT_EQ(Swipe().Key, 0) << "the coasting stopped";
  Frame();
  Mouse(K::weMouseDown, 300, 100);
  Mouse(K::weMouseUp, 300, 100);
  Frame();
  Frame();
  EXPECT_TRUE(Clicked(1));
}

// ------------------------------------------------------------ the clock

// The clock runs past 2^28 ms (74 hours): frame times stay true, so the
// lock-out counts down across it and a held key starts repeating on time.
TEST_F(Input, ClockPastTwoToTheTwentyEight) {
  const uint64_t wrap = uint64_t(1) << 28;
  In.reset();
  H = std::make_unique<FakeHost>(wrap - 50);
  In = std::make_unique<TInput>(H->Host());
  Frame(100);  // across 2^28
  EXPECT_EQ(In->DisableTime(), 150);
  Frame(200);
  EXPECT_EQ(In->DisableTime(), 0);

  Make(wrap - 600);  // the key goes down before 2^28 and repeats after it
  H->Held.insert(kA);
  Frame(16);
  ASSERT_TRUE(Pressed(kA));
  int repeatAt = -1;
  for (int t = 16; t <= 800; t += 16) {
    Frame(16);
    if (Repeating(kA)) {
      repeatAt = t;
      break;
    }
  }
  EXPECT_EQ(repeatAt, 512);
  Frame(16);
  EXPECT_TRUE(Repeating(kA));
}

// ------------------------------------------------------------ injection

TEST_F(Input, InjectedModifiersAreReleased) {
  struct Ev {
    K kind;
    int key;
    int wheel;
    bool operator==(const Ev&) const = default;
  };
  const Ev ctrlDown{K::weKeyDown, kVkControl, 0}, ctrlUp{K::weKeyUp, kVkControl, 0};
  const Ev altDown{K::weKeyDown, kVkMenu, 0}, altUp{K::weKeyUp, kVkMenu, 0};
  const Ev shiftDown{K::weKeyDown, kVkShift, 0}, shiftUp{K::weKeyUp, kVkShift, 0};
  const Ev aDown{K::weKeyDown, kA, 0}, aUp{K::weKeyUp, kA, 0};
  struct Case {
    int32_t code;
    std::vector<Ev> events;
  } cases[] = {
      {InputModCtrl | kA, {ctrlDown, aDown, ctrlUp}},
      {InputModCtrl | InputModeClicked | kA, {ctrlDown, aUp, ctrlUp}},
      {InputModCtrl | InputModAlt | InputModShift | InputModeRepeat | kA,
       {ctrlDown, altDown, shiftDown, aDown, aUp, shiftUp, altUp, ctrlUp}},
      {InputModShift | InputModeHeld | kA, {shiftDown, aDown, aUp, shiftUp}},
      {InputModAlt | InputModeReleased | kA, {altDown, altUp}},
      {InputModCtrl | InputKeyWheelUp, {ctrlDown, {K::weMouseWheel, 0, 120}, ctrlUp}},
      {InputKeyWheelDown, {{K::weMouseWheel, 0, -120}}},
      {InputModeRepeating | kA, {aDown, aUp}},
  };
  for (const Case& c : cases) {
    H->Injected.clear();
    In->SetKey(c.code);
    std::vector<Ev> got;
    for (const TWindowEvent& e : H->Injected) got.push_back({e.Kind, e.Key, e.Wheel});
    EXPECT_EQ(got, c.events) << std::hex << c.code;
  }
  // Fed back through the engine's queue, Ctrl+A is seen in one frame and
  // Ctrl is up again in the next.
  H->Injected.clear();
  In->SetKey(InputModCtrl | InputModeRepeat | kA);
  for (const TWindowEvent& e : H->Injected) Send(e);
  Frame();
  EXPECT_TRUE(Pressed(InputModCtrl | kA));
  EXPECT_FALSE(Pressed(kA));
  Frame();
  EXPECT_FALSE(Held(kVkControl));
  EXPECT_EQ(In->ShiftState(), 0u);
}

// ------------------------------------------------------------ pointer

TEST_F(Input, PointerPositionAndWarp) {
  H->Scaled = true;
  Mouse(K::weMouseMove, 300, 200);
  Frame();
  EXPECT_EQ(In->MX(), 150);
  EXPECT_EQ(In->MY(), 100);
  In->SetMousePosition(40, 50);
  ASSERT_EQ(H->Warps.size(), 1u);
  EXPECT_EQ(H->Warps[0], std::make_pair(80, 100));
  Frame();
  EXPECT_EQ(In->MX(), 40);
  EXPECT_EQ(In->PreMX(), 150);
  In->SetLock(false, true);
  Mouse(K::weMouseMove, 10, 10);
  Frame();
  EXPECT_EQ(In->MX(), 40) << "the position lock keeps the pointer";
}

TEST_F(Input, PointerHidesAfterStillness) {
  In->HideCursorTime(100);
  Frame(50);
  EXPECT_FALSE(In->CursorHidden());
  Frame(60);
  EXPECT_TRUE(In->CursorHidden());
  ASSERT_FALSE(H->CursorCalls.empty());
  EXPECT_FALSE(H->CursorCalls.back());
  Mouse(K::weMouseMove, 5, 5);
  Frame();
  EXPECT_FALSE(In->CursorHidden());
  EXPECT_TRUE(H->CursorCalls.back());
  In->ShowMouseCursor(false, true);
  EXPECT_TRUE(In->CursorHidden());
  EXPECT_FALSE(H->CursorCalls.back());
  In->HideCursorTime(0);
  In->ShowMouseCursor(true, false);
  Frame(5000);
  EXPECT_FALSE(In->CursorHidden()) << "0 never hides";
}

// ------------------------------------------------------------ touch

// In gesture mode the first finger's movement is a pan, in game
// coordinates: reported by the swipe query for the frames it lasts.
TEST_F(Input, TouchPanFromThePrimaryFinger) {
  H->Scaled = true;
  In->SetTouchDeviceMode(TInputTouchDeviceMode::itmGestureAPI);
  Finger(K::weFingerDown, 200, 200, 5);
  Frame();
  TSwipe s = Swipe();
  EXPECT_EQ(s.Key, 1);
  EXPECT_EQ(s.DownX, 100);
  EXPECT_EQ(s.DownY, 100);
  EXPECT_EQ(s.AX, 0);
  Finger(K::weFingerMove, 240, 200, 5);
  Finger(K::weFingerMove, 260, 200, 5);
  Finger(K::weFingerDown, 600, 600, 6);  // a second finger is no pan
  Finger(K::weFingerMove, 700, 600, 6);
  Frame();
  s = Swipe();
  EXPECT_EQ(s.AX, 30);
  EXPECT_EQ(s.AY, 0);
  Frame();
  EXPECT_EQ(Swipe().AX, 0) << "each frame reports its own movement";
  Finger(K::weFingerUp, 260, 240, 5);
  Frame();
  s = Swipe();
  EXPECT_EQ(s.Key, 1) << "the frame of the end still reports the last movement";
  EXPECT_EQ(s.AY, 20);
  Frame();
  EXPECT_EQ(Swipe().Key, 0);
  EXPECT_TRUE(In->GestureActive().empty());
  // Mask: a swipe query under the input mask sees no pan when the left
  // button's swipes are off.
  In->SwipeEnable = 6;
  Finger(K::weFingerUp, 700, 600, 6);
  Finger(K::weFingerDown, 200, 200, 7);
  Frame();
  EXPECT_EQ(Swipe(true).Key, 0);
  EXPECT_EQ(Swipe(false).Key, 1);
}

TEST_F(Input, TouchPointsByMode) {
  // Legacy: the host turns touches into mouse events; fingers do nothing.
  Finger(K::weFingerDown, 50, 60, 1);
  Frame();
  EXPECT_FALSE(Held(InputKeyTouch));
  Finger(K::weFingerUp, 50, 60, 1);
  Frame();

  In->SetTouchDeviceMode(TInputTouchDeviceMode::itmTouchAPI);
  Finger(K::weFingerDown, 50, 60, 1);
  Frame();
  EXPECT_TRUE(Pressed(InputKeyTouch));
  EXPECT_EQ(In->MX(), 50);
  EXPECT_EQ(In->TMY(), 60);
  Finger(K::weFingerMove, 70, 60, 1);
  Frame();
  EXPECT_TRUE(Held(InputKeyTouch));
  EXPECT_EQ(In->MX(), 70);
  Finger(K::weFingerUp, 70, 60, 1);
  Frame();
  Frame();
  EXPECT_TRUE(Clicked(InputKeyTouch));
  // A tap between two frames still counts.
  Finger(K::weFingerDown, 10, 10, 2);
  Finger(K::weFingerUp, 10, 10, 2);
  Frame();
  EXPECT_TRUE(Pressed(InputKeyTouch));

  // The mouse events the system makes from the same touches are dropped
  // in the touch modes, and are the touch itself in legacy mode.
  TWindowEvent fromTouch;
  fromTouch.Kind = K::weMouseDown;
  fromTouch.X = fromTouch.Y = 30;
  fromTouch.FromTouch = true;
  Frame();
  Send(fromTouch);
  Frame();
  EXPECT_FALSE(Pressed(1));
  In->SetTouchDeviceMode(TInputTouchDeviceMode::itmLegacyAPI);
  Send(fromTouch);
  Frame();
  EXPECT_TRUE(Pressed(1));

  EXPECT_EQ(TouchDeviceModeOf(0), TInputTouchDeviceMode::itmLegacyAPI);
  EXPECT_EQ(TouchDeviceModeOf(1), TInputTouchDeviceMode::itmTouchAPI);
  EXPECT_EQ(TouchDeviceModeOf(2), TInputTouchDeviceMode::itmGestureAPI);
  EXPECT_EQ(TouchDeviceModeOf(9), TInputTouchDeviceMode::itmLegacyAPI);
}

}  // namespace
}  // namespace kel
