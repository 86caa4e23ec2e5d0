// Image objects: moves and colour moves over time, display and hit areas,
// the mouse motions, show and hide, solid rectangles, saved state and
// anchors.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "graphics/ARGB8888CellDraw.h"
#include "scene/ImageLib.h"
#include "scene/ImageObject.h"
#include "scene/KelObjectManager.h"

namespace kel {
namespace {

// A 40 x 30 animation whose motions are named; each shows a rectangle of
// its own colour, so the playing motion can be seen in a frame.
TBytes NamedMotions(std::vector<std::u16string> names, int32_t disableLength = 0) {
  // Builds the animation in memory and saves it, so tests load it by name through the same reader
  // path as a real file.
  TCelMotion anim;
  anim.Data = std::make_shared<TCMOTData10>();
  anim.Data->SizeWidth = 40, anim.Data->SizeHeight = 30;
  // Each motion gets the next shade: the first 0x101010, the second 0x202020, the third 0x303030,
  // so a frame's colour tells which motion is playing.
  uint32_t color = 0x101010;
  for (const std::u16string& name : names) {
    TCMOTMotion10 m;
    m.Name = name;
    TCMOTKey20 k;
    k.BlendMethod = amRect;
    k.BlendMode = abAlpha;
    k.dx2 = 40, k.dy2 = 30, k.dz2 = 100;
    k.AddColor = int32_t(color);
    k.Alpha = 255;
    k.RepImage = {-1, -1, -1, -1};
    TCMOTLayer10 l;
    l.Key.push_back(k);
    // Only a *Disable motion with a positive length gets a second key at that time, so it lasts
    // disableLength ms; every other motion is a single key.
    if (name == u"*Disable" && disableLength > 0) {
      TCMOTKey20 end = k;
      end.Time = disableLength;
      l.Key.push_back(end);
    }
    m.Layer.push_back(std::move(l));
    anim.Data->Motion.push_back(std::move(m));
    color += 0x101010;
  }
  TMemoryStream ss;
  // EXPECT_TRUE records a failed save without leaving the helper, which then returns whatever
  // bytes were written.
  EXPECT_TRUE(anim.Save(ss));
  return TBytes(ss.View().begin(), ss.View().end());
}

// An in-memory file table; the reader's lambda captures this, so the Files object must outlive
// every TImageLib given that reader.
struct Files {
  std::map<std::u16string, TBytes> Map;
  TImageFileReader Reader() {
    return [this](std::u16string_view name) -> std::optional<TBytes> {
      auto it = Map.find(std::u16string(name));
      // Unknown names give nullopt, which Load reports as a failed load with an error text.
      if (it == Map.end()) return std::nullopt;
      return it->second;
    };
  }
};

// Advances the image frames times by ms each, with every mask bit set; Steps(img, 3, 100) is 300
// ms in three frames.
void Steps(TImageLib& img, int32_t frames, int32_t ms) {
  for (int i = 0; i < frames; ++i) img.TimeMove(nullptr, 0xFFFFFFFFu, ms);
}

// ------------------------------------------------------------ moves

struct MoveCase {
  const char* name;
  // Going by the cases below, loop is 0 for a single pass, -1 for endless, and n for n more passes
  // after the first.
  int32_t t, loop;
  std::vector<int32_t> elapsed;  // frame times
  int32_t x;                     // x afterwards (target 100 from 0, linear)
  // The position loop count expected after the steps: an endless loop keeps -1 and a spent repeat
  // reads 0.
  int32_t loopLeft;
};

// Every case moves x from 0 to 100 linearly over t ms: Halfway is 250 of 500 ms, so 50;
// EndlessLoopStartsAgain arrives at 500 ms and starts over at 0; OneRepeat spends its repeat on
// the second pass, reaching 50 at 250 ms with no count left; OneRepeatThenStops ends that pass at
// 1000 ms and holds 100.
const MoveCase MoveCases[] = {
    {"AtOnce", 0, 0, {}, 100, 0},
    {"Halfway", 500, 0, {250}, 50, 0},
    {"ArrivesExactly", 500, 0, {100, 100, 100, 100, 100}, 100, 0},
    {"StaysAtTheEnd", 500, 0, {400, 400}, 100, 0},
    {"EndlessLoopStartsAgain", 500, -1, {500}, 0, -1},
    {"EndlessLoopHalfwayAgain", 500, -1, {500, 250}, 50, -1},
    {"OneRepeat", 500, 1, {500, 250}, 50, 0},
    {"OneRepeatThenStops", 500, 1, {500, 500, 200}, 100, 0},
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

class ImageMove : public ::testing::TestWithParam<MoveCase> {};

TEST_P(ImageMove, PositionOverTime) {
  const MoveCase& c = GetParam();
  TImageLib img;
  // Targets (100, 40), so y follows x at 40 of 100: x 50 gives y 20.
  img.Position(100, 40, 7, 100, 100, 0, c.t, c.loop);
  for (int32_t ms : c.elapsed) img.TimeMove(nullptr, 0xFFFFFFFFu, ms);
  // An instant move still needs one frame, of zero length, to be applied.
  if (c.elapsed.empty()) img.TimeMove(nullptr, 0xFFFFFFFFu, 0);
  EXPECT_EQ(+img.ImgData.x, c.x);
  EXPECT_EQ(+img.ImgData.y, c.x * 40 / 100);
  EXPECT_EQ(+img.ImgData.PositionLoopCount, c.loopLeft);
  // The transform carries the exact position.
  float x, y;
  // Point (0, 0) maps to the image's position; 0.5 allows for float rounding in the matrix.
  img.Matrix().Apply(0, 0, x, y);
  EXPECT_NEAR(x, c.x, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageMove, ::testing::ValuesIn(MoveCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(ImageMove, RepeatedCommandDoesNotRestart) {
  TImageLib img;
  img.Position(100, 0, 0, 100, 100, 0, 1000, 0);
  // 400 of 1000 ms: x is 40.
  Steps(img, 1, 400);
  img.Position(100, 0, 0, 100, 100, 0, 1000, 0);  // the same move again
  // Had the repeat restarted from 40, x would be 46 after 100 more ms; it reads 50 because the
  // running move carries on.
  Steps(img, 1, 100);
  EXPECT_EQ(+img.ImgData.x, 50);
  img.Position(100, 0, 0, 100, 100, 0, 1000, 1);  // a loop count restarts it
  // A restart keeps the current x and moves on from it: 50 towards 100 over 1000 ms, so 500 ms
  // later x is 75.
  EXPECT_EQ(+img.ImgData.x, 50);
  Steps(img, 1, 500);
  EXPECT_EQ(+img.ImgData.x, 75);
  img.Position(100, 0, 0, 100, 100, 0, -5, 0);  // negative times are ignored
  // The stored maximum still holds the 1000 ms of the last accepted move.
  EXPECT_EQ(+img.ImgData.MaxMoveTime, 1000);
}

// Progress is 250 of 1000 ms, a quarter: Linear gives 250, Step stays at 0 until the end, InvSpeed
// gives 1000 × 0.25^2.4, about 36, and Speed 1000 × (1 − 0.75^2.4), about 499; Hermite, BezierAuto
// and an unknown mode 99 all land on 1000 at once.
TEST(ImageMove, EasingCurvesAndInstantModes) {
  struct {
    int32_t mode;
    int32_t x;  // at 250 of 1000 ms, from 0 to 1000
  } cases[] = {{ABSLinear, 250}, {ABSStep, 0}, {ABSInvSpeed, int32_t(std::lround(1000 * std::pow(0.25, 2.4)))},
               {ABSSpeed, int32_t(std::lround(1000 * (1 - std::pow(0.75, 2.4))))}, {ABSHermite, 1000},
               {ABSBezierAuto, 1000}, {99, 1000}};
  for (const auto& c : cases) {
    TImageLib img;
    img.SetShiftMode(c.mode, 100);
    img.Position(1000, 0, 0, 100, 100, 0, 1000, 0);
    Steps(img, 1, 250);
    EXPECT_EQ(+img.ImgData.x, c.x) << "mode " << c.mode;
  }
}

TEST(ImageMove, SizeRotationAndAlignmentMakeTheMatrix) {
  Files files;
  TImageLib img(files.Reader());
  // A rect name makes the picture itself, so the empty file table is never asked.
  ASSERT_TRUE(img.Load(u"rect,0,0,40,20,$FFFFFFFF"));
  img.SetAlign(50, 50);  // the picture's centre sits on the position
  img.Position(100, 100, 0, 200, 100, 50, 0, 0, 90, 0, 0, 0);
  // A zero-length frame applies the instant move before the matrix is read.
  Steps(img, 1, 0);
  float x, y;
  img.Matrix().Apply(20, 10, x, y);  // the centre
  EXPECT_NEAR(x, 100, 1e-3);
  EXPECT_NEAR(y, 100, 1e-3);
  // (40, 10) is 20 right of the centre (20, 10); doubled that is 40, and the quarter turn puts it
  // 40 below the position, at (100, 140).
  img.Matrix().Apply(40, 10, x, y);  // the right edge's middle, doubled and turned a quarter
  EXPECT_NEAR(x, 100, 1e-3);
  EXPECT_NEAR(y, 140, 1e-3);
}

// ------------------------------------------------------------ colour moves

TEST(ImageColor, AlphaAndColoursMove) {
  TImageLib img;
  img.SetColor(55, 0x000000, 0xFF0000, 1000, 0);
  Steps(img, 1, 500);
  // Alpha starts at 255 and is halfway to 55 after 500 of 1000 ms: 255 − 100 = 155.
  EXPECT_EQ(+img.ImgData.Alpha, 155);
  EXPECT_EQ(+img.ImgData.MulColor, 0x7F7F7F);  // weight 512 div 4 = 128 of 255
  // The add colour goes from 0 to 0xFF red with the same weight 128, giving 0x80, while the
  // multiply colour falls by that weight from 0xFF to 0x7F.
  EXPECT_EQ(+img.ImgData.AddColor, 0x800000);
  // An empty alpha keeps the target alpha.
  img.SetColor(-1, 0xFFFFFF, 0, 0, 0);
  EXPECT_EQ(+img.ImgData.Alpha2, 55);
  EXPECT_EQ(+img.ImgData.Alpha, 55) << "a jump goes to the kept target alpha";
  EXPECT_EQ(+img.ImgData.MulColor, 0xFFFFFF);
  // -1 colours leave both colours as they are; only alpha changes.
  img.SetColor(300, -1, -1, 0, 0);
  EXPECT_EQ(+img.ImgData.Alpha, 255) << "alpha is clamped";
}

TEST(ImageColor, LoopingFade) {
  TImageLib img;
  // Alpha to 0 over 100 ms with a -1 loop, so the fade starts over after each pass.
  img.SetColor(0, -1, -1, 100, -1);
  Steps(img, 1, 100);
  EXPECT_EQ(+img.ImgData.Alpha, 0);
  Steps(img, 1, 1);  // below zero: 99 ms left of the next pass, progress 11 of 1024
  // 255 − 255 × 11 / 1024 is about 252.26, so 252.
  EXPECT_EQ(+img.ImgData.Alpha, int32_t(std::lround(255 - 255 * 11 / 1024.0)));
}

// ------------------------------------------------------------ display, hits and motions

TEST(ImageDraw, RectangleNameDrawsASolidRectangle) {
  TImageLib img;
  // A 100 x 50 rectangle in the given colour; placed at (10, 20) it covers x 10 to 109 and y 20 to
  // 69.
  ASSERT_TRUE(img.Load(u"rect,0,0,100,50,$FF0000FF"));
  EXPECT_EQ(img.GetSrcWidth(), 100);
  img.Show(true);
  img.Position(10, 20, 0, 100, 100, 0, 0, 0);
  Steps(img, 1, 16);
  TARGB8888CellDraw cell;
  cell.SetSize(200, 100);
  img.Draw(cell, 0xFF, TMatrix4::Identity());
  // Pixels the rectangle leaves uncovered read back as the 0xFF000000 passed here.
  cell.Rendering(0xFF000000, false);
  // (15, 25) and (105, 65) lie inside; (150, 25) is past the right edge and (5, 25) before the
  // left.
  EXPECT_EQ(cell.Surface().GetPixel(15, 25), 0xFF0000FFu);
  EXPECT_EQ(cell.Surface().GetPixel(105, 65), 0xFF0000FFu);
  EXPECT_EQ(cell.Surface().GetPixel(150, 25), 0xFF000000u);
  EXPECT_EQ(cell.Surface().GetPixel(5, 25), 0xFF000000u);
}

TEST(ImageDraw, NothingDrawnWhenHiddenMaskedTransparentOrOutsideTheDisplayArea) {
  struct {
    const char* name;
    void (*edit)(TImageLib&);
    uint32_t mask;
    bool drawn;
  } cases[] = {
      {"Shown", [](TImageLib&) {}, 0xFF, true},
      {"Hidden", [](TImageLib& i) { i.Hide(true); }, 0xFF, false},
      {"OtherThread", [](TImageLib&) {}, 0x100, false},
      {"Transparent", [](TImageLib& i) { i.SetAlpha(0, 0); }, 0xFF, false},
      {"MouseInsideDisplayArea", [](TImageLib& i) { i.SetDispSize(0, 0, 50, 50); i.MouseMove(0xFF, 0, 10, 10); }, 0xFF, true},
      {"MouseOutsideDisplayArea", [](TImageLib& i) { i.SetDispSize(0, 0, 50, 50); i.MouseMove(0xFF, 0, 60, 10); }, 0xFF, false},
  };
  // Each case starts from a fresh shown 10 x 10 image; with the display area set to 50 x 50,
  // drawing depends on the mouse position, happening at (10, 10) and not at (60, 10).
  for (const auto& c : cases) {
    TImageLib img;
    ASSERT_TRUE(img.Load(u"rect,0,0,10,10,$FFFFFFFF"));
    img.Show(true);
    c.edit(img);
    TARGB8888CellDraw cell;
    img.Draw(cell, c.mask, TMatrix4::Identity());
    // No Rendering call is made; the draw log's count shows whether anything was queued.
    EXPECT_EQ(cell.Log().Count() > 0, c.drawn) << c.name;
  }
}

TEST(ImageMouse, HoverAndPressSwitchMotions) {
  Files files;
  files.Map[u"btn.b"] = NamedMotions({u"idle", u"*OnMouse", u"*OffMouse", u"*OnMouseDown"});
  TImageLib img(files.Reader());
  ASSERT_TRUE(img.Load(u"btn.b")) << img.LastError();
  img.Show(true);
  // Placed at (100, 100), the 40 x 30 hit area covers x 100 to 139 and y 100 to 129, matching the
  // two CheckHitArea probes below.
  img.SetHitSize(0, 0, 40, 30);
  img.Position(100, 100, 0, 100, 100, 0, 0, 0);
  Steps(img, 1, 16);
  // Shift value passed with the moves below to hold the left button down, as the expected
  // *OnMouseDown shows.
  const uint32_t left = 1u << 3;
  struct {
    int32_t x, y;
    uint32_t shift;
    const char16_t* motion;
  } moves[] = {{10, 10, 0, u"idle"},           {110, 110, 0, u"*OnMouse"},   {115, 110, left, u"*OnMouseDown"},
               {300, 300, left, u"*OnMouseDown"}, {300, 300, 0, u"*OffMouse"}, {120, 120, 0, u"*OnMouse"}};
  // (10, 10) misses and idle stays; entering gives *OnMouse, pressing *OnMouseDown, which holds
  // while dragged out; releasing outside plays *OffMouse and coming back *OnMouse again.
  for (const auto& m : moves) {
    img.MouseMove(0xFF, m.shift, m.x, m.y);
    EXPECT_EQ(img.GetMotionName(), m.motion) << m.x << "," << m.y;
  }
  EXPECT_TRUE(img.CheckHitArea(0xFF, 139, 129));
  EXPECT_FALSE(img.CheckHitArea(0xFF, 141, 129));
  // Mask 0x2 shares no bit with the query's 0x1, so the query misses even inside the area.
  img.SetInputMask(0x2);
  EXPECT_FALSE(img.CheckHitArea(0x1, 120, 120)) << "another thread's input";
}

TEST(ImageShow, DisableMotionPlaysBeforeTheImageGoes) {
  Files files;
  files.Map[u"a.b"] = NamedMotions({u"idle", u"*Enable", u"*Disable"}, 300);
  TImageLib img(files.Reader());
  ASSERT_TRUE(img.Load(u"a.b"));
  img.Show(false);
  EXPECT_EQ(img.GetMotionName(), u"*Enable");
  EXPECT_TRUE(img.GetEnable());
  img.Hide(false);
  EXPECT_EQ(img.GetMotionName(), u"*Disable");
  EXPECT_FALSE(img.GetEnable());
  TARGB8888CellDraw cell;
  // 100 ms into the 300 ms *Disable.
  Steps(img, 1, 100);
  img.Draw(cell, 0xFF, TMatrix4::Identity());
  EXPECT_EQ(cell.Log().Count(), 1) << "still drawn while the disable motion plays";
  // 300 more ms, 400 in all, passes the end of *Disable, after which nothing is drawn.
  Steps(img, 3, 100);
  // Clears the first draw's log so only the second Draw is counted.
  cell.LogInit();
  img.Draw(cell, 0xFF, TMatrix4::Identity());
  EXPECT_EQ(cell.Log().Count(), 0);
}

TEST(ImageLoad, MissingFileEmptiesTheMotionTable) {
  Files files;
  files.Map[u"a.b"] = NamedMotions({u"idle", u"*OnMouse"});
  TImageLib img(files.Reader());
  ASSERT_TRUE(img.Load(u"a.b"));
  // *OnMouse is the second motion, index 1.
  EXPECT_EQ(img.WellKnownMotion(TImageLib::wmOnMouse), 1);
  EXPECT_FALSE(img.Load(u"missing.b"));
  // The failed load leaves no motion table, so the lookup answers -1.
  EXPECT_EQ(img.WellKnownMotion(TImageLib::wmOnMouse), -1);
  EXPECT_FALSE(img.LastError().empty());
}

// ------------------------------------------------------------ saved state

TEST(ImageSave, MidMoveSaveContinuesIdentically) {
  Files files;
  files.Map[u"a.b"] = NamedMotions({u"idle", u"*OnMouse"});
  TImageLib a(files.Reader());
  ASSERT_TRUE(a.Load(u"a.b"));
  a.Show(true);
  a.SetShiftMode(ABSSpeed, 150);
  a.Position(300, 200, 5, 150, 80, 0, 1000, -1);
  a.SetColor(100, 0x808080, 0x102030, 600, 2);
  a.SetGenerator(0, gmSin, -1, 400, 10, 5, 0, gtPosition, gfNone, 1, false);
  a.FUserInt[3] = 77;
  a.FUserStr[1] = u"note";
  // Seven 50 ms frames put the 1000 ms move, the 600 ms colour move and the generator part-way
  // through when the save is taken.
  Steps(a, 7, 50);
  TMemoryStream ss;
  TBinaryWriter w(ss);
  ASSERT_TRUE(a.SaveToStream(w));

  TImageLib b(files.Reader());
  TBinaryReader r(ss.View());
  ASSERT_TRUE(b.LoadFromStream(r));
  // The load reads exactly the bytes the save wrote.
  EXPECT_TRUE(r.AtEnd());
  // 990 ms more runs both images past the colour and move ends and into their loops; the matrices
  // must match exactly, not within a tolerance.
  for (int frame = 0; frame < 30; ++frame) {
    Steps(a, 1, 33);
    Steps(b, 1, 33);
    ASSERT_EQ(+a.ImgData.x, +b.ImgData.x) << frame;
    ASSERT_EQ(+a.ImgData.Alpha, +b.ImgData.Alpha) << frame;
    ASSERT_EQ(+a.ImgData.MulColor, +b.ImgData.MulColor) << frame;
    ASSERT_EQ(a.Matrix(), b.Matrix()) << frame;
  }
  EXPECT_EQ(b.FUserInt[3], 77);
  EXPECT_EQ(b.FUserStr[1], u"note");
  EXPECT_EQ(b.BaseFilename(), u"a.b");
  EXPECT_EQ(b.GetMotionName(), a.GetMotionName());
}

TEST(ImageSave, DamagedSaveChangesNothing) {
  Files files;
  TImageLib a(files.Reader());
  ASSERT_TRUE(a.Load(u"rect,0,0,10,10,$FF00FF00"));
  a.Position(5, 6, 0, 100, 100, 0, 0, 0);
  a.FUserStr[0] = u"keep";
  TMemoryStream ss;
  TBinaryWriter w(ss);
  ASSERT_TRUE(a.SaveToStream(w));
  const auto bytes = ss.View();
  TImageLib b(files.Reader());
  b.Position(42, 43, 0, 100, 100, 0, 0, 0);
  // Cuts at 0, 97, 194 and so on, always short of the full length; each truncated load must fail
  // and leave b's x of 42 untouched.
  for (size_t cut = 0; cut < bytes.size(); cut += 97) {
    TBinaryReader r(bytes.first(cut));
    EXPECT_FALSE(b.LoadFromStream(r)) << cut;
    EXPECT_EQ(+b.ImgData.x, 42);
  }
  TBytes bad(bytes.begin(), bytes.end());
  bad[0] = 99;  // a format version this program does not know
  TBinaryReader r(bad);
  EXPECT_FALSE(b.LoadFromStream(r));
}

TEST(ImageSave, OutOfRangeValuesAreLimitedWhenLoading) {
  TImageLib a;
  a.Position(5, 6, 0, 100, 100, 0, 400, -1);
  TMemoryStream ss;
  TBinaryWriter w(ss);
  ASSERT_TRUE(a.SaveToStream(w));
  TBytes bytes(ss.View().begin(), ss.View().end());
  // Writes in host byte order at a byte offset taken from TILSaveData, so the saved bytes are read
  // as starting with that struct's layout.
  auto put = [&](size_t at, int32_t v) { std::memcpy(bytes.data() + at, &v, sizeof v); };
  // Only MoveTime and Alpha are checked: INT32_MIN comes back as 0 and 100000 as 255; MaxMoveTime
  // and AlignX only have to load.
  put(offsetof(TILSaveData, MoveTime), INT32_MIN);
  put(offsetof(TILSaveData, MaxMoveTime), INT32_MAX);
  put(offsetof(TILSaveData, Alpha), 100000);
  put(offsetof(TILSaveData, AlignX), INT32_MAX);
  TImageLib b;
  TBinaryReader r(bytes);
  ASSERT_TRUE(b.LoadFromStream(r));
  EXPECT_EQ(+b.ImgData.MoveTime, 0);
  EXPECT_EQ(+b.ImgData.Alpha, 255);
  // Three frames of 1000000 ms under an endless loop must keep MoveTime non-negative.
  Steps(b, 3, 1000000);  // no overflow while the loop runs
  EXPECT_GE(+b.ImgData.MoveTime, 0);
}

TEST(ImageSave, EnginePicturesTravelAsPngInsideTheSave) {
  // A 2 x 2 half-transparent picture served under an engine name.
  TARGB8888 pic;
  // Every pixel is 0x80FF0000, half alpha.
  pic.SetSize(2, 2, 0x80FF0000);
  TMemoryStream png;
  std::string error;
  ASSERT_TRUE(pic.SavePngToStream(png, 6, false, error));
  Files files;
  files.Map[u"$$$thumb.png"] = TBytes(png.View().begin(), png.View().end());
  TImageLib a(files.Reader());
  ASSERT_TRUE(a.Load(u"$$$thumb.png")) << a.LastError();
  TMemoryStream ss;
  TBinaryWriter w(ss);
  ASSERT_TRUE(a.SaveToStream(w));
  files.Map.clear();  // the engine picture is gone: the save must carry it
  TImageLib b(files.Reader());
  TBinaryReader r(ss.View());
  ASSERT_TRUE(b.LoadFromStream(r));
  // Slot 0's pixels are rebuilt from the PNG carried in the save.
  ASSERT_NE(b.Img.Image.At(0), nullptr);
  ASSERT_TRUE(b.Img.Image.At(0)->FARGB8888Data);
  EXPECT_EQ(b.Img.Image.At(0)->FARGB8888Data->GetPixel(1, 1), 0x80FF0000u) << "alpha survives";
}

// ------------------------------------------------------------ anchors

TEST(ImageAnchor, AnchoredImageFollowsAndCyclesCountAsNone) {
  TKelObjectManager m;
  for (const char16_t* n : {u"base", u"child", u"loop1", u"loop2", u"self"}) {
    // No reader is given; these images only move.
    ASSERT_TRUE(m.Add(std::make_unique<TKelImageObject>(n, dtImg, TImageFileReader{})));
  }
  auto img = [&](const char16_t* n) { return m.SearchObj(n)->ImageLib(); };
  // base sits at (100, 50) with 3 as the third argument and child at (10, 5) with 1; anchored, the
  // child's origin lands on 100 + 10 and 50 + 5.
  img(u"base")->Position(100, 50, 3, 100, 100, 0, 0, 0);
  img(u"child")->Position(10, 5, 1, 100, 100, 0, 0, 0);
  img(u"child")->SetAnchor(u"base");
  img(u"loop1")->SetAnchor(u"loop2");
  img(u"loop2")->SetAnchor(u"loop1");
  img(u"self")->SetAnchor(u"self");
  // Each cycle member sits at x 7 with x doubled, so point (1, 0) maps to 9 when no anchor offset
  // is added.
  for (const char16_t* n : {u"loop1", u"loop2", u"self"}) img(n)->Position(7, 0, 0, 200, 100, 0, 0, 0);
  for (int frame = 0; frame < 50; ++frame) m.TimeMove(nullptr, 0xFF, 16, 16, AllSelectTypes);
  float x, y;
  img(u"child")->Matrix().Apply(0, 0, x, y);
  EXPECT_FLOAT_EQ(x, 110);
  EXPECT_FLOAT_EQ(y, 55);
  // 4 is the child's 1 added to the base's 3 from the Position calls.
  EXPECT_EQ(m.SearchObj(u"child")->GetSortPri(), 4);
  for (const char16_t* n : {u"loop1", u"loop2", u"self"}) {
    img(n)->Matrix().Apply(1, 0, x, y);
    EXPECT_FLOAT_EQ(x, 9) << "no anchor for a cycle";
  }
}

TEST(ImageLoad, FilterTextsReachTheSlotsOnRefreshAndReload) {
  TARGB8888 pic;
  pic.SetSize(2, 2, 0xFF808080);
  TMemoryStream png;
  std::string error;
  ASSERT_TRUE(pic.SavePngToStream(png, 6, false, error));
  Files files;
  files.Map[u"p.png"] = TBytes(png.View().begin(), png.View().end());
  TImageLib img(files.Reader());
  ASSERT_TRUE(img.Load(u"p.png"));
  // Stored for slot 0 only; the slot's text changes at RefreshFilterOP2.
  img.SetImageFilterOP(0, u"gray");
  EXPECT_EQ(img.Img.Image.At(0)->FFilterOP, u"") << "stored only";
  img.RefreshFilterOP2();
  EXPECT_EQ(img.Img.Image.At(0)->FFilterOP, u"gray");
  // The true argument makes this a reload of the same file.
  ASSERT_TRUE(img.Load(u"p.png", true));
  EXPECT_EQ(img.Img.Image.At(0)->FFilterOP, u"gray") << "a reload hands the texts over again";
}

}  // namespace
}  // namespace kel
