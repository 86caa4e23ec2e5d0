// The "inp" commands from a script: key lists, the pointer, injected keys,
// the interpreter's input settings, gesture and swipe queries, and the
// lock-out of "i".
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "archive/TextUtil.h"
#include "scene/ButtonObject.h"
#include "scene/Input.h"
#include "scene/InputCommands.h"
#include "scene/KelObjectManager.h"
#include "scene/ScrollBarObject.h"
#include "script/ScriptRunner.h"

namespace kel {
namespace {

using test::TScriptRunner;

// An image that is only a select point and a 21 x 21 hit square around it.
class TSpot final : public TKelObjectDataCustom {
 public:
  explicit TSpot(const std::u16string& name) : TKelObjectDataCustom(name, dtImg, stImg) {}
  int32_t X = 0, Y = 0, Tab = 0;
  // Fills in the point and tab order; a spot left at (0, 0) reports itself unselectable.
  bool SelectPoint(TKelSelectPoint& p) const override {
    p = {X, Y, float(X), float(Y), Tab};
    return X != 0 || Y != 0;
  }
  // Within 10 either way: for a spot at (300, 100), (305, 95) hits and (200, 100) misses.
  bool CheckHitArea(uint32_t, int32_t x, int32_t y) const override {
    return std::abs(x - X) <= 10 && std::abs(y - Y) <= 10;
  }
};

struct InputCommands : ::testing::Test {
  TScriptRunner Run;
  // Virtual keys the fake host reports as down at the next Scan.
  std::set<int> Held;
  std::vector<TWindowEvent> Injected;
  std::vector<std::pair<int32_t, int32_t>> Warps;
  bool Shown = true;
  std::unique_ptr<TInput> In;
  // Set inside MakeObjects; the manager itself is handed to the script runner.
  TKelObjectManager* M = nullptr;

  void SetUp() override {
    TInputHost h;
    h.Clock = &Run.Clock;
    h.IsKeyDown = [this](int vk) { return Held.count(vk) != 0; };
    h.Inject = [this](const TWindowEvent& e) { Injected.push_back(e); };
    h.WarpPointer = [this](int32_t x, int32_t y) { Warps.emplace_back(x, y); };
    h.ShowCursor = [this](bool show) { Shown = show; };
    // The host callbacks capture this, so the fixture must outlive In.
    In = std::make_unique<TInput>(h);
    Run.Host.MakeObjects = [this] {
      auto m = std::make_unique<TKelObjectManager>();
      // The built-in sound channel objects, plain.
      for (TKelObjectDataType t : {dtSnd, dtDSnd})
        m->RegisterKind(t, [t](const std::u16string& name) { return std::make_unique<TKelObjectDataHandle>(name, t); });
      m->RegisterKind(dtBtn, [](const std::u16string& name) {
        return std::make_unique<TKelButtonObject>(name, dtBtn, TImageFileReader{}, nullptr);
      });
      m->RegisterKind(dtBar, [](const std::u16string& name) {
        return std::make_unique<TKelScrollBarObject>(name, TImageFileReader{});
      });
      m->RegisterKind(dtImg, [](const std::u16string& name) { return std::make_unique<TSpot>(name); });
      m->SetScreenSize(640, 480);
      // The inp commands go through a handler that holds both In and the manager.
      m->SetKindCommands(dtInp, MakeInputCommandHandler(*In, *m));
      M = m.get();
      return std::unique_ptr<IScriptObjects>(std::move(m));
    };
    // Declares two buttons, two bars, two images and an input object, selects the input object,
    // then waits so the script stays put while tests run single lines.
    Run.Start("@@top\n\\gvar,btn,b,c\n\\gvar,bar,s,t\n\\gvar,img,p,q\n\\gvar,inp,in\n\\scp,in\n\\wait,100000\n");
    Run.Frame();
    ASSERT_FALSE(Run.Errors.Flag) << Run.Errors.Text();
    Scan(300);  // past the first lock-out
  }
  void TearDown() override {
    // The script side goes first, since its inp handler holds In.
    Run.S.reset();
    In.reset();
  }
  // One frame: the fake clock moves ms forward and the input samples keys and events.
  void Scan(int ms = 16) {
    Run.Clock.Advance(uint64_t(ms));
    In->Scan();
  }
  // Runs one script line with fresh errors and reports any error with the line's text.
  void Do(std::u16string_view text) {
    Run.Errors.Clear();
    Run.S->DecodeText(text);
    EXPECT_FALSE(Run.Errors.Flag) << Utf16ToUtf8(text) << ": " << Run.Errors.Text();
  }
  // Reads ResultInt[0] to ResultInt[n - 1].
  std::vector<int32_t> Ints(int n) {
    std::vector<int32_t> r;
    for (int i = 0; i < n; ++i) r.push_back(Run.Int(u"ResultInt[" + IntToU16(i) + u"]"));
    return r;
  }
};

TEST_F(InputCommands, KeyLists) {
  Held = {0x41, 0x43, 0x11};  // A, C and Ctrl: pressed in this frame
  Scan();
  struct Case {
    const char16_t* cmd;
    std::vector<int32_t> want;
  } cases[] = {
      {u"\\k2,65,66,67", {0, 0, 0}},              // Ctrl is held: plain A and C do not answer
      {u"\\k2,4161,4162,4163", {4161, 4163, 0}},  // 0x1000 | key
      {u"\\k2,4161,,4163", {4161, 0, 0}},         // the list ends at a blank argument
      {u"\\k2,17,4161", {17, 4161, 0}},           // Ctrl itself needs no modifier bit
      {u"\\kl2,4160,4170", {4161, 4163, 0}},
      {u"\\kl2,70,60", {0, 0, 0}},
  };
  // 4161 is 0x1041, Ctrl's 0x1000 bit with A; the range 4160 to 4170 catches A and C with that
  // bit, and the reversed range 70 to 60 finds nothing.
  for (const Case& c : cases) {
    Do(c.cmd);
    EXPECT_EQ(Ints(3), c.want) << Utf16ToUtf8(c.cmd);
  }
  // At most 16 answers; a range over every integer ends.
  Held.clear();
  // Releasing first makes all 26 letters new presses at the next Scan.
  Scan();
  for (int vk = 0x41; vk <= 0x5A; ++vk) Held.insert(vk);
  Scan();
  Do(u"\\kl2,0,2147483647");
  EXPECT_EQ(Run.Int(u"ResultInt[0]"), 0x41);
  // 0x41 plus 15 is 0x50, so the 16th answer is the last.
  EXPECT_EQ(Run.Int(u"ResultInt[15]"), 0x50);
  Held.clear();
  Scan();
  Scan();  // nothing down, pressed or released
  Do(u"\\kl2,-2147483648,2147483647");
  EXPECT_EQ(Run.Int(u"ResultInt[0]"), 0);
}

TEST_F(InputCommands, PointerWheelAndCursor) {
  TWindowEvent e;
  e.Kind = TWindowEventKind::weMouseMove;
  e.X = 12;
  e.Y = 34;
  In->HandleEvent(e);
  e.Kind = TWindowEventKind::weMouseWheel;
  e.Wheel = -120;
  In->HandleEvent(e);
  Scan();
  // All three queries return the pointer, (12, 34).
  for (const char16_t* q : {u"\\?mp", u"\\mp", u"\\smp"}) {
    Do(q);
    EXPECT_EQ(Ints(2), (std::vector<int32_t>{12, 34})) << Utf16ToUtf8(q);
  }
  Do(u"\\?mw");
  EXPECT_EQ(Ints(1)[0], -120);
  // The host warp is called once, and the next Scan reads the new place.
  Do(u"\\mp,100,200");
  ASSERT_EQ(Warps.size(), 1u);
  EXPECT_EQ(Warps[0], std::make_pair(100, 200));
  Scan();
  Do(u"\\?mp");
  EXPECT_EQ(Ints(2), (std::vector<int32_t>{100, 200}));

  // Far-out positions are held within 2^24, so differences stay exact.
  Do(u"\\mp,2147483647,-2147483647");
  Scan();
  Do(u"\\mp,-2147483647,2147483647");
  Scan();
  Do(u"\\?mp");
  // 2^24 is 16777216, so the far pair reads (-16777216, 16777216).
  EXPECT_EQ(Ints(2), (std::vector<int32_t>{-(1 << 24), 1 << 24}));
  Do(u"\\?swp");

  Do(u"\\ms,0");
  // Both the game setting and the host cursor follow ms.
  EXPECT_FALSE(Run.S->GameData.ShowMouseCursor);
  EXPECT_FALSE(Shown);
  Do(u"\\ms,1");
  EXPECT_TRUE(Run.S->GameData.ShowMouseCursor);
  EXPECT_TRUE(Shown);
}

TEST_F(InputCommands, SetKeyInjectsIntoTheEngine) {
  Do(u"\\sk,4161");  // Ctrl+A, pressed
  // Ctrl down, A down, Ctrl up: the modifier wraps the key.
  ASSERT_EQ(Injected.size(), 3u);
  EXPECT_EQ(Injected[0].Key, 0x11);
  EXPECT_EQ(Injected[1].Key, 0x41);
  EXPECT_EQ(Injected[2].Kind, TWindowEventKind::weKeyUp);
  EXPECT_EQ(Injected[2].Key, 0x11);
}

TEST_F(InputCommands, InterpreterSettings) {
  struct Case {
    const char16_t* cmd;
    const char16_t* query;
    std::vector<int32_t> want;
  } cases[] = {
      {u"\\swe,3", u"\\?swe", {3, 1}},
      {u"\\swe,5,0", u"\\?swe", {5, 0}},
      {u"\\mge,6", u"\\?mge", {6, 0}},
      {u"\\bsv,2,20", u"\\?bsv", {2, 20}},
  };
  // A missing second swe argument reads back as 1, and mge answers 0 in its second slot.
  for (const Case& c : cases) {
    Do(c.cmd);
    Do(c.query);
    EXPECT_EQ(Ints(2), c.want) << Utf16ToUtf8(c.cmd);
  }
  // The settings land in the interpreter's game data, with the last swe values kept.
  EXPECT_EQ(Run.S->GameData.SwipeEnable, 5);
  EXPECT_EQ(Run.S->GameData.SwipeEasingEnable, 0);
  EXPECT_EQ(Run.S->GameData.MouseGestureEnable, 6);
  EXPECT_EQ(Run.S->GameData.ButtonSelectAntVec, 20);
}

TEST_F(InputCommands, GestureAndSwipeQueries) {
  In->MouseGestureEnable = 1;
  TWindowEvent e;
  e.Kind = TWindowEventKind::weMouseDown;
  e.X = 100;
  e.Y = 100;
  In->HandleEvent(e);
  Scan();
  e.Kind = TWindowEventKind::weMouseMove;
  // Three frames moving up 20 each, from y 100 to 40.
  for (int y : {80, 60, 40}) {
    e.Y = y;
    In->HandleEvent(e);
    Scan();
  }
  Do(u"\\?mgp,1");
  // Start (100, 100), current (100, 40), 1 and up.
  EXPECT_EQ(Ints(6), (std::vector<int32_t>{100, 100, 100, 40, 1, InputDirUp}));
  Do(u"\\?swp");
  // The previous frame's (100, 60), the current (100, 40), 1, up, and the last step of 0, -20.
  EXPECT_EQ(Ints(8), (std::vector<int32_t>{100, 60, 100, 40, 1, InputDirUp, 0, -20}));
  // The right button's gestures are off: under the mask it is no gesture.
  In->MouseGestureEnable = 2;
  Do(u"\\?mgp,1");
  EXPECT_EQ(Ints(6)[4], 0);
  Do(u"\\?mgp");
  EXPECT_EQ(Ints(6)[4], 1);
  // "swp,1" stops a coasting swipe.
  e.Kind = TWindowEventKind::weMouseUp;
  In->HandleEvent(e);
  Scan();
  // Two frames after release the swipe reads -1 in its fifth slot; swp,1 then sets it to 0.
  Scan();
  Do(u"\\?swp");
  EXPECT_EQ(Ints(5)[4], -1);
  Do(u"\\swp,1");
  Scan();
  Do(u"\\?swp");
  EXPECT_EQ(Ints(5)[4], 0);
}

// "gbc" takes the first clicked button's click; "gsc" finds the first
// moved scroll bar and leaves its counter to run down.
TEST_F(InputCommands, ClickedButtonsAndMovedScrollBars) {
  auto button = [&](const char16_t* name) -> TButtonLib& {
    auto* b = dynamic_cast<TKelButtonObject*>(M->SearchObj(name));
    EXPECT_NE(b, nullptr) << Utf16ToUtf8(name);
    return b->Button();
  };
  auto bar = [&](const char16_t* name) -> TImageScrollBar& {
    auto* b = dynamic_cast<TKelScrollBarObject*>(M->SearchObj(name));
    EXPECT_NE(b, nullptr) << Utf16ToUtf8(name);
    return b->ScrollBar();
  };
  // No counter is set yet, so no object is named.
  Do(u"\\gbc");
  EXPECT_EQ(Run.Str(u"ResultObj[0]"), "");
  button(u"0_c,0").BtnData.EventCounter = 3;
  button(u"0_c,0").FUserInt = {7, 8, 9, 10};
  button(u"0_c,0").FUserStr[1] = u"two";
  // b has no click, so c's counter of 3 makes c the one found.
  button(u"0_b,0").BtnData.EventCounter = 0;
  Do(u"\\gbc");
  EXPECT_EQ(Run.Str(u"ResultObj[0]"), "0_c,0");
  EXPECT_EQ(Ints(4), (std::vector<int32_t>{7, 8, 9, 10}));
  EXPECT_EQ(Run.Str(u"ResultStr[1]"), "two");
  EXPECT_EQ(button(u"0_c,0").BtnData.EventCounter, 0);
  Do(u"\\gbc");
  EXPECT_EQ(Run.Str(u"ResultObj[0]"), "") << "the click was taken";

  bar(u"0_t,0").Data.EventCounter = 4;
  bar(u"0_t,0").FUserInt[0] = 5;
  // gsc reports the same bar twice, its counter staying 4.
  for (int i = 0; i < 2; ++i) {
    Do(u"\\gsc");
    EXPECT_EQ(Run.Str(u"ResultObj[0]"), "0_t,0");
    EXPECT_EQ(Ints(1)[0], 5);
  }
  EXPECT_EQ(bar(u"0_t,0").Data.EventCounter, 4);
}

// "bs" puts the pointer on the next selectable image; "?hit" names the
// objects under a point.
TEST_F(InputCommands, ButtonSelectionAndHits) {
  auto spot = [&](const char16_t* name, int32_t x, int32_t y, int32_t tab) {
    auto* o = dynamic_cast<TSpot*>(M->SearchObj(name));
    ASSERT_NE(o, nullptr);
    o->X = x;
    o->Y = y;
    o->Tab = tab;
  };
  // p at (100, 100) with tab 1 and q at (300, 100) with tab 2; the pointer starts on p.
  spot(u"0_p,0", 100, 100, 1);
  spot(u"0_q,0", 300, 100, 2);
  TWindowEvent e;
  e.Kind = TWindowEventKind::weMouseMove;
  e.X = e.Y = 100;
  In->HandleEvent(e);
  Scan();
  struct Case {
    const char16_t* dir;
    int32_t x, y;
  } cases[] = {
      {u"right", 300, 100}, {u"Left", 100, 100},  {u"up", 100, 100},
      {u"tabnext", 300, 100}, {u"tabprev", 100, 100}, {u"sideways", 100, 100},
  };
  // right goes to q and Left back to p whatever its case; up finds nothing and stays; tabnext and
  // tabprev follow the tab numbers; an unknown direction leaves the pointer where it is.
  for (const Case& c : cases) {
    Do(u"\\bs,\"" + std::u16string(c.dir) + u"\"");
    Scan();
    Do(u"\\?mp");
    EXPECT_EQ(Ints(2), (std::vector<int32_t>{c.x, c.y})) << Utf16ToUtf8(c.dir);
  }
  // With no point given, the pointer's place (100, 100) is used and p is hit.
  Do(u"\\?hit");
  EXPECT_EQ(Ints(1)[0], 1);
  EXPECT_EQ(Run.Str(u"ResultObj[0]"), "0_p,0");
  Do(u"\\?hit,305,95");
  EXPECT_EQ(Ints(1)[0], 1);
  EXPECT_EQ(Run.Str(u"ResultObj[0]"), "0_q,0");
  Do(u"\\?hit,200,100");
  EXPECT_EQ(Ints(1)[0], 0);
  EXPECT_EQ(Run.Str(u"ResultObj[0]"), "");
}

TEST_F(InputCommands, InitLocksOut) {
  Do(u"\\i,100");
  EXPECT_EQ(In->DisableTime(), 100);
  // A bare i sets 250 ms.
  Do(u"\\i");
  EXPECT_EQ(In->DisableTime(), 250);
  Do(u"\\sc");
  EXPECT_EQ(Ints(1)[0], 0);
}

}  // namespace
}  // namespace kel
