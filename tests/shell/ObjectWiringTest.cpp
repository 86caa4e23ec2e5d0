// Interpreters running with the runtime's object manager: object variables
// create and free objects, statements reach the objects in scope, the frame
// steps, draws and clicks them, and saves carry them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/TextUtil.h"
#include "graphics/ARGB8888CellDraw.h"
#include "platform/HeadlessMessageBox.h"
#include "platform/HeadlessWindow.h"
#include "scene/KelObjectManager.h"
#include "scene/MessageObject.h"
#include "script/ScriptRunner.h"
#include "script/ScriptSyntax.h"
#include "script/ValueArray.h"
#include "TempGame.h"
#include "shell/ErrorLog.h"
#include "shell/KelSystem.h"
#include "shell/Messages.h"
#include "shell/SystemData.h"

namespace kel {
namespace {

using test::TScriptRunner;

std::string U8(std::u16string_view s) { return Utf16ToUtf8(s); }

// A stand-in for a drawable kind ("timer" objects are stepped, drawn and
// hit-tested by the manager): records what the passes hand it and saves
// one value of its own.
class TRecorder final : public TKelObjectDataCustom {
 public:
  explicit TRecorder(std::u16string name) : TKelObjectDataCustom(std::move(name), dtTimer, stCam) {}

  int32_t Pri = 0;
  int32_t Value = 0;
  bool TakesClick = false;
  std::function<void()> OnTime;
  int32_t Steps = 0, LastT = 0, Draws = 0, LastX = 0, LastY = 0, Clicks = 0;
  uint32_t StepMask = 0, DrawMask = 0, ClickMask = 0;

  void TimeMove(TARGB8888CellDraw*, uint32_t mask, int32_t t, int32_t) override {
    ++Steps;
    StepMask = mask;
    LastT = t;
    if (OnTime) OnTime();
  }
  void Draw(TARGB8888CellDraw&, uint32_t mask, const TMatrix4&, int32_t) override {
    ++Draws;
    DrawMask = mask;
  }
  void MouseMove(uint32_t, uint32_t, int32_t x, int32_t y) override {
    LastX = x;
    LastY = y;
  }
  bool Click(uint32_t mask, int32_t, int32_t) override {
    ++Clicks;
    ClickMask = mask;
    return TakesClick;
  }
  int32_t GetSortPri() const override { return Pri; }

 protected:
  void SavePayload(TBinaryWriter& w) const override { w.I32(Value); }
  bool LoadPayload(TBinaryReader& r) override {
    const int32_t v = r.I32();
    if (!r.Ok()) return false;
    Value = v;
    return true;
  }
};

// Runners whose interpreters each make their manager through the system
// object, as the runtime's do; "timer" objects are recorders and "math"
// objects take "\zap".
struct Wiring : ::testing::Test {
  ManualClock Clock{1000, ManualClock::SleepMode::Advance};
  HeadlessWindow Window;
  HeadlessMessageBox Boxes;
  TSystemData Settings;
  TErrorLog Log;
  TMessages Messages;
  std::unique_ptr<TKelSystem> Kel;
  TScriptRunner Run;
  std::vector<TKelObjectManager*> Managers;  // owned by the interpreters, in creation order
  std::vector<std::string> Zapped;           // "object(argument)" per "\zap" taken
  int32_t PointerX = 0, PointerY = 0;
  uint32_t PointerShift = 0;  // held buttons as shift bits (8: left)

  Wiring() {
    Settings.Init();
    Settings.ScreenWidth = 64;
    Settings.ScreenHeight = 64;
    Kel = std::make_unique<TKelSystem>(TPlatform{&Clock, &Window, &Boxes, nullptr}, Settings, Log, Messages);
    Kel->Initialize(nullptr, nullptr, nullptr);
    Wire(Run);
  }

  void Wire(TScriptRunner& r) {
    r.Host.Cell = &Kel->Cell();
    r.Host.Pointer = [this](int32_t& x, int32_t& y) {
      x = PointerX;
      y = PointerY;
    };
    r.Host.PointerShift = [this] { return PointerShift; };
    r.Host.MakeObjects = [this] {
      std::unique_ptr<TKelObjectManager> m = Kel->MakeObjectManager();
      m->RegisterKind(dtTimer, [](const std::u16string& name) { return std::make_unique<TRecorder>(name); });
      m->SetKindCommands(dtMath, [this](TKelScript& s, uint32_t code, const std::vector<std::u16string>& args,
                                        TKelObjectDataCustom& o) {
        if (code != CommandCodeOf("zap")) return false;
        Zapped.push_back(U8(o.Name()) + "(" + U8(args[1]) + ")");
        // The argument may run script, which may free objects in scope.
        if (args[1] == u"del") s.DecodeText(u"\\del,m2");
        return true;
      });
      Managers.push_back(m.get());
      return std::unique_ptr<IScriptObjects>(std::move(m));
    };
  }

  // A new game interpreter running text from "@@top".
  void Restart(std::string_view text) {
    Managers.clear();
    Zapped.clear();
    Run.S.reset();
    Run.Errors.Clear();
    Run.Start(text);
  }

  TKelObjectManager& M() { return *Managers.at(0); }
  TRecorder* Recorder(std::u16string_view name) { return dynamic_cast<TRecorder*>(M().SearchObj(name)); }
  // The objects of the test's variables (named "v..."), in creation order.
  static std::vector<std::string> Own(const TKelObjectManager& m) {
    std::vector<std::string> r;
    for (size_t i = 0; i < m.Count(); ++i) {
      const std::string n = U8(m.At(i)->Name());
      if (n.find("_v") != std::string::npos) r.push_back(n);
    }
    return r;
  }
  // Error lines that name a message key (the "script:" and "param:" lines
  // left out).
  std::vector<std::string> Keys() const {
    std::vector<std::string> r;
    for (const auto& l : Run.Errors.Lines) {
      const std::string s = U8(l);
      if (s.rfind("script:", 0) != 0 && s.rfind("param:", 0) != 0) r.push_back(s);
    }
    return r;
  }
};

TEST_F(Wiring, BuiltInServiceObjectsLiveInTheManager) {
  Run.Make();
  ASSERT_EQ(Managers.size(), 1u);
  for (const char16_t* name : {u"0_sys,0", u"0_path,0", u"0_llog,0", u"0_snd,0", u"0_twitter,0", u"0_ext,0"})
    EXPECT_NE(M().SearchObj(name), nullptr) << U8(name);
  EXPECT_FALSE(Run.Errors.Flag) << Run.Errors.Text();
  // A reset frees and makes them again, nothing else.
  const size_t n = M().Count();
  Run.S->DecodeText(u"\\gvar,timer,vt");
  Run.S->Init();
  EXPECT_EQ(M().Count(), n);
}

TEST_F(Wiring, VariablesCreateAndFreeTheirObjects) {
  Run.Start("@@top\n\\sub,@@local\n\\wait,100000\n@@local\n\\var,path,vp\n\\wait,50\n\\ret\n");
  TKelScript& s = *Run.S;
  s.DecodeText(u"\\gvar,timer,vt[3]\\gvar,math,vm");
  EXPECT_EQ(Own(M()), (std::vector<std::string>{"0_vt,0", "0_vt,1", "0_vt,2", "0_vm,0"}));
  s.DecodeText(u"\\del,vt");
  EXPECT_EQ(Own(M()), (std::vector<std::string>{"0_vm,0"}));
  s.DecodeText(u"\\gvar,timer,vt");
  EXPECT_EQ(Own(M()), (std::vector<std::string>{"0_vm,0", "0_vt,0"}));
  // A name declared twice keeps its first object.
  TRecorder* first = Recorder(u"0_vt,0");
  ASSERT_NE(first, nullptr);
  s.DecodeText(u"\\gvar,timer,vt");
  EXPECT_EQ(Recorder(u"0_vt,0"), first);
  Run.Errors.Clear();
  // A routine's local object lives while the routine runs.
  Run.Frame();
  EXPECT_EQ(Own(M()).size(), 3u);
  EXPECT_NE(Own(M()).back().find("_vp,0"), std::string::npos);
  Run.Frames(5);
  EXPECT_EQ(Own(M()), (std::vector<std::string>{"0_vm,0", "0_vt,0"}));
  EXPECT_FALSE(Run.Errors.Flag) << Run.Errors.Text();
}

TEST_F(Wiring, KindsAreMadeOnlyWithTheirClass) {
  struct Case {
    const char* Type;
    bool Made;
  };
  const Case cases[] = {{"img", true},    {"msg", true},   {"btn", true},    {"bar", true},    {"simg", true},
                        {"theora", false}, {"list", false}, {"spine", false}, {"nosuch", false}, {"timer", true},
                        {"SYS", true},     {"snd", true},   {"path", true},   {"camex", true}};
  for (const Case& c : cases) {
    Restart(std::string("@@top\n\\gvar,") + c.Type + ",vt\n");
    Run.Frame();
    EXPECT_EQ(M().SearchObj(u"0_vt,0") != nullptr, c.Made) << c.Type;
    EXPECT_EQ(Keys(), c.Made ? std::vector<std::string>{}
                             : std::vector<std::string>{"script_calccreateobjecterror:0_vt,0"})
        << c.Type;
  }
}

TEST_F(Wiring, StatementRunsOnEveryObjectInScope) {
  Run.Start(
      "@@top\n\\gvar,int,after\n\\gvar,math,m1\n\\gvar,path,p\n\\gvar,math,m2\n\\scp,m1,p,m2\n\\ZAP,7\n"
      "\\cal,after=1\n");
  Run.Frame();
  EXPECT_EQ(Zapped, (std::vector<std::string>{"0_m1,0(7)", "0_m2,0(7)"}));
  // One report for the object that does not take it; it stops the script.
  EXPECT_EQ(Keys(), (std::vector<std::string>{"script_undefinedfunction1:\\ZAP(path)"}));
  EXPECT_EQ(U8(Run.Errors.Lines.at(1)), "script:\\ZAP,7");
  EXPECT_EQ(Run.Int(u"after"), 0);
}

TEST_F(Wiring, ScopeErrors) {
  struct Case {
    const char* Script;
    std::vector<std::string> Keys;
    size_t Zapped;
  };
  const Case cases[] = {
      {"\\zap,1", {"script_undefinedfunction1:\\zap", "script_unscopeobject:\\zap,1"}, 0},
      {"\\scp,\"ghost\",m1\n\\zap,1", {"script_undefinedobject:ghost"}, 1},
      {"\\scp,\"\",m1\n\\zap,1", {"script_undefinedfunction1:\\zap", "script_unscopeobject:\\zap,1"}, 0},
  };
  for (const Case& c : cases) {
    Restart(std::string("@@top\n\\gvar,math,m1\n") + c.Script + "\n");
    Run.Frame();
    EXPECT_EQ(Keys(), c.Keys) << c.Script;
    EXPECT_EQ(Zapped.size(), c.Zapped) << c.Script;
  }
}

TEST_F(Wiring, ObjectFreedByAScriptRunFromItsCommand) {
  // m1's command deletes m2's variable while the scope is being walked.
  Run.Start("@@top\n\\gvar,math,m1\n\\gvar,math,m2\n\\scp,m1,m2\n\\zap,del\n");
  Run.Frame();
  EXPECT_EQ(Zapped, (std::vector<std::string>{"0_m1,0(del)"}));
  EXPECT_EQ(Keys(), (std::vector<std::string>{"script_undefinedobject:0_m2,0"}));
  EXPECT_EQ(M().SearchObj(u"0_m2,0"), nullptr);
}

TEST_F(Wiring, ObjectFreedByAScriptRunFromAStep) {
  Run.Start("@@top\n\\gvar,timer,t1\n\\gvar,timer,t2\n\\gvar,timer,t3\n\\wait,100000\n");
  Run.Frame();
  TRecorder* t1 = Recorder(u"0_t1,0");
  TRecorder* t3 = Recorder(u"0_t3,0");
  ASSERT_TRUE(t1 && t3);
  t1->OnTime = [this] { Run.S->DecodeText(u"\\del,t2"); };
  Run.Frame();
  EXPECT_EQ(M().SearchObj(u"0_t2,0"), nullptr);
  EXPECT_EQ(t3->Steps, 1);
  EXPECT_FALSE(Run.Errors.Flag) << Run.Errors.Text();
}

TEST_F(Wiring, FrameStepsDrawsAndClicksTheObjects) {
  Run.Start("@@top\n\\gvar,timer,low,high\n\\wait,100000\n");
  Run.Frame();
  TRecorder* low = Recorder(u"0_low,0");
  TRecorder* high = Recorder(u"0_high,0");
  ASSERT_TRUE(low && high);
  high->Pri = TKelObjectManager::SystemPriority;  // the system layer
  Run.S->GameData.InputMask = 5;
  Run.S->GameData.OutputMask = 6;
  Run.S->GameData.Lock = 0;
  PointerX = 12;
  PointerY = 34;
  Run.Frame(20);
  EXPECT_EQ(low->LastT, 20);
  EXPECT_EQ(low->StepMask, 5u);
  EXPECT_EQ(high->LastX, 12);
  EXPECT_EQ(high->LastY, 34);

  Run.S->Draw(false, true, 0, 0, false);
  EXPECT_EQ(low->DrawMask, 6u);  // mask 0: the output mask
  Run.S->Draw(false, true, 0, 9, false);
  EXPECT_EQ(low->DrawMask, 9u);
  EXPECT_EQ(high->Draws, 2);
  Run.S->Draw(false, false, 0, 0, false);  // without the system layer
  EXPECT_EQ(high->Draws, 2);
  EXPECT_EQ(low->Draws, 3);

  // View mode: no system layer, and the pointer leaves the picture.
  Run.S->SetPlayMode(spView);
  Run.S->Draw(false, true, 0, 0, false);
  EXPECT_EQ(high->Draws, 2);
  EXPECT_EQ(low->Draws, 4);
  Run.Frame();
  EXPECT_EQ(low->LastX, 4096);
  Run.S->SetPlayMode(spNormal);

  // A click reaches the objects under the input mask.
  Run.Keys.push_back({u"click", u"", u"", u"", 1});
  Run.Frame();
  EXPECT_EQ(high->Clicks, 1);
  EXPECT_EQ(high->ClickMask, 5u);
}

// A '\btn' wait ends on a click on a button with the button and its values
// as the results; the click is pressed and released in one frame, so the
// button must learn of the press before the click is handled.  A click
// beside the button leaves the wait on.
TEST_F(Wiring, ButtonWaitEndsWithTheClickedButton) {
  Run.Start(
      "@@top\n\\gvar,int,after\n\\gvar,btn,vb\n\\scp,vb\n\\l,\"rect,0,0,20,10,$FFFFFFFF\"\n"
      "\\ss,0,0,20,10\n\\ui,7,8\n\\us,\"yes\"\n\\p,20,30,0,0\n\\e\n\\btn\n\\cal,after=1\n\\stop\n");
  Run.Frames(3);
  const auto click = [&](int32_t x, int32_t y) {
    PointerX = x, PointerY = y;
    PointerShift = 8;
    Run.Keys.push_back({u"click", u"", u"", u"", 1});
    Run.Frame();
    PointerShift = 0;
    Run.Frames(2);
  };
  click(50, 35);
  EXPECT_EQ(Run.Int(u"after"), 0);
  click(25, 35);
  EXPECT_EQ(Run.Int(u"after"), 1);
  EXPECT_EQ(Run.Str(u"ResultBtn"), "0_vb,0");
  EXPECT_EQ(Run.Int(u"ResultBtnInt[1]"), 8);
  EXPECT_EQ(Run.Str(u"ResultBtnStr[0]"), "yes");
  EXPECT_FALSE(Run.Errors.Flag) << Run.Errors.Text();
}

// Message windows type with the engine's font slots and configured speed;
// an unknown inline code is logged as a warning and the game goes on.
TEST_F(Wiring, MessageWindowsTypeAndWarnOfUnknownCodes) {
  test::TempGame dir;
  Log.SetFile(dir.Root / "ERRORLOG.txt");
  Settings.MessageSpeed = 0;
  Run.Start(
      "@@top\n\\gvar,int,after\n\\gvar,msg,vm\n\\scp,vm\n\\l,\"\"\n\\ts,0,0,60,40\n\\e\n"
      "\\t,\"[zz]ab\"\n\\msg\n\\cal,after=1\n\\stop\n");
  Run.Frames(3);
  EXPECT_EQ(Run.Int(u"after"), 1);
  EXPECT_FALSE(Run.Errors.Flag) << Run.Errors.Text();
  EXPECT_FALSE(Log.ErrorFlag());
  EXPECT_NE(dir.Read("ERRORLOG.txt").find("[WARNING]:"), std::string::npos);
  EXPECT_NE(dir.Read("ERRORLOG.txt").find("zz"), std::string::npos);
  auto* window = dynamic_cast<TKelMessageObject*>(M().SearchObj(u"0_vm,0"));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Window().MsgData.State, mlNormal);
  EXPECT_GT(window->Window().MsgData.CursorW, 0) << "two characters were typed";
}

TEST_F(Wiring, SaveAndLoadCarryTheObjects) {
  const std::string text = "@@top\n\\gvar,timer,vt[2]\n\\gvar,math,vm\n\\wait,100000\n";
  Run.Start(text);
  Run.Frame();
  Recorder(u"0_vt,0")->Value = 11;
  Recorder(u"0_vt,1")->Value = 22;
  Recorder(u"0_vt,1")->UpdatePriority = -3;
  TMemoryStream save;
  ASSERT_TRUE(Run.S->SaveToStream(save));

  // A fresh interpreter with an object of its own that the load replaces.
  TScriptRunner other;
  Wire(other);
  other.AddFile(u"main.s", text);
  other.Make();
  other.S->DecodeText(u"\\gvar,timer,vx");
  TKelObjectManager& m = *Managers.at(1);
  ASSERT_NE(m.SearchObj(u"0_vx,0"), nullptr);

  // A cut save is refused and changes nothing.
  TMemoryStream cut(TBytes(save.View().begin(), save.View().end() - 3));
  EXPECT_FALSE(other.S->LoadFromStream(cut));
  EXPECT_EQ(Own(m), (std::vector<std::string>{"0_vx,0"}));

  save.Seek(0);
  ASSERT_TRUE(other.S->LoadFromStream(save));
  EXPECT_FALSE(other.Errors.Flag) << other.Errors.Text();
  EXPECT_EQ(Own(m), (std::vector<std::string>{"0_vt,0", "0_vt,1", "0_vm,0"}));
  EXPECT_EQ(m.SearchObj(TValueArray::ProbeObjectName), nullptr);
  auto* t0 = dynamic_cast<TRecorder*>(m.SearchObj(u"0_vt,0"));
  auto* t1 = dynamic_cast<TRecorder*>(m.SearchObj(u"0_vt,1"));
  ASSERT_TRUE(t0 && t1);
  EXPECT_EQ(t0->Value, 11);
  EXPECT_EQ(t1->Value, 22);
  EXPECT_EQ(t1->UpdatePriority, -3);
  EXPECT_NE(m.SearchObj(u"0_sys,0"), nullptr);  // the built-in service objects are back too
}

TEST_F(Wiring, AttachedInterpreterReachesTheTargetsObjects) {
  Run.Start("@@top\n\\gvar,math,m\n\\wait,100000\n");
  Run.Frame();
  TScriptRunner sys;
  Wire(sys);
  sys.Make(u"SystemThread");
  sys.S->Attach(Run.S.get());
  sys.S->DecodeText(u"\\srct,1\\scp,m\\zap,2");
  EXPECT_EQ(Zapped, (std::vector<std::string>{"0_m,0(2)"}));
  EXPECT_FALSE(sys.Errors.Flag) << sys.Errors.Text();
}

}  // namespace
}  // namespace kel
