/*
 * Tests for the object manager. A probe kind logs each call it gets as "name:what", so the tests
 * can check which objects a time, draw, mouse or click pass reached and in what order. The fixture
 * registers the probe for seven kinds, so objects can be made either through the manager's by-name
 * creation or added directly. The tests cover the kind and command-code tables, name and handle
 * lookup after deletion, priority order, camera conversion, interception, deletion during a walk,
 * keyboard selection moves, command dispatch through handler chains, and save records, including
 * damaged ones.
 */
#include "scene/KelObjectManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/TextUtil.h"
#include "graphics/ARGB8888CellDraw.h"
#include "script/KelScript.h"
#include "script/ScriptErrorLog.h"
#include "script/ScriptSyntax.h"

namespace kel {
namespace {

// Log entries and gtest messages are built from UTF-8, so the UTF-16 names are converted before
// they are printed or compared as std::string.
std::string U8(std::u16string_view s) { return Utf16ToUtf8(s); }

// A test-only kind: a rectangle with a priority, logging every call it gets.
class TProbe : public TKelObjectDataCustom {
 public:
  // The select class comes from the kind table for the given type, so a probe is filtered in the
  // select-class passes like a real object of that kind. Log may be null, as in the damaged-record
  // test; Note checks for that.
  TProbe(std::u16string name, TKelObjectDataType type, std::vector<std::string>* log)
      : TKelObjectDataCustom(std::move(name), type, KelObjectKind(type).SelectType), Log(log) {}

  int32_t Pri = 0;
  bool Intercept = false;
  bool TakesClick = false;
  // With X2 = -1 below X1 = 0, CheckHitArea is false for every point until a test sets the
  // rectangle.
  int32_t X1 = 0, Y1 = 0, X2 = -1, Y2 = -1;  // hit rectangle, inclusive; empty by default
  // SelectPoint copies this value as it is. The selection tests mark a probe with no select point
  // through the value's own fields ({0, 0, ...}), not through SelectPoint's result.
  TKelSelectPoint Select;
  int32_t Value = 0;  // the payload
  TMatrix4 Mat = TMatrix4::Identity();
  TKelAnchorResolver Resolver;
  // These callbacks let a test run code inside a pass, for example deleting objects while the
  // manager is walking them.
  std::function<void()> OnTime, OnClick;
  // The matrix the last Draw received, so the camera tests can compare what the manager passed for
  // world and system objects.
  TMatrix4 DrawnWith;
  int32_t LastX = 0, LastY = 0;

  uint32_t LastMask = 0;
  int32_t LastT = 0;
  // Returned by MessageWait, so a test can check that the manager reports a message object's wait
  // state.
  TMessageWaitState Wait = TMessageWaitState::mwIdle;
  TMessageWaitState MessageWait() const override { return Wait; }

  // The mask and step time are recorded for the interpreter entry-point test, which checks that
  // SetMask and TimeMove(16) reach the objects.
  void TimeMove(TARGB8888CellDraw*, uint32_t mask, int32_t t, int32_t) override {
    LastMask = mask;
    LastT = t;
    Note("time");
    if (OnTime) OnTime();
  }
  void Draw(TARGB8888CellDraw&, uint32_t, const TMatrix4& mat, int32_t) override {
    Note("draw");
    DrawnWith = mat;
  }
  void MouseMove(uint32_t, uint32_t, int32_t x, int32_t y) override {
    Note("move");
    LastX = x;
    LastY = y;
  }
  // The callback runs before the answer is computed. The probe takes a click only when TakesClick
  // is set and the point lies in its inclusive hit rectangle.
  bool Click(uint32_t, int32_t x, int32_t y) override {
    Note("click");
    LastX = x;
    LastY = y;
    if (OnClick) OnClick();
    return TakesClick && CheckHitArea(0, x, y);
  }
  int32_t GetSortPri() const override { return Pri; }
  bool CheckHitArea(uint32_t, int32_t x, int32_t y) const override {
    return x >= X1 && x <= X2 && y >= Y1 && y <= Y2;
  }
  bool MouseInterception() const override { return Intercept; }
  // Always reports a point. The manager decides from the copied value whether the object is a
  // candidate.
  bool SelectPoint(TKelSelectPoint& p) const override {
    p = Select;
    return true;
  }
  bool CurrentMatrix(TMatrix4& m) const override {
    m = Mat;
    return true;
  }
  // The manager hands the resolver to image-like objects. It stays empty for kinds such as the
  // timer, and the anchor test checks for that.
  void SetAnchorResolver(TKelAnchorResolver r) override { Resolver = std::move(r); }

 protected:
  // The payload is one 32-bit integer, written after the header that the base class writes.
  void SavePayload(TBinaryWriter& w) const override { w.I32(Value); }
  // A failed read or a negative value refuses the record and leaves Value unchanged. For example,
  // setting byte 15 of the damaged-record sample to 0x80 sets the payload's sign bit, so the load
  // fails.
  bool LoadPayload(TBinaryReader& r) override {
    const int32_t v = r.I32();
    if (!r.Ok() || v < 0) return false;  // negative values are refused
    Value = v;
    return true;
  }

 private:
  // Produces entries such as "c:time" or "top:click", in call order.
  void Note(const char* what) {
    if (Log) Log->push_back(U8(Name()) + ":" + what);
  }
  std::vector<std::string>* Log;
};

// The script needs an error log. This one only remembers that something was written.
class TNullErrors final : public IScriptErrorLog {
 public:
  void Write(const std::u16string&) override { Flag = true; }
  bool ErrorFlag() const override { return Flag; }
  bool Flag = false;
};

struct ManagerFixture : ::testing::Test {
  std::vector<std::string> Log;
  TKelObjectManager M;

  // Each factory captures its type, so M.Create with the type name of any of these seven kinds
  // builds a logging probe of that type.
  ManagerFixture() {
    for (TKelObjectDataType t : {dtImg, dtMsg, dtBtn, dtSImg, dtSBtn, dtTimer, dtBar})
      M.RegisterKind(t, [this, t](const std::u16string& n) { return std::make_unique<TProbe>(n, t, &Log); });
  }
  // Objects added this way skip the by-name factory. The result is null when Add refuses, for
  // example for a name already in use.
  TProbe* Make(const std::u16string& name, TKelObjectDataType t = dtBtn, int32_t pri = 0) {
    auto p = std::make_unique<TProbe>(name, t, &Log);
    p->Pri = pri;
    TProbe* raw = p.get();
    return M.Add(std::move(p)) ? raw : nullptr;
  }
};

// ============================================================ kinds and codes

TEST(ObjectKinds, TypeNamesSelectClassesAndHandles) {
  // Name lookup ignores case ("IMG", "Timer"). The Handle column tells a handle kind from one that
  // owns a class of its own.
  struct Row {
    const char16_t* Name;
    TKelObjectDataType Type;
    TKelObjectSelectType Select;
    bool Handle;
  };
  const Row rows[] = {
      {u"sys", dtSys, stObj, true},     {u"IMG", dtImg, stImg, false},   {u"msg", dtMsg, stMsg, false},
      {u"bar", dtBar, stBtn, false},    {u"eff", dtEff, stEff, true},    {u"scsr", dtSCsr, stSImg, true},
      {u"csr", dtCsr, stImg, true},     {u"sbtn", dtSBtn, stSBtn, false},{u"theora", dtTheora, stImg, false},
      {u"Timer", dtTimer, stCam, false},{u"camex", dtCamEx, stCam, true},{u"ext", dtExt, stExt, true},
      {u"twitter", dtTwitter, stObj, true}, {u"mdat", dtMDat, stObj, true}, {u"snd", dtSnd, stObj, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(U8(r.Name));
    const auto t = KelObjectKindByName(r.Name);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(*t, r.Type);
    EXPECT_EQ(KelObjectKind(*t).SelectType, r.Select);
    EXPECT_EQ(KelObjectKind(*t).Handle, r.Handle);
  }
  // Unknown names and the empty name give no kind. dtBak and dtSpine have type names ("none",
  // "spine"), but lookup by those names still fails.
  for (const char16_t* none : {u"none", u"spine", u"", u"dll", u"imgx"}) EXPECT_FALSE(KelObjectKindByName(none)) << U8(none);
  EXPECT_EQ(KelObjectTypeName(dtBak), u"none");
  EXPECT_EQ(KelObjectTypeName(dtSpine), u"spine");
}

TEST(ObjectKinds, CommandCodes) {
  struct Row {
    const char16_t* Word;
    uint32_t Code;
  };
  // The leading backslash is dropped, and case and characters after the fourth are ignored:
  // "\LOADX" gives the code of "load" and "\imgload" gives that of "imgl". Shorter words pack
  // their characters from the low byte up: "\?p" is 0x3F | 0x70 << 8 = 0x703F, and a bare "\" is
  // 0.
  const Row rows[] = {
      {u"\\load", CommandCodeOf("load")},  {u"\\LOADX", CommandCodeOf("load")}, {u"\\imgload", CommandCodeOf("imgl")},
      {u"\\ImgL", CommandCodeOf("imgl")},  {u"\\?p", 0x703Fu},                  {u"\\a", 0x61u},
      {u"\\", 0u},
  };
  for (const Row& r : rows) EXPECT_EQ(CommandCode(r.Word), r.Code) << U8(r.Word);
}

// A chain lists the command sets tried for a kind, in order. Spine and bak have none; kinds with
// csKind use the commands set per kind through SetKindCommands.
TEST(ObjectKinds, HandlerChains) {
  using enum TKelCommandSet;
  struct Row {
    TKelObjectDataType Type;
    std::vector<TKelCommandSet> Chain;
  };
  const Row rows[] = {
      {dtImg, {csImage}},         {dtSImg, {csImage}},         {dtCsr, {csImage}},
      {dtSCsr, {csImage}},        {dtMsg, {csImage, csMessage}}, {dtBtn, {csImage, csMessage, csButton}},
      {dtSBtn, {csImage, csMessage, csButton}}, {dtBar, {csScrollBar}}, {dtMDat, {csSaveStack}},
      {dtTDat, {csSaveStack}},    {dtSnd, {csSound}},          {dtDSnd, {csSound}},
      {dtSpine, {}},              {dtBak, {}},
      {dtSys, {csKind}},          {dtTimer, {csKind}},         {dtDLL, {csKind}},
  };
  for (const Row& r : rows) {
    const auto chain = KelCommandChain(r.Type);
    EXPECT_EQ(std::vector<TKelCommandSet>(chain.View().begin(), chain.View().end()), r.Chain)
        << U8(KelObjectTypeName(r.Type));
  }
}

// ============================================================ creation and names

TEST_F(ManagerFixture, CreationByTypeName) {
  // Only kinds with a registered factory, or handle kinds, can be created. Both kind names and
  // object names are matched without regard to case, as the lookup of "0_SYS,0" shows.
  EXPECT_TRUE(M.Create(u"SYS", u"0_sys,0"));           // a handle kind needs no class of its own
  EXPECT_TRUE(M.Create(u"img", u"3_bg,0"));
  EXPECT_FALSE(M.Create(u"list", u"4_l,0"));           // an owning kind whose class is not there
  EXPECT_FALSE(M.Create(u"snd", u"5_s,0"));
  EXPECT_FALSE(M.Create(u"spine", u"6_sp,0"));
  EXPECT_FALSE(M.Create(u"none", u"7_n,0"));
  EXPECT_FALSE(M.Create(u"bogus", u"8_b,0"));
  ASSERT_EQ(M.Count(), 2u);
  EXPECT_EQ(M.SearchObj(u"0_SYS,0")->DataType(), dtSys);
  EXPECT_EQ(M.SearchObj(u"3_bg,0")->DataType(), dtImg);
}

TEST_F(ManagerFixture, PluginClassesComeBetweenTheGroups) {
  // The three creations show the order in which a class name is resolved: a registered owning kind
  // first ("img"), then the plug-in factory ("Walker" is no kind), and handle kinds such as "sys"
  // only after the plug-in declines.
  M.SetPluginFactory([this](std::u16string_view cls, const std::u16string& name) -> std::unique_ptr<TKelObjectDataCustom> {
    if (cls == u"img" || cls == u"sys" || cls == u"walker") return std::make_unique<TProbe>(name, dtDLL, &Log);
    return nullptr;
  });
  EXPECT_EQ(M.CreateObject(u"img", u"a")->DataType(), dtImg);     // never reaches the plug-in
  EXPECT_EQ(M.CreateObject(u"Walker", u"b")->DataType(), dtDLL);
  EXPECT_EQ(M.CreateObject(u"sys", u"c")->DataType(), dtDLL);     // the plug-in wins over service kinds
}

TEST_F(ManagerFixture, DuplicateNameLeavesTheFirstObject) {
  // A second object under the same name, in any case and of any kind, is refused. The first object
  // keeps its value and its type.
  TProbe* first = Make(u"1_b,0", dtBtn, 5);
  ASSERT_NE(first, nullptr);
  first->Value = 42;
  EXPECT_EQ(Make(u"1_B,0", dtImg, 9), nullptr);
  EXPECT_FALSE(M.Create(u"img", u"1_b,0"));
  ASSERT_EQ(M.Count(), 1u);
  EXPECT_EQ(M.SearchObj(u"1_b,0"), first);
  EXPECT_EQ(first->Value, 42);
  EXPECT_EQ(first->DataType(), dtBtn);
  EXPECT_FALSE(M.Add(nullptr));
}

TEST_F(ManagerFixture, DeletedObjectsAreNeverFoundAgain) {
  // Handles and the name cache must both forget a deleted object. The search of "A" fills the
  // cache first, so the lookup of "a" after Delete tests that the cache entry is dropped.
  TProbe* a = Make(u"a");
  Make(u"b");
  TKelObjectHandle ha = M.HandleOf(u"a");
  ASSERT_EQ(M.SearchObj(u"A"), a);  // now in the name cache
  ASSERT_EQ(M.Resolve(ha), a);
  EXPECT_TRUE(M.Delete(u"a"));
  EXPECT_FALSE(M.Delete(u"a"));
  EXPECT_EQ(M.SearchObj(u"a"), nullptr);
  EXPECT_NE(M.SearchObj(u"b"), nullptr);
  EXPECT_EQ(M.Resolve(ha), nullptr);
  // A new object takes the freed slot: the old handle still finds nothing,
  // and the refreshing search moves the handle to the new object.
  TProbe* c = Make(u"c");
  EXPECT_EQ(M.Resolve(ha), nullptr);
  EXPECT_EQ(M.SearchObj(u"a"), nullptr);
  TKelObjectHandle h = ha;
  EXPECT_EQ(M.SearchObj(h, u"c"), c);
  EXPECT_EQ(M.Resolve(h), c);
  TProbe* a2 = Make(u"a");
  EXPECT_EQ(M.SearchObj(u"a"), a2);
  // Init removes every object, and handles taken before it resolve to nothing.
  M.Init();
  EXPECT_EQ(M.Count(), 0u);
  EXPECT_EQ(M.SearchObj(u"c"), nullptr);
  EXPECT_EQ(M.Resolve(h), nullptr);
}

TEST_F(ManagerFixture, AnchorsResolveImageLikeObjectsOnly) {
  // The resolver matches names without regard to case and gives the anchor's current matrix and
  // its sort priority. It fails for unknown names, for non-image kinds such as the timer, and once
  // the anchor is deleted.
  TProbe* anchor = Make(u"base", dtImg, 7);
  anchor->Mat = TMatrix4::Translate(10, 20);
  Make(u"clock", dtTimer);
  TProbe* child = Make(u"child", dtImg);
  ASSERT_TRUE(child->Resolver);
  TMatrix4 m;
  int32_t pri = 0;
  ASSERT_TRUE(child->Resolver(u"BASE", m, pri));
  EXPECT_EQ(m, anchor->Mat);
  EXPECT_EQ(pri, 7);
  EXPECT_FALSE(child->Resolver(u"clock", m, pri));
  EXPECT_FALSE(child->Resolver(u"nobody", m, pri));
  EXPECT_FALSE(M.SearchObj(u"clock") && static_cast<TProbe*>(M.SearchObj(u"clock"))->Resolver);
  M.Delete(u"base");
  EXPECT_FALSE(child->Resolver(u"base", m, pri));
}

// ============================================================ passes

TEST_F(ManagerFixture, StepPassesFollowUpdatePriority) {
  // Steps run from the highest UpdatePriority down: c(3), d(1), b(0), a(-1). The sys object's
  // select class is stObj, so even the all-classes mask never steps it; the stBtn mask reaches
  // only the button d.
  TProbe* a = Make(u"a", dtImg);
  TProbe* b = Make(u"b", dtImg);
  TProbe* c = Make(u"c", dtImg);
  TProbe* d = Make(u"d", dtBtn);
  M.Create(u"sys", u"s");  // stObj: never stepped
  a->UpdatePriority = -1;
  b->UpdatePriority = 0;
  c->UpdatePriority = 3;
  d->UpdatePriority = 1;
  M.TimeMove(nullptr, 1, 16, 16, AllSelectTypes);
  EXPECT_EQ(Log, (std::vector<std::string>{"c:time", "d:time", "b:time", "a:time"}));
  Log.clear();
  M.TimeMove(nullptr, 1, 16, 16, SelectBit(stBtn));
  EXPECT_EQ(Log, (std::vector<std::string>{"d:time"}));
}

TEST_F(ManagerFixture, DrawingBySystemPassAndCamera) {
  // With the system pass off, the object at priority 1500 is skipped; 999 is still in the camera
  // range. In the system pass ui is drawn with the identity matrix, while camera objects get the
  // camera's translation of (-100, -50).
  M.SetScreenSize(640, 480);
  TProbe* world = Make(u"world", dtImg, 10);
  TProbe* ui = Make(u"ui", dtImg, 1500);       // outside the camera range, only in system passes
  TProbe* edge = Make(u"edge", dtImg, 999);
  M.SetCamera(100, 50, 1, 1, 0);
  TARGB8888CellDraw cell;
  M.Draw(cell, 1, false, AllSelectTypes);
  EXPECT_EQ(Log, (std::vector<std::string>{"world:draw", "edge:draw"}));
  EXPECT_EQ(world->DrawnWith, TMatrix4::Translate(-100, -50));
  Log.clear();
  M.Draw(cell, 1, true, AllSelectTypes);
  EXPECT_EQ(Log, (std::vector<std::string>{"world:draw", "ui:draw", "edge:draw"}));
  EXPECT_EQ(ui->DrawnWith, TMatrix4::Identity());
  EXPECT_EQ(edge->DrawnWith, TMatrix4::Translate(-100, -50));
  EXPECT_TRUE(TKelObjectManager::IfSystemDraw(edge, false));
  EXPECT_FALSE(TKelObjectManager::IfSystemDraw(nullptr, false));
  EXPECT_FALSE(M.IfCamInvolve(nullptr));
}

TEST_F(ManagerFixture, CameraConversion) {
  // Without a camera, ScreenToWorld is the identity; an offset camera adds its position, so (7, 9)
  // becomes (107, 59).
  M.SetScreenSize(640, 480);
  int32_t x, y;
  M.ScreenToWorld(x, y, 7, 9);
  EXPECT_EQ(TKelPoint(x, y), TKelPoint(7, 9));
  M.SetCamera(100, 50, 1, 1, 0);
  M.ScreenToWorld(x, y, 7, 9);
  EXPECT_EQ(TKelPoint(x, y), TKelPoint(107, 59));
  // Zoom 2 about the screen centre: the centre stays, a point 10 right of it
  // is 5 right of it in the world.
  M.SetCamera(0, 0, 2, 2, 0);
  M.ScreenToWorld(x, y, 330, 240);
  EXPECT_EQ(TKelPoint(x, y), TKelPoint(325, 240));
  // A quarter turn: forward and inverse agree.
  M.SetCamera(20, 0, 1, 1, 0.25f);
  float fx, fy;
  M.CamMatrix().Apply(400, 100, fx, fy);
  M.ScreenToWorld(x, y, int32_t(std::lround(fx)), int32_t(std::lround(fy)));
  EXPECT_EQ(TKelPoint(x, y), TKelPoint(400, 100));
  // A zero zoom does not divide by zero.
  M.SetCamera(0, 0, 0, 0, 0);
  M.ScreenToWorld(x, y, 330, 250);
  // The expected values show a zero zoom acting as a scale of 100000 about the centre (320, 240):
  // the 10 px offset from the centre on each axis becomes 1,000,000, giving 1,000,320 and
  // 1,000,240.
  EXPECT_EQ(TKelPoint(x, y), TKelPoint(1000320, 1000240));
}

// SortOrder puts the highest priority first. Among equal priorities the object added later comes
// first, so c precedes a at 5.
TEST_F(ManagerFixture, PriorityOrderHighestFirstLaterWinsTies) {
  Make(u"a", dtImg, 5);
  Make(u"b", dtImg, 9);
  Make(u"c", dtImg, 5);
  Make(u"d", dtImg, -3);
  std::vector<std::u16string> names;
  for (TKelObjectHandle h : M.SortOrder()) names.push_back(M.Resolve(h)->Name());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"b", u"c", u"a", u"d"}));
  static_cast<TProbe*>(M.SearchObj(u"d"))->Pri = 100;
  // The order follows priorities after a step.
  M.TimeMove(nullptr, 1, 0, 0, 0);
  EXPECT_EQ(M.Resolve(M.SortOrder()[0])->Name(), u"d");
}

// Both buttons cover (50, 60) and take clicks; upper is above lower by priority.
TEST_F(ManagerFixture, InterceptingObjectHidesThoseBelow) {
  TProbe* lower = Make(u"lower", dtBtn, 10);
  TProbe* upper = Make(u"upper", dtBtn, 20);
  for (TProbe* p : {lower, upper}) {
    p->X1 = 0, p->Y1 = 0, p->X2 = 100, p->Y2 = 100;
    p->TakesClick = true;
  }
  upper->Intercept = true;
  M.MouseMove(1, 0, 50, 60, AllSelectTypes);
  EXPECT_EQ(TKelPoint(upper->LastX, upper->LastY), TKelPoint(50, 60));
  // Under an intercepting object, lower is still called but receives (65536, 65536) instead of the
  // real point, so it sees the pointer away.
  EXPECT_EQ(TKelPoint(lower->LastX, lower->LastY), TKelPoint(65536, 65536));
  EXPECT_EQ(Log, (std::vector<std::string>{"upper:move", "lower:move"}));

  // Interception also limits Click and CheckHitObject to the upper object.
  EXPECT_EQ(M.Click(1, 50, 60, AllSelectTypes, stBtn), upper);
  EXPECT_EQ(TKelPoint(lower->LastX, lower->LastY), TKelPoint(65536, 65536));
  const auto hits = M.CheckHitObject(1, 50, 60, AllSelectTypes);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(M.Resolve(hits[0]), upper);

  // Without interception both get the point; the last taker in priority
  // order (the lower one) is the result, and only of the asked class.
  upper->Intercept = false;
  M.MouseMove(1, 0, 50, 60, AllSelectTypes);
  EXPECT_EQ(TKelPoint(lower->LastX, lower->LastY), TKelPoint(50, 60));
  // Both take the click and the last taker in priority order is returned; asking for the stImg
  // class finds none, since both are buttons.
  EXPECT_EQ(M.Click(1, 50, 60, AllSelectTypes, stBtn), lower);
  EXPECT_EQ(M.Click(1, 50, 60, AllSelectTypes, stImg), nullptr);
  EXPECT_EQ(M.CheckHitObject(1, 50, 60, AllSelectTypes).size(), 2u);
  EXPECT_TRUE(M.CheckHitObject(1, 50, 60, SelectBit(stImg)).empty());
}

TEST_F(ManagerFixture, InterpreterEntryPoints) {
  // These overloads use the manager's own state: the mask from SetMask, GlobalTime and the mouse
  // position copied into Clock(), and the world mouse shifted by the camera, 5 + 100 = 105.
  M.SetScreenSize(640, 480);
  M.SetMask(4);
  TProbe* img = Make(u"img", dtImg, 0);
  TProbe* msg = Make(u"msg", dtMsg, 0);
  img->X1 = 0, img->Y1 = 0, img->X2 = 10, img->Y2 = 10;
  M.GlobalTime = 1234;
  M.MouseX = 5;
  M.MouseY = 6;
  M.SetCamera(100, 0, 1, 1, 0);
  M.TimeMove(16);
  EXPECT_EQ(img->LastMask, 4u);
  EXPECT_EQ(msg->LastT, 16);
  EXPECT_EQ(M.Clock().GlobalTime, 1234);
  EXPECT_EQ(TKelPoint(M.Clock().WorldMouseX, M.Clock().WorldMouseY), TKelPoint(105, 6));
  // Click(-95, 5) becomes world (5, 5) inside the image's rectangle. The image is called but does
  // not take the click, so the result is false.
  EXPECT_FALSE(M.Click(-95, 5));  // the camera moves the point onto the image, which does not take clicks
  EXPECT_EQ(img->LastX, 5);
  img->TakesClick = true;
  EXPECT_TRUE(M.Click(-95, 5));   // any object taking the click counts, whatever its class
  EXPECT_EQ(M.MessageWait(), TMessageWaitState::mwIdle);
  msg->Wait = TMessageWaitState::mwScrollWait;
  EXPECT_EQ(M.MessageWait(), TMessageWaitState::mwScrollWait);
}

// ============================================================ deleting while walking

TEST_F(ManagerFixture, DeletingFromATimerStep) {
  // a deletes itself and c during its own step. The walk must skip c, still step b, and leave the
  // new d for the next TimeMove; Count is 2 (b and d) afterwards.
  TProbe* a = Make(u"a", dtTimer);
  Make(u"b", dtTimer);
  Make(u"c", dtTimer);
  // a deletes itself and c; b is still stepped, c is not, and a new object
  // added during the walk waits for the next frame.
  a->OnTime = [this] {
    EXPECT_TRUE(M.Delete(u"a"));
    EXPECT_TRUE(M.Delete(u"c"));
    Make(u"d", dtTimer);
    EXPECT_EQ(M.SearchObj(u"a"), nullptr);
  };
  M.TimeMove(nullptr, 1, 16, 16, AllSelectTypes);
  EXPECT_EQ(Log, (std::vector<std::string>{"a:time", "b:time"}));
  ASSERT_EQ(M.Count(), 2u);
  Log.clear();
  M.TimeMove(nullptr, 1, 16, 16, AllSelectTypes);
  EXPECT_EQ(Log, (std::vector<std::string>{"b:time", "d:time"}));
}

TEST_F(ManagerFixture, DeletingFromAClick) {
  // top takes the click first; mid's callback then deletes all three. The result is null because
  // the taker is gone, while the took flag still reports that a click was taken; low is never
  // called.
  TProbe* top = Make(u"top", dtBtn, 30);
  TProbe* mid = Make(u"mid", dtBtn, 20);
  Make(u"low", dtBtn, 10);
  for (TProbe* p : {top, mid}) p->X1 = 0, p->Y1 = 0, p->X2 = 10, p->Y2 = 10, p->TakesClick = true;
  // top takes the click and is then deleted by mid's callback, which also
  // deletes itself and low: no result, no call on a deleted object.
  mid->OnClick = [this] {
    M.Delete(u"top");
    M.Delete(u"mid");
    M.Delete(u"low");
  };
  bool took = false;
  EXPECT_EQ(M.Click(1, 5, 5, AllSelectTypes, stBtn, &took), nullptr);
  EXPECT_TRUE(took);
  EXPECT_EQ(Log, (std::vector<std::string>{"top:click", "mid:click"}));
  EXPECT_EQ(M.Count(), 0u);

  TProbe* x = Make(u"x", dtBtn, 1);
  Make(u"y", dtBtn, 0);
  // Init inside a click callback ends the walk: y is never called.
  x->OnClick = [this] { M.Init(); };
  Log.clear();
  M.Click(1, 5, 5, AllSelectTypes, stBtn);
  EXPECT_EQ(Log, (std::vector<std::string>{"x:click"}));
  EXPECT_EQ(M.Count(), 0u);
}

// ============================================================ selection

struct SelectFixture : ManagerFixture {
  // Each point is an image probe whose select value marks it as having a point at (x, y) with tab
  // number tab.
  void Point(const std::u16string& name, int32_t x, int32_t y, int32_t tab = 0, TKelObjectDataType t = dtImg) {
    TProbe* p = Make(name, t);
    p->Select = {1, 1, float(x), float(y), tab};
  }
};

TEST_F(SelectFixture, CandidatesAreFilteredByKindMaskShowAndScreen) {
  // Candidates must be image kinds, enabled, inside the 640x480 screen, have a select point, and
  // have an InputMask matching the query's mask. With mask 1 only "ok" qualifies, so from its own
  // position the move stays there; mask 2 finds only "other".
  Point(u"ok", 100, 100);
  Point(u"timer", 200, 100, 0, dtTimer);  // not an image kind
  Point(u"off", 700, 100);                // outside the screen
  TProbe* hidden = Make(u"hidden");
  hidden->Select = {1, 1, 300, 100, 0};
  hidden->Enabled = false;
  TProbe* unset = Make(u"unset");
  unset->Select = {0, 0, 400, 100, 0};    // no select point
  TProbe* other = Make(u"other");
  other->Select = {1, 1, 500, 100, 0};
  other->InputMask = 2;
  EXPECT_EQ(M.SelectMove(0, 100, 1, 0, 640, 480, 1), TKelPoint(100, 100));
  EXPECT_EQ(M.SelectMove(100, 100, 1, 0, 640, 480, 1), TKelPoint(100, 100));
  EXPECT_EQ(M.SelectMove(100, 100, 1, 0, 640, 480, 2), TKelPoint(500, 100));
}

TEST_F(SelectFixture, DirectionMoves) {
  // The rows show that a candidate lying along the move direction is preferred over one that is
  // nearer but off to the side.
  Point(u"left", 100, 200);
  Point(u"right", 300, 200);
  Point(u"rightLow", 310, 260);
  Point(u"up", 200, 100);
  struct Row {
    int32_t X, Y, AX, AY;
    TKelPoint Want;
  };
  const Row rows[] = {
      {200, 200, 1, 0, {300, 200}},   // aligned, though the lower right one is nearly as near
      {200, 200, -1, 0, {100, 200}},
      {200, 200, 0, -1, {200, 100}},
      {200, 200, 0, 1, {310, 260}},   // the only one below
      {300, 200, 0, 1, {310, 260}},
      {100, 200, 1, 0, {300, 200}},   // aligned and far beats near but across
  };
  for (const Row& r : rows)
    EXPECT_EQ(M.SelectMove(r.X, r.Y, r.AX, r.AY, 640, 480, 1), r.Want) << r.X << "," << r.Y << " " << r.AX << "," << r.AY;
}

TEST_F(SelectFixture, NothingAheadTakesTheNearestUnlessAlreadyThere) {
  // When nothing lies ahead, the nearest candidate is taken unless its weighted cost is below 50.
  // From (340, 100), b is 40 along the move, so the move stays; from 400 it is 100 and b is taken.
  Point(u"a", 100, 100);
  Point(u"b", 300, 100);
  // Moving right from beyond every candidate: the nearest is taken.
  EXPECT_EQ(M.SelectMove(400, 100, 1, 0, 640, 480, 1), TKelPoint(300, 100));
  // Its weighted cost is below 50: stay.
  EXPECT_EQ(M.SelectMove(340, 100, 1, 0, 640, 480, 1), TKelPoint(340, 100));
  // Weights change the choice: across the move direction counts tenfold.
  M.SetSelectMoveValue(0, -5);  // the defaults: 10 + 30 * 10
  // From (310, 130), b is 10 along and 30 across. With the defaults the cost is 10 + 30 * 10 =
  // 310, so b is taken. With weights (1, 1) it is 10 + 30 = 40, below 50, so the move stays; from
  // (360, 130) it is 60 + 30 = 90, and b is taken.
  EXPECT_EQ(M.SelectMove(310, 130, 1, 0, 640, 480, 1), TKelPoint(300, 100));
  M.SetSelectMoveValue(1, 1);   // 10 + 30: stay
  EXPECT_EQ(M.SelectMove(310, 130, 1, 0, 640, 480, 1), TKelPoint(310, 130));
  EXPECT_EQ(M.SelectMove(360, 130, 1, 0, 640, 480, 1), TKelPoint(300, 100));
}

// Candidates are ordered by tab number. A step of +-n moves n places and wraps: -7 from a1, the
// first of five, lands at index 3, b2. A step of +-100 moves to the next group of hundreds and
// takes the tab whose remainder is closest to the current one: from 3, the remainders 1 and 2 of
// group 1 give 2, so b2.
TEST_F(SelectFixture, TabOrder) {
  Point(u"b2", 20, 0, 102);
  Point(u"a1", 10, 0, 1);
  Point(u"b1", 30, 0, 101);
  Point(u"a2", 40, 0, 3);
  Point(u"c5", 50, 0, 205);
  // Order: a1(1) a2(3) b1(101) b2(102) c5(205).
  struct Row {
    int32_t X, AX;
    TKelPoint Want;
  };
  const Row rows[] = {
      {10, 1, {40, 0}},   {40, 1, {30, 0}},   {50, 1, {10, 0}},   // cyclic
      {10, -1, {50, 0}},  {30, 2, {50, 0}},   {10, -7, {20, 0}},
      {40, 100, {20, 0}},  // group 0 -> group 1; 2 is the closest to 3
      {20, 100, {50, 0}},  // group 1 -> group 2
      {50, 100, {40, 0}},  // wraps to group 0; 3 is the closest to 5
      {10, -100, {50, 0}},
      {33, 1, {30, 0}},    // not on a candidate: the nearest
  };
  for (const Row& r : rows)
    EXPECT_EQ(M.SelectTabOrderMove(r.X, 0, r.AX, 640, 480, 1), r.Want) << r.X << " " << r.AX;
}

// With only one group, +-100 acts as a single cyclic step: from tab 7 to 9 or 5, and from 9 around
// to 5.
TEST_F(SelectFixture, TabGroupJumpInOneGroupIsASingleStep) {
  Point(u"x", 10, 0, 5);
  Point(u"y", 20, 0, 7);
  Point(u"z", 30, 0, 9);
  EXPECT_EQ(M.SelectTabOrderMove(20, 0, 100, 640, 480, 1), TKelPoint(30, 0));
  EXPECT_EQ(M.SelectTabOrderMove(20, 0, -100, 640, 480, 1), TKelPoint(10, 0));
  EXPECT_EQ(M.SelectTabOrderMove(30, 0, 100, 640, 480, 1), TKelPoint(10, 0));
}

// ============================================================ commands

struct CommandFixture : ManagerFixture {
  TNullErrors Errors;
  std::unique_ptr<TKelScript> Script;
  std::vector<std::string> Reports;
  TKelObjectReport Report = [this](std::string_view key, const std::u16string& arg) {
    Reports.push_back(std::string(key) + " " + U8(arg));
  };
  CommandFixture() {
    TKelScriptHost host;
    host.Errors = &Errors;
    Script = std::make_unique<TKelScript>(u"game", host);
  }
  // Each run passes the command word and "1" as arguments, the whole line "word,1", and the word's
  // command code.
  void Run(std::vector<std::u16string> scope, const std::u16string& word) {
    const std::vector<std::u16string> args{word, u"1"};
    M.CommandScope(*Script, scope, word + u",1", CommandCode(word), args, Report);
  }
};

TEST_F(CommandFixture, EveryObjectInScopeRunsTheLine) {
  std::vector<std::string> ran;
  // Only the load code is handled; the handler records the object and its first argument.
  M.SetCommandSet(TKelCommandSet::csImage, [&](TKelScript&, uint32_t code, const std::vector<std::u16string>& args,
                                               TKelObjectDataCustom& o) {
    if (code != CommandCodeOf("load")) return false;
    ran.push_back(U8(o.Name()) + "(" + U8(args[1]) + ")");
    return true;
  });
  Make(u"one", dtImg);
  M.Create(u"sys", u"two");  // no command set yet: refuses
  Make(u"three", dtBtn);
  // "two" is a sys object with no command set, so it is reported with its kind name. The walk ends
  // at the empty name: "never" gets no report.
  Run({u"one", u"two", u"three", u"", u"never"}, u"\\LOADX");
  EXPECT_EQ(ran, (std::vector<std::string>{"one(1)", "three(1)"}));
  EXPECT_EQ(Reports, (std::vector<std::string>{"script_undefinedfunction1 \\LOADX(sys)"}));

  Reports.clear();
  Run({u"one", u"ghost"}, u"\\load");
  EXPECT_EQ(Reports, (std::vector<std::string>{"script_undefinedobject ghost"}));
  Reports.clear();
  // With the empty name first, nothing runs, and both the undefined-function and unscoped-object
  // reports are expected.
  Run({u"", u"one"}, u"\\load");
  EXPECT_EQ(Reports, (std::vector<std::string>{"script_undefinedfunction1 \\load", "script_unscopeobject \\load,1"}));
}

TEST_F(CommandFixture, HandlerChainFirstTakerWins) {
  std::vector<std::string> tried;
  // Each handler records its label and answers takes. Walking a chain stops at the first handler
  // that takes the command.
  auto set = [&](TKelCommandSet s, const char* label, bool takes) {
    M.SetCommandSet(s, [&tried, label, takes](TKelScript&, uint32_t, const std::vector<std::u16string>&,
                                              TKelObjectDataCustom&) {
      tried.push_back(label);
      return takes;
    });
  };
  set(TKelCommandSet::csImage, "image", false);
  set(TKelCommandSet::csMessage, "message", true);
  set(TKelCommandSet::csButton, "button", true);
  Make(u"b", dtBtn);
  Make(u"i", dtImg);
  EXPECT_FALSE(M.Create(u"spine", u"s"));  // reserved: never created by name
  Make(u"s", dtSpine);                      // and accepts nothing even so
  M.SetKindCommands(dtSpine, [](TKelScript&, uint32_t, const std::vector<std::u16string>&, TKelObjectDataCustom&) {
    return true;
  });
  Run({u"b", u"i", u"s"}, u"\\pos");
  // The button tries image, then message, which takes it; the image object tries only image and is
  // reported. The spine object has an empty chain, so the kind commands set for it are never
  // tried.
  EXPECT_EQ(tried, (std::vector<std::string>{"image", "message", "image"}));
  EXPECT_EQ(Reports, (std::vector<std::string>{"script_undefinedfunction1 \\pos(img)",
                                               "script_undefinedfunction1 \\pos(spine)"}));
}

TEST_F(CommandFixture, HandlerMayDeleteItsObject) {
  // Deleting the object inside its own handler must not free it before the command returns: its
  // name is still read after Delete.
  M.SetKindCommands(dtTimer, [this](TKelScript&, uint32_t, const std::vector<std::u16string>&, TKelObjectDataCustom& o) {
    const std::u16string name = o.Name();
    EXPECT_TRUE(M.Delete(name));
    EXPECT_EQ(o.Name(), name);  // still readable until the command returns
    return false;
  });
  M.SetCommandSet(TKelCommandSet::csImage, [this](TKelScript&, uint32_t, const std::vector<std::u16string>&,
                                                  TKelObjectDataCustom&) {
    // Deleting an object later in the scope makes the walk report it as undefined instead of
    // calling it.
    M.Delete(u"t2");  // an object later in scope
    return true;
  });
  Make(u"t1", dtTimer);
  Make(u"i", dtImg);
  Make(u"t2", dtTimer);
  Run({u"t1", u"i", u"t2"}, u"\\kill");
  EXPECT_EQ(Reports, (std::vector<std::string>{"script_undefinedfunction1 \\kill(timer)", "script_undefinedobject t2"}));
  EXPECT_EQ(M.Count(), 1u);
}

// ============================================================ save and load

TEST_F(ManagerFixture, SaveAndLoadObjects) {
  // The sys object is saved and loaded too, and its record is 12 bytes.
  TProbe* a = Make(u"a", dtImg);
  a->UpdatePriority = -7;
  a->Value = 1234;
  M.Create(u"sys", u"s");
  TMemoryStream ss;
  M.SaveObject(ss, u"a");
  M.SaveObject(ss, u"s");
  M.SaveObject(ss, u"missing");  // writes nothing
  const std::vector<uint8_t> head(ss.Data().begin(), ss.Data().begin() + 12);
  // A record is the tag "objd", version 1 as a little-endian int32, UpdatePriority (-7 is F9 FF FF
  // FF), then the payload. a takes 12 + 4 bytes, s only the 12-byte header, and a missing name
  // adds nothing.
  EXPECT_EQ(head, (std::vector<uint8_t>{'o', 'b', 'j', 'd', 1, 0, 0, 0, 0xF9, 0xFF, 0xFF, 0xFF}));
  ASSERT_EQ(ss.Size(), 12u + 4u + 12u);

  TKelObjectManager other;
  other.RegisterKind(dtImg, [this](const std::u16string& n) { return std::make_unique<TProbe>(n, dtImg, &Log); });
  ss.Seek(0);
  // The other manager has no object "a", so LoadObject creates it from the kind name before
  // reading the record.
  ASSERT_TRUE(other.LoadObject(ss, u"img", u"a"));
  ASSERT_TRUE(other.LoadObject(ss, u"sys", u"s"));
  EXPECT_EQ(ss.Position(), ss.Size());
  auto* copy = static_cast<TProbe*>(other.SearchObj(u"a"));
  EXPECT_EQ(copy->Value, 1234);
  EXPECT_EQ(copy->UpdatePriority, -7);

  // Loading into an existing object (the store creates first, then loads).
  a->Value = 0;
  a->UpdatePriority = 0;
  ss.Seek(0);
  ASSERT_TRUE(M.LoadObject(ss, u"IMG", u"a"));
  EXPECT_EQ(a->Value, 1234);
  EXPECT_EQ(a->UpdatePriority, -7);
  ss.Seek(0);
  // The load fails for an existing object of another kind and for an unknown kind name, and the
  // stream position stays at 0.
  EXPECT_FALSE(M.LoadObject(ss, u"btn", u"a"));  // another kind under that name
  EXPECT_FALSE(M.LoadObject(ss, u"bogus", u"new"));
  EXPECT_EQ(ss.Position(), 0u);
}

TEST_F(ManagerFixture, DamagedRecordsChangeNothing) {
  // The sample is version 1, priority 5 and payload 9. Every failing row must leave the probe's 77
  // and 66 untouched and the stream rewound to 0.
  const std::vector<uint8_t> good = {'o', 'b', 'j', 'd', 1, 0, 0, 0, 5, 0, 0, 0, 9, 0, 0, 0};
  struct Row {
    const char* What;
    std::vector<uint8_t> Bytes;
    bool Ok;
    int32_t Pri, Value;
  };
  auto with = [&](size_t at, uint8_t v) {
    auto b = good;
    b[at] = v;
    return b;
  };
  const Row rows[] = {
      {"good", good, true, 5, 9},
      {"wrong tag", with(0, 'O'), false, 77, 66},
      {"payload refused", with(15, 0x80), false, 77, 66},
      {"short payload", std::vector<uint8_t>(good.begin(), good.end() - 1), false, 77, 66},
      {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 10), false, 77, 66},
      {"empty", {}, false, 77, 66},
      // Version 0 has no priority: the payload follows the version.
      {"version 0", {'o', 'b', 'j', 'd', 0, 0, 0, 0, 9, 0, 0, 0}, true, 77, 9},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.What);
    TProbe p(u"p", dtImg, nullptr);
    p.UpdatePriority = 77;
    p.Value = 66;
    TMemoryStream ss(r.Bytes);
    EXPECT_EQ(p.LoadFromStream(ss), r.Ok);
    EXPECT_EQ(p.UpdatePriority, r.Pri);
    EXPECT_EQ(p.Value, r.Value);
    // Success consumes the whole record; failure leaves the position at the start.
    EXPECT_EQ(ss.Position(), r.Ok ? r.Bytes.size() : 0u);
    // Through the manager a damaged record adds no object.
    TMemoryStream again(r.Bytes);
    // A record that fails to load through the manager leaves no object under that name.
    EXPECT_EQ(M.LoadObject(again, u"img", u"q"), r.Ok);
    EXPECT_EQ(M.SearchObj(u"q") != nullptr, r.Ok);
    M.Delete(u"q");
  }
}

}  // namespace
}  // namespace kel
