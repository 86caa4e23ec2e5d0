// Buttons: the state motions (hover, press, checked, locked), clicks and
// their event counter, show and hide per state, saved state, and the button
// commands.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/TextUtil.h"
#include "media/CelMotion.h"
#include "scene/ButtonCommands.h"
#include "scene/ButtonLib.h"
#include "scene/ButtonObject.h"
#include "scene/KelObjectManager.h"
#include "script/ScriptRunner.h"

namespace kel {
namespace {

// Shift-state bit passed to MouseMove for a held left button; 0 means no button is held.
constexpr uint32_t Left = 1u << 3;

// A 40 x 30 animation with the named motions; motions whose name ends in
// "Disable" last 300 ms.
TBytes Motions(const std::vector<std::u16string>& names) {
  // Each motion gets one layer whose key covers the full 40 x 30 frame at full alpha.
  TCelMotion anim;
  anim.Data = std::make_shared<TCMOTData10>();
  anim.Data->SizeWidth = 40, anim.Data->SizeHeight = 30;
  for (const std::u16string& name : names) {
    TCMOTMotion10 m;
    m.Name = name;
    TCMOTKey20 k;
    k.BlendMethod = amRect;
    k.BlendMode = abAlpha;
    k.dx2 = 40, k.dy2 = 30, k.dz2 = 100;
    k.Alpha = 255;
    k.RepImage = {-1, -1, -1, -1};
    TCMOTLayer10 l;
    l.Key.push_back(k);
    // A second copy of the key at Time 300 makes the motion last 300 ms. ButtonShow relies on that
    // length to keep the button visible while the motion plays.
    if (name.ends_with(u"Disable")) {
      k.Time = 300;
      l.Key.push_back(k);
    }
    m.Layer.push_back(std::move(l));
    anim.Data->Motion.push_back(std::move(m));
  }
  TMemoryStream ss;
  // The animation is serialized to bytes so the button loads it through its file reader, as it
  // would a real file.
  EXPECT_TRUE(anim.Save(ss));
  return TBytes(ss.View().begin(), ss.View().end());
}

// Every state and transition motion name the button looks up, so the fallback tests can drop
// single names with Without.
const std::vector<std::u16string> AllMotions = {
    u"idle",           u"*Enable",          u"*Disable",          u"*OnMouse",           u"*OffMouse",
    u"*OnMouseDown",   u"*OnClick",         u"*OnCheck",          u"*OnCheckOnMouse",    u"*OnCheckOnMouseDown",
    u"*OnCheckOffMouse", u"*OnCheckClick",  u"*OnCheckEnable",    u"*OnCheckDisable",    u"*OnLock",
    u"*OnLockOnMouse", u"*OnLockOnMouseDown", u"*OnLockOffMouse", u"*OnLockEnable",      u"*OnLockDisable",
    u"*OffCheck",      u"*OffLock"};

std::vector<std::u16string> Without(std::vector<std::u16string> names, std::initializer_list<const char16_t*> drop) {
  // std::erase removes every copy of a name, not just the first.
  for (const char16_t* d : drop) std::erase(names, std::u16string(d));
  return names;
}

struct Files {
  std::map<std::u16string, TBytes> Map;
  TImageFileReader Reader() {
    // The reader captures this, so the Files object must outlive every button that holds the
    // reader.
    return [this](std::u16string_view name) -> std::optional<TBytes> {
      auto it = Map.find(std::u16string(name));
      if (it == Map.end()) return std::nullopt;
      return it->second;
    };
  }
};

// A shown button at (100, 100), 40 x 30, built from the given motions.
struct Rig {
  // F is declared before B, so it is built first and destroyed last, which keeps B's reader
  // pointing at live data.
  Files F;
  std::unique_ptr<TButtonLib> B;
  explicit Rig(const std::vector<std::u16string>& motions = AllMotions, bool show = true) {
    F.Map[u"btn.b"] = Motions(motions);
    B = std::make_unique<TButtonLib>(F.Reader());
    EXPECT_TRUE(B->Load(u"btn.b"));
    B->SetHitSize(0, 0, 40, 30);
    B->Position(100, 100, 0, 100, 100, 0, 0, 0);
    if (show) B->Show(true);
    // A zero-length step applies the first motion, so GetMotionName is meaningful before any
    // input.
    Step(0);
  }
  // The all-ones mask lets the step reach the button whatever its output mask is.
  void Step(int32_t ms) { B->TimeMove(nullptr, 0xFFFFFFFFu, ms); }
  std::u16string Motion() const { return B->GetMotionName(); }
  std::string M() const { return Utf16ToUtf8(B->GetMotionName()); }
};

TEST(Button, CreatedAsAnInstantCaption) {
  TButtonLib b;
  // These are the defaults a fresh TButtonLib must have before any load.
  EXPECT_FALSE(b.FScroll);
  EXPECT_TRUE(b.FAutoScroll);
  EXPECT_FALSE(b.FAutoShow);
  EXPECT_EQ(b.FSpeed, -1);
  EXPECT_EQ(+b.BtnData.FormatVersion, 10);
}

// ------------------------------------------------------------ mouse motions

TEST(ButtonMouse, MotionsFollowTheStateAndThePointer) {
  struct Move {
    uint32_t shift;
    int32_t x, y;
    const char* motion;
  };
  struct {
    const char* name;
    bool checked, locked;
    std::vector<Move> moves;
  } cases[] = {
      {"Plain", false, false,
       {{0, 110, 110, "*OnMouse"}, {Left, 110, 110, "*OnMouseDown"}, {Left, 10, 10, "*OnMouseDown"},
        {0, 10, 10, "*OffMouse"}}},
      {"Checked", true, false,
       {{0, 10, 10, "*OnCheck"}, {0, 110, 110, "*OnCheckOnMouse"}, {Left, 110, 110, "*OnCheckOnMouseDown"},
        {0, 10, 10, "*OnCheckOffMouse"}}},
      {"Locked", false, true,
       {{0, 10, 10, "*OnLock"}, {0, 110, 110, "*OnLockOnMouse"}, {Left, 110, 110, "*OnLockOnMouseDown"},
        {0, 10, 10, "*OnLockOffMouse"}}},
      {"LockBeatsCheck", true, true, {{0, 10, 10, "*OnLock"}, {0, 110, 110, "*OnLockOnMouse"}}},
  };
  for (const auto& c : cases) {
    Rig r;
    r.B->SetCheck(c.checked);
    r.B->SetLock(c.locked);
    for (const Move& m : c.moves) {
      r.B->MouseMove(0xFF, m.shift, m.x, m.y);
      EXPECT_EQ(r.M(), m.motion) << c.name << " at " << m.x << "," << m.y;
    }
  }
}

TEST(ButtonMouse, LockingAHoveredButton) {
  struct {
    std::vector<std::u16string> motions;
    const char* motion;
  } cases[] = {
      {AllMotions, "*OnLockOnMouse"},
      {Without(AllMotions, {u"*OnLockOnMouse"}), "*OnLock"},
  };
  for (const auto& c : cases) {
    Rig r(c.motions);
    r.B->MouseMove(0xFF, 0, 110, 110);
    EXPECT_EQ(r.M(), "*OnMouse");
    r.B->SetLock(true);
    EXPECT_EQ(r.M(), c.motion);
  }
}

TEST(ButtonMouse, LeavingAStatePlaysItsExitMotion) {
  struct {
    std::vector<std::u16string> motions;
    bool lock;
    const char* motion;
  } cases[] = {
      {AllMotions, true, "*OffLock"},
      {AllMotions, false, "*OffCheck"},
      {Without(AllMotions, {u"*OffLock"}), true, "*OffMouse"},
      {Without(AllMotions, {u"*OffCheck"}), false, "*OffMouse"},
  };
  for (const auto& c : cases) {
    Rig r(c.motions);
    if (c.lock) {
      r.B->SetLock(true);
      r.B->SetLock(false);
    } else {
      r.B->SetCheck(true);
      r.B->SetCheck(false);
    }
    EXPECT_EQ(r.M(), c.motion);
  }
}

TEST(ButtonMouse, CheckEventsFire) {
  Rig r;
  std::vector<std::string> log;
  r.B->FOnCheck = [&] { log.push_back("on"); };
  r.B->FOffCheck = [&] { log.push_back("off"); };
  // Each change of check state fires exactly one of the two callbacks, in order.
  r.B->SetCheck(true);
  r.B->SetCheck(false);
  EXPECT_EQ(log, (std::vector<std::string>{"on", "off"}));
}

TEST(ButtonMouse, HiddenBehindAnotherObjectHoverEnds) {
  Rig r;
  r.B->MouseMove(0xFF, Left, 110, 110);
  EXPECT_EQ(r.M(), "*OnMouseDown");
  // MouseLeave ends the hover even while the button is still held.
  r.B->MouseLeave(0xFF, Left);
  EXPECT_EQ(r.M(), "*OffMouse");
  r.B->MouseMove(0xFF, Left, 110, 110);
  // Returning with the button still held gives plain hover, because a press has to begin over the
  // button to count.
  EXPECT_EQ(r.M(), "*OnMouse") << "the held press is not a new one";
}

// ------------------------------------------------------------ clicks

TEST(ButtonClick, ClickMotionAndEventCounter) {
  struct {
    std::vector<std::u16string> motions;
    bool checked;
    const char* motion;
  } cases[] = {
      {AllMotions, false, "*OnClick"},
      {AllMotions, true, "*OnCheckClick"},
      {Without(AllMotions, {u"*OnCheckClick"}), true, "*OnCheckOnMouse"},
  };
  for (const auto& c : cases) {
    Rig r(c.motions);
    int clicks = 0;
    r.B->FOnClick = [&] { ++clicks; };
    r.B->SetCheck(c.checked);
    r.B->MouseMove(0xFF, Left, 110, 110);
    // Pressing at 110 and releasing at 112 keeps both points inside the hit box, so the press
    // counts as a click.
    r.B->MouseMove(0xFF, 0, 112, 112);
    ASSERT_TRUE(r.B->Click(0xFF, 112, 112));
    EXPECT_EQ(r.M(), c.motion);
    EXPECT_EQ(clicks, 1);
    // Fresh until the fourth step after it.
    for (bool fresh : {true, true, true, true, false, false}) {
      // Clicked is read before each 16 ms step: it is true after 0 to 3 steps and false after 4
      // and 5.
      EXPECT_EQ(r.B->Clicked(), fresh);
      r.Step(16);
    }
  }
}

TEST(ButtonClick, ClicksThatDoNotCount) {
  struct {
    const char* name;
    int32_t downX, upX;  // y is 110
    bool lock, show;
    uint32_t mask;
    bool took;
  } cases[] = {
      {"PressedAndReleasedOn", 110, 120, false, true, 0xFF, true},
      {"PressStartedOutside", 10, 120, false, true, 0xFF, false},
      {"ReleasedOutside", 110, 10, false, true, 0xFF, false},
      {"Locked", 110, 120, true, true, 0xFF, false},
      {"Hidden", 110, 120, false, false, 0xFF, false},
      {"OtherThread", 110, 120, false, true, 0x100, false},
  };
  for (const auto& c : cases) {
    Rig r(AllMotions, c.show);
    r.B->SetLock(c.lock);
    // The press is made at downX, dragged to upX, released there, and then Click is tried at upX.
    r.B->MouseMove(0xFF, Left, c.downX, 110);
    r.B->MouseMove(0xFF, Left, c.upX, 110);
    r.B->MouseMove(0xFF, 0, c.upX, 110);
    EXPECT_EQ(r.B->Click(c.mask, c.upX, 110), c.took) << c.name;
    EXPECT_EQ(r.B->Clicked(), c.took) << c.name;
  }
}

// ------------------------------------------------------------ show and hide

TEST(ButtonShow, MotionsPerState) {
  struct {
    const char* name;
    bool checked, locked;
    const char *show, *hide;
  } cases[] = {
      {"Plain", false, false, "*Enable", "*Disable"},
      {"Checked", true, false, "*OnCheckEnable", "*OnCheckDisable"},
      {"Locked", false, true, "*OnLockEnable", "*OnLockDisable"},
      {"LockFirst", true, true, "*OnLockEnable", "*OnLockDisable"},
  };
  for (const auto& c : cases) {
    // The rig starts hidden, so the first Show(false) starts the enable motion.
    Rig r(AllMotions, false);
    r.B->SetCheck(c.checked);
    r.B->SetLock(c.locked);
    r.B->Show(false);
    EXPECT_EQ(r.M(), c.show) << c.name;
    r.B->Show(false);
    // Showing a button that is already shown does not restart its motion.
    EXPECT_EQ(r.M(), c.show) << c.name << ": shown again, nothing restarts";
    r.B->Hide(false);
    EXPECT_EQ(r.M(), c.hide) << c.name;
    // GetEnable goes false as soon as Hide is called, but ImgData.State stays isEnable until the
    // 300 ms disable motion ends: after 200 ms it is still isEnable, after 400 ms it is isDisable.
    EXPECT_FALSE(r.B->GetEnable());
    r.Step(200);
    // The unary + turns the state into a number so a failure prints readable values.
    EXPECT_EQ(+r.B->ImgData.State, +isEnable) << c.name << ": still shown while the motion plays";
    r.Step(200);
    EXPECT_EQ(+r.B->ImgData.State, +isDisable) << c.name << ": the motion ended the display";
  }
}

TEST(ButtonShow, WithoutADisableMotionHidesAtOnce) {
  // Both names are removed because a locked button falls back to *Disable when *OnLockDisable is
  // missing.
  Rig r(Without(AllMotions, {u"*OnLockDisable", u"*Disable"}));
  r.B->SetLock(true);
  r.B->Hide(false);
  EXPECT_EQ(+r.B->ImgData.State, +isDisable);
}

// ------------------------------------------------------------ saved state

TEST(ButtonSave, RoundTripAndDamage) {
  Rig r;
  r.B->SetCheck(true);
  r.B->SetLock(true);
  r.B->BtnData.EventCounter = 2;
  TMemoryStream ss;
  TBinaryWriter w(ss);
  ASSERT_TRUE(r.B->SaveToStream(w));
  // The saved bytes are copied so that damaged variants can be made from them.
  const TBytes good(ss.View().begin(), ss.View().end());

  TButtonLib b(r.F.Reader());
  TBinaryReader rd(good);
  ASSERT_TRUE(b.LoadFromStream(rd));
  // The load must consume exactly the bytes the save wrote.
  EXPECT_TRUE(rd.AtEnd());
  EXPECT_TRUE(b.Checked());
  EXPECT_TRUE(b.Locked());
  EXPECT_EQ(+b.BtnData.EventCounter, 2);
  EXPECT_EQ(b.GetMotionName(), r.Motion());
  EXPECT_EQ(b.BaseFilename(), u"btn.b");

  // A damaged button record, or one cut short, changes nothing.
  TBytes version = good;
  // A byte 42 from the end, which the test names version, is set to 77.
  version[good.size() - 42] = 77;
  const TBytes cut(good.begin(), good.end() - 5);
  for (const TBytes& bad : {version, cut}) {
    TButtonLib c(r.F.Reader());
    c.SetCheck(false);
    // Preset values that a refused load must leave as they are: unchecked, x of 7, and no file.
    c.Position(7, 8, 0, 100, 100, 0, 0, 0);
    TBinaryReader br(bad);
    EXPECT_FALSE(c.LoadFromStream(br));
    EXPECT_FALSE(c.Checked());
    EXPECT_EQ(+c.ImgData.x, 7);
    EXPECT_TRUE(c.BaseFilename().empty());
  }
}

// ------------------------------------------------------------ commands

using test::TScriptRunner;

struct ButtonCommands : ::testing::Test {
  TScriptRunner Run;
  TKelObjectManager* M = nullptr;
  Files F;

  ButtonCommands() {
    F.Map[u"btn.b"] = Motions(AllMotions);
    // The runner calls this factory to build the manager. M keeps a raw pointer after ownership
    // passes to the runner.
    Run.Host.MakeObjects = [this] {
      auto m = std::make_unique<TKelObjectManager>();
      for (TKelObjectDataType t : {dtSnd, dtDSnd})
        m->RegisterKind(t, [t](const std::u16string& name) { return std::make_unique<TKelObjectDataHandle>(name, t); });
      m->RegisterKind(dtBtn, [this](const std::u16string& name) {
        return std::make_unique<TKelButtonObject>(name, dtBtn, F.Reader(), nullptr);
      });
      m->SetCommandSet(TKelCommandSet::csButton, MakeButtonCommandHandler(*m));
      M = m.get();
      return std::unique_ptr<IScriptObjects>(std::move(m));
    };
    // The script declares a global button b, brings it into scope and waits long enough that the
    // thread stays alive while the tests send commands.
    Run.Start("@@top\n\\gvar,btn,b\n\\scp,b\n\\wait,100000\n");
    Run.Frame();
    EXPECT_FALSE(Run.Errors.Flag) << Run.Errors.Text();
  }

  TButtonLib& Button() {
    // The script's b is found in the manager under the name "0_b,0".
    auto* o = dynamic_cast<TKelButtonObject*>(M->SearchObj(u"0_b,0"));
    EXPECT_NE(o, nullptr);
    return o->Button();
  }
  int32_t Do(std::u16string_view text) {
    // Errors are cleared first, so a flag set afterwards belongs to this text alone.
    Run.Errors.Clear();
    Run.S->DecodeText(text);
    EXPECT_FALSE(Run.Errors.Flag) << Run.Errors.Text();
    // Each query command leaves its answer in ResultInt[0].
    return Run.Int(u"ResultInt[0]");
  }
};

TEST_F(ButtonCommands, LockCheckAndClick) {
  TButtonLib& b = Button();
  ASSERT_TRUE(b.Load(u"btn.b"));
  b.SetHitSize(0, 0, 40, 30);
  b.Position(100, 100, 0, 100, 100, 0, 0, 0);
  b.SetSelectPosition(20, 15);
  b.Show(true);
  b.TimeMove(nullptr, 0xFFFFFFFFu, 0);

  EXPECT_EQ(Do(u"\\ck,1\\?ck"), 1);
  EXPECT_EQ(Do(u"\\ck,0\\?ck"), 0);
  EXPECT_EQ(Do(u"\\lk,1\\?lk"), 1);
  // While the button is locked, the script click \bc is refused and \?bc reads 0.
  EXPECT_EQ(Do(u"\\bc\\?bc"), 0) << "a locked button takes no click";
  EXPECT_EQ(Do(u"\\lk,0\\?lk"), 0);
  // A script's click needs no press by the player.
  EXPECT_EQ(Do(u"\\bc\\?bc"), 1);
  EXPECT_EQ(b.GetMotionName(), u"*OnClick");
  // After a script click, \?bc stays 1 for three 16 ms manager steps and reads 0 after the fourth.
  for (int32_t want : {1, 1, 1, 0}) {
    M->TimeMove(16);
    EXPECT_EQ(Do(u"\\?bc"), want);
  }
}

TEST_F(ButtonCommands, ManagerClickReachesTheButton) {
  TButtonLib& b = Button();
  ASSERT_TRUE(b.Load(u"btn.b"));
  b.SetHitSize(0, 0, 40, 30);
  b.Position(100, 100, 0, 100, 100, 0, 0, 0);
  b.Show(true);
  M->TimeMove(0);
  // The press and release go through the manager's mouse routing, not to the button directly.
  M->MouseMove(Left, 110, 110);
  M->MouseMove(0, 110, 110);
  EXPECT_TRUE(M->Click(110, 110));
  EXPECT_TRUE(b.Clicked());
}

}  // namespace
}  // namespace kel
