// Drawing layered animations: the quads each method records, groups,
// nested animations, particles, hit areas and the message-window hooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "graphics/ARGB8888CellDraw.h"
#include "media/CelMotionDraw.h"
#include "media/CollusionStack.h"

namespace kel {
namespace {

// Builds a key that draws image slot `image` fully opaque, with white MulColor and scale and
// perspective 100. A RepImage of all -1 hands no replacement images down, which is the baseline
// LinkedImageComesFromTheParent changes.
TCMOTKey20 PictureKey(TCMOTBlendMethod12 method = amBlend, int32_t image = 0) {
  TCMOTKey20 k;
  k.BlendMethod = method;
  k.BlendMode = abAlpha;
  k.ImageNo1 = image;
  k.Alpha = 255;
  k.MulColor = 0xFFFFFF;
  k.dx2 = k.dy2 = k.dz2 = 100;
  k.ZPers = 100;
  k.RepImage = {-1, -1, -1, -1};
  return k;
}

TCMOTLayer10 Layer(std::vector<TCMOTKey20> keys, TCMOTLayerType type = atNormal, std::u16string name = u"") {
  TCMOTLayer10 l;
  l.Key = std::move(keys);
  l.LayerType = type;
  l.FName = std::move(name);
  // Only named layers get NameOpState nsEnable. The message-window cases depend on the layer name
  // being read.
  if (!l.FName.empty()) l.NameOpState = nsEnable;
  return l;
}

std::unique_ptr<TARGB8888> Picture(int32_t w, int32_t h, uint32_t color) {
  auto p = std::make_unique<TARGB8888>();
  p->SetSize(w, h, color);
  return p;
}

// An animation of one motion with the given layers, canvas w x h.
void SetLayers(TCelMotion& anim, std::vector<TCMOTLayer10> layers, int32_t w = 64, int32_t h = 64) {
  // Replaces Data with a fresh single-motion animation and selects motion 0, so a second call
  // drops the earlier layers.
  anim.Data = std::make_shared<TCMOTData10>();
  anim.Data->SizeWidth = w, anim.Data->SizeHeight = h;
  TCMOTMotion10 m;
  m.Layer = std::move(layers);
  anim.Data->Motion.push_back(std::move(m));
  anim.FPlayMotion = 0;
}

// The new slot's index in Image.Data is what a key's ImageNo1 addresses, and 0 for the first slot.
// The returned reference stays valid as more slots are added, because each slot is held by a
// unique_ptr.
TCMOTImageData10& AddPicture(TCelMotion& anim, int32_t w, int32_t h, uint32_t color, std::u16string name = u"pic") {
  auto& slot = anim.Image.Data.emplace_back(std::make_unique<TCMOTImageData10>());
  slot->SetName(name);
  slot->FARGB8888Data = Picture(w, h, color);
  return *slot;
}

TCMOTImageData10& AddNested(TCelMotion& anim, std::unique_ptr<TCelMotion> nested, std::u16string name = u"anim") {
  auto& slot = anim.Image.Data.emplace_back(std::make_unique<TCMOTImageData10>());
  slot->SetName(name);
  // SaveMode 6 together with FAnimation is the slot setup these tests use for a child animation.
  slot->SaveMode = 6;
  slot->FAnimation = std::move(nested);
  return *slot;
}

// Holds pointers into the cell's log, which must not be used after LogInit or another run.
std::vector<const TDrawLog*> Entries(const TARGB8888CellDraw& cell) {
  std::vector<const TDrawLog*> r;
  for (int32_t i = 0; i < cell.Log().Count(); ++i) r.push_back(&cell.Log().Get(i));
  return r;
}

struct Corner {
  float x, y;
};

void ExpectCorners(const T3DPolygonData& pd, std::array<Corner, 4> want, const char* what) {
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(pd.x[i], want[size_t(i)].x, 1e-3) << what << " corner " << i;
    EXPECT_NEAR(pd.y[i], want[size_t(i)].y, 1e-3) << what << " corner " << i;
  }
}

// ------------------------------------------------------------ quad geometry

struct QuadCase {
  const char* name;
  TCMOTBlendMethod12 method;
  // Adjusts the key, the picture slot and the caller's parameters before the layer is built from
  // the key.
  void (*edit)(TCMOTKey20&, TCMOTImageData10&, TCelMotionDrawParams&);
  // Screen corners, in the order top-left, top-right, bottom-right, bottom-left of the unturned
  // picture.
  std::array<Corner, 4> corners;
  // Given in source pixels. The recorded values are fractions, so the test multiplies them by 10
  // and 8 before comparing.
  std::array<Corner, 4> texture;
  float z;  // recorded depth of every corner
  // For the caller-depth case, PriZ 27 is the key's pri1 7 plus the caller's Dz 20.
  int32_t priZ;
};

// A 10 x 8 picture; the key places it at (5, 7) unless a case says otherwise.
const QuadCase QuadCases[] = {
    {"Blend", amBlend, [](TCMOTKey20&, TCMOTImageData10&, TCelMotionDrawParams&) {},
     {{{5, 7}, {15, 7}, {15, 15}, {5, 15}}}, {{{0, 0}, {10, 0}, {10, 8}, {0, 8}}}, 1000, 0},
    {"AlignedOnCentre", amBlend,
     [](TCMOTKey20& k, TCMOTImageData10&, TCelMotionDrawParams&) { k.DestAlignWidth = k.DestAlignHeight = 50; },
     {{{0, 3}, {10, 3}, {10, 11}, {0, 11}}}, {{{0, 0}, {10, 0}, {10, 8}, {0, 8}}}, 1000, 0},
    {"AlignmentRoundedDown", amBlend,
     [](TCMOTKey20& k, TCMOTImageData10&, TCelMotionDrawParams&) {
       // Moving the 10 x 8 picture back by its rounded-down anchor (2, 2) places it at (3, 5).
       k.DestAlignWidth = 25, k.DestAlignHeight = 25, k.DestAlignRound = 1;  // 2.5 and 2 -> 2 and 2
     },
     {{{3, 5}, {13, 5}, {13, 13}, {3, 13}}}, {{{0, 0}, {10, 0}, {10, 8}, {0, 8}}}, 1000, 0},
    {"ImageOffsets", amBlend,
     [](TCMOTKey20&, TCMOTImageData10& img, TCelMotionDrawParams&) { img.FOffsetX = 3, img.FOffsetY = -2; },
     {{{2, 9}, {12, 9}, {12, 17}, {2, 17}}}, {{{0, 0}, {10, 0}, {10, 8}, {0, 8}}}, 1000, 0},
    {"TurnedQuarter", amStrRotBlend, [](TCMOTKey20& k, TCMOTImageData10&, TCelMotionDrawParams&) { k.drZ = 90; },
     {{{5, 7}, {5, 17}, {-3, 17}, {-3, 7}}}, {{{0, 0}, {10, 0}, {10, 8}, {0, 8}}}, 1000, 0},
    {"ScaledTwice", amStrRotBlend,
     [](TCMOTKey20& k, TCMOTImageData10&, TCelMotionDrawParams&) { k.dx2 = 200, k.dy2 = 50; },
     {{{5, 7}, {25, 7}, {25, 11}, {5, 11}}}, {{{0, 0}, {10, 0}, {10, 8}, {0, 8}}}, 1000, 0},
    {"StretchedToPixels", amStrBlend,
     [](TCMOTKey20& k, TCMOTImageData10&, TCelMotionDrawParams&) { k.dx2 = 40, k.dy2 = 20; },
     {{{5, 7}, {45, 7}, {45, 27}, {5, 27}}}, {{{0, 0}, {10, 0}, {10, 8}, {0, 8}}}, 1000, 0},
    {"SourceCutToPicture", amBlend,
     [](TCMOTKey20& k, TCMOTImageData10&, TCelMotionDrawParams&) { k.sx1 = 4, k.sx2 = 20, k.sy1 = -3, k.sy2 = 5; },
     {{{5, 7}, {11, 7}, {11, 12}, {5, 12}}}, {{{4, 0}, {10, 0}, {10, 5}, {4, 5}}}, 1000, 0},
    {"DepthMovesBack", amBlend, [](TCMOTKey20& k, TCMOTImageData10&, TCelMotionDrawParams&) { k.dz1 = 100; },
     {{{5, 7}, {15, 7}, {15, 15}, {5, 15}}}, {{{0, 0}, {10, 0}, {10, 8}, {0, 8}}}, 1100, 0},
    {"CallerMatrixAndDepth", amBlend,
     [](TCMOTKey20& k, TCMOTImageData10&, TCelMotionDrawParams& p) {
       k.pri1 = 7;
       // Matrix elements 12 and 13 act as the x and y translation, so (5, 7) lands at (105, 57).
       p.Matrix[12] = 100, p.Matrix[13] = 50;
       p.Dz = 20;
     },
     {{{105, 57}, {115, 57}, {115, 65}, {105, 65}}}, {{{0, 0}, {10, 0}, {10, 8}, {0, 8}}}, 1000, 27},
    {"BillBoardIgnoresOuterTurn", amBillBoard,
     [](TCMOTKey20&, TCMOTImageData10&, TCelMotionDrawParams& p) {
       // The anchor (5, 7) goes through the turn to (-7, 5). The quad itself keeps its upright 10
       // x 8 shape.
       p.Matrix = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // a quarter turn
     },
     {{{-7, 5}, {3, 5}, {3, 13}, {-7, 13}}}, {{{0, 0}, {10, 0}, {10, 8}, {0, 8}}}, 1000, 0},
};

// GoogleTest calls this to name a parameter in failure output.
void PrintTo(const QuadCase& c, std::ostream* os) { *os << c.name; }

class CelMotionDrawQuad : public ::testing::TestWithParam<QuadCase> {};

TEST_P(CelMotionDrawQuad, RecordedCorners) {
  const QuadCase& c = GetParam();
  TCelMotion anim;
  TCMOTImageData10& img = AddPicture(anim, 10, 8, 0xFFFF0000);
  TCMOTKey20 k = PictureKey(c.method);
  k.dx1 = 5, k.dy1 = 7;
  TCelMotionDrawParams p;
  // This must come before SetLayers, which copies the key into the layer.
  c.edit(k, img, p);
  SetLayers(anim, {Layer({k})});
  TCelMotionPlay play(anim);
  TARGB8888CellDraw cell;
  cell.SetSize(256, 256);
  CelMotionRun(&cell, play, p);
  auto e = Entries(cell);
  ASSERT_EQ(e.size(), 1u);
  const T3DPolygonData& pd = e[0]->Cmp.poly;
  ExpectCorners(pd, c.corners, "screen");
  for (int i = 0; i < 4; ++i) {
    // The composer takes texture corners as fractions of the picture.
    EXPECT_NEAR(pd.tx[i] * 10, c.texture[size_t(i)].x, 1e-4) << "texture corner " << i;
    EXPECT_NEAR(pd.ty[i] * 8, c.texture[size_t(i)].y, 1e-4) << "texture corner " << i;
    // The default depth is 1000; dz1 = 100 moves every corner to 1100.
    EXPECT_NEAR(pd.z[i], c.z, 1e-3) << "depth corner " << i;
  }
  EXPECT_EQ(e[0]->Cmp.PriZ, c.priZ);
  EXPECT_EQ(e[0]->Cmp.src1, img.FARGB8888Data.get());
  EXPECT_EQ(e[0]->Cmp.Alpha, 255u);
}

INSTANTIATE_TEST_SUITE_P(Methods, CelMotionDrawQuad, ::testing::ValuesIn(QuadCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(CelMotionDraw, PictureLandsOnItsPixels) {
  TCelMotion anim;
  AddPicture(anim, 4, 3, 0xFFFF0000).FARGB8888Data->FillPixel(2, 0, 4, 3, 0xFF0000FF);  // red, then blue
  TCMOTKey20 k = PictureKey();
  k.dx1 = 2, k.dy1 = 3;
  SetLayers(anim, {Layer({k})});
  TCelMotionPlay play(anim);
  TARGB8888CellDraw cell;
  cell.SetSize(16, 16);
  CelMotionDraw(&cell, play, 1, 0, 0, 255);
  // Composes the logged quads onto an opaque black surface. The checks below mask off alpha and
  // compare only the colour.
  cell.Rendering(0xFF000000, false);
  const TARGB8888& s = cell.Surface();
  EXPECT_EQ(s.GetPixel(3, 3) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(s.GetPixel(4, 5) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(s.GetPixel(5, 3) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(s.GetPixel(6, 5) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(s.GetPixel(2, 3) & 0xFFFFFF, 0u);
  EXPECT_EQ(s.GetPixel(3, 2) & 0xFFFFFF, 0u);
  EXPECT_EQ(s.GetPixel(8, 3) & 0xFFFFFF, 0u);
  EXPECT_EQ(s.GetPixel(3, 7) & 0xFFFFFF, 0u);
}

// A rectangle is the key's size in pixels, coloured by the key.
TEST(CelMotionDraw, RectangleAndCallerLook) {
  TCelMotion anim;
  TCMOTKey20 k = PictureKey(amRect);
  // For a rectangle, dx2 and dy2 are pixels: a 30 x 10 quad at the origin.
  k.dx2 = 30, k.dy2 = 10;
  k.AddColor = 0x00102030;
  k.MulColor = 0x00FF8040;
  k.Alpha = 200;
  k.PolyCulling = 1;
  SetLayers(anim, {Layer({k})});
  TCelMotionPlay play(anim);
  TARGB8888CellDraw cell;
  cell.SetSize(64, 64);
  TCelMotionDrawParams p;
  p.Alpha = 128;
  // Channel products divided by 255: 0xFF * 0x80 -> 0x80, 0x80 * 0x80 -> 0x40, 0x40 * 0x80 ->
  // 0x20, giving 0x804020.
  p.MulColor = 0x808080;
  // Adding 0x0000F0 to 0x102030 gives blue 0x30 + 0xF0 = 0x120, which saturates to 0xFF.
  p.AddColor = 0x0000F0;
  CelMotionRun(&cell, play, p);
  auto e = Entries(cell);
  ASSERT_EQ(e.size(), 1u);
  ExpectCorners(e[0]->Cmp.poly, {{{0, 0}, {30, 0}, {30, 10}, {0, 10}}}, "rect");
  EXPECT_EQ(e[0]->Cmp.src1, nullptr);
  // 200 * 128 / 255 = 100 in integer arithmetic.
  EXPECT_EQ(e[0]->Cmp.Alpha, 200u * 128 / 255);
  EXPECT_EQ(e[0]->Cmp.MulColor, 0x00804020u);  // channel products div 255
  EXPECT_EQ(e[0]->Cmp.AddColor, 0x001020FFu);  // sums saturate
  EXPECT_EQ(e[0]->Cmp.TexFilter1, uint32_t(alTexPoint));
  EXPECT_EQ(e[0]->Cmp.HiddenMode, 0);  // rectangles are never culled
}

// A composite group hands its transform to the layers below it; a
// release layer closes it.
TEST(CelMotionDraw, CompositeGroupMovesAndTurnsItsLayers) {
  TCelMotion anim;
  AddPicture(anim, 10, 10, 0xFF00FF00);
  TCMOTKey20 group = PictureKey(amNone);
  // The group key uses amNone, so it draws nothing itself and only the two pictures are logged.
  group.dx1 = 100, group.dy1 = 50, group.drZ = 90;
  TCMOTKey20 child = PictureKey(amBlend);
  child.dx1 = 10;
  TCMOTKey20 after = PictureKey(amBlend);
  // The layer typed atRelease is still moved by the group. Only the layer after it is drawn
  // untransformed.
  SetLayers(anim, {Layer({group}, atComposite), Layer({child}, atRelease), Layer({after})});
  TCelMotionPlay play(anim);
  TARGB8888CellDraw cell;
  cell.SetSize(256, 256);
  CelMotionRun(&cell, play, {});
  auto e = Entries(cell);
  ASSERT_EQ(e.size(), 2u);
  // (10, 0) turned a quarter is (0, 10), then moved by (100, 50).
  ExpectCorners(e[0]->Cmp.poly, {{{100, 60}, {100, 70}, {90, 70}, {90, 60}}}, "child");
  ExpectCorners(e[1]->Cmp.poly, {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}, "after the group");
}

TEST(CelMotionDraw, InvisibleLayersAndEditFilter) {
  TCelMotion anim;
  AddPicture(anim, 4, 4, 0xFF0000FF);
  TCMOTLayer10 hidden = Layer({PictureKey()});
  hidden.Visible = false;
  SetLayers(anim, {hidden, Layer({PictureKey()}), Layer({PictureKey()})});
  TCelMotionPlay play(anim);
  TARGB8888CellDraw cell;
  CelMotionRun(&cell, play, {});
  // The invisible first layer logs nothing.
  EXPECT_EQ(cell.Log().Count(), 2);
  // Clears the log so that the second run counts on its own.
  cell.LogInit();
  play.DrawCurrentLayerOnly = true;
  // With DrawCurrentLayerOnly set, only the layer EditLayerInfo names is drawn.
  play.EditLayerInfo = 2;
  CelMotionRun(&cell, play, {});
  EXPECT_EQ(cell.Log().Count(), 1);
}

// ------------------------------------------------------------ nested animations

std::unique_ptr<TCelMotion> MovingChild() {
  auto child = std::make_unique<TCelMotion>();
  AddPicture(*child, 4, 4, 0xFFFFFF00);
  TCMOTKey20 a = PictureKey(), b = PictureKey();
  a.Time = 0, b.Time = 1000;
  a.dx1 = 0, b.dx1 = 100;
  a.DestShiftMode = ABSLinear;
  // ABSLinear with bit 1 of DestShiftMask is what makes dx1 ease from 0 to 100 between the keys.
  // The nested tests rely on x = 50 at 500 ms.
  a.DestShiftMask = 1 << 1;
  SetLayers(*child, {Layer({a, b})}, 20, 20);
  return child;
}

TEST(CelMotionDraw, NestedAnimationAtTheKeysSeekTime) {
  TCelMotion anim;
  AddNested(anim, MovingChild());
  TCMOTKey20 k = PictureKey(amCelMotion);
  k.dx1 = 30, k.dy1 = 5;
  k.SeekTime1 = 500;
  // The 4 x 4 child picture at x = 50 doubles to 8 x 8 at 100, then the parent moves it by (30,
  // 5).
  k.dx2 = k.dy2 = 200;
  SetLayers(anim, {Layer({k})});
  TCelMotionPlay play(anim);
  TARGB8888CellDraw cell;
  cell.SetSize(512, 512);
  CelMotionRun(&cell, play, {});
  auto e = Entries(cell);
  ASSERT_EQ(e.size(), 1u);
  // The child stands at x = 50 at 500 ms; the parent doubles and moves it.
  ExpectCorners(e[0]->Cmp.poly, {{{130, 5}, {138, 5}, {138, 13}, {130, 13}}}, "nested");
}

TEST(CelMotionDraw, NestedStretchFillsTheKeysPixels) {
  TCelMotion anim;
  AddNested(anim, MovingChild());
  TCMOTKey20 k = PictureKey(amStrBlend);
  k.dx2 = 40, k.dy2 = 10;  // a 20 x 20 canvas shown 40 x 10
  SetLayers(anim, {Layer({k})});
  TCelMotionPlay play(anim);
  TARGB8888CellDraw cell;
  cell.SetSize(256, 256);
  CelMotionRun(&cell, play, {});
  auto e = Entries(cell);
  ASSERT_EQ(e.size(), 1u);
  // The stretch is 40/20 across and 10/20 down, so the child's 4 x 4 picture at time 0 becomes 8 x
  // 2 at the origin.
  ExpectCorners(e[0]->Cmp.poly, {{{0, 0}, {8, 0}, {8, 2}, {0, 2}}}, "stretched");
}

// Each level holds the next in its first slot; the innermost draws a rectangle.
std::unique_ptr<TCelMotion> Chain(int levels) {
  auto inner = std::make_unique<TCelMotion>();
  TCMOTKey20 rect = PictureKey(amRect);
  rect.dx2 = rect.dy2 = 10;
  SetLayers(*inner, {Layer({rect})}, 10, 10);
  // Each outer level puts the previous level in its slot 0 and draws it with an amCelMotion key,
  // so `levels` counts the animations from outermost to the rectangle.
  for (int i = 1; i < levels; ++i) {
    auto outer = std::make_unique<TCelMotion>();
    AddNested(*outer, std::move(inner));
    SetLayers(*outer, {Layer({PictureKey(amCelMotion)})}, 10, 10);
    inner = std::move(outer);
  }
  return inner;
}

TEST(CelMotionDraw, NestingDepthIsBounded) {
  // A chain deeper than MaxNestDepth must log nothing at all, not a cut-off part of the chain.
  for (int levels : {1, MaxNestDepth, MaxNestDepth + 1, 40}) {
    auto anim = Chain(levels);
    TCelMotionPlay play(*anim);
    TARGB8888CellDraw cell;
    CelMotionRun(&cell, play, {});
    EXPECT_EQ(cell.Log().Count(), levels <= MaxNestDepth ? 1 : 0) << levels << " levels";
  }
}

// "link" shows an image the enclosing animation hands down by the key's
// replacement numbers.
TEST(CelMotionDraw, LinkedImageComesFromTheParent) {
  auto child = std::make_unique<TCelMotion>();
  // The child's only picture is named "*link,0", so what it shows depends on what the parent hands
  // down.
  AddPicture(*child, 4, 4, 0xFF000000, u"*link,0");
  SetLayers(*child, {Layer({PictureKey()})}, 8, 8);
  TCelMotion anim;
  AddNested(anim, std::move(child));
  TCMOTImageData10& replacement = AddPicture(anim, 6, 6, 0xFF00FF00);
  TCMOTKey20 k = PictureKey(amCelMotion);
  SetLayers(anim, {Layer({k})});
  TCelMotionPlay play(anim);
  TARGB8888CellDraw cell;

  CelMotionRun(&cell, play, {});
  ASSERT_EQ(cell.Log().Count(), 1);
  EXPECT_NE(cell.Log().Get(0).Cmp.src1, replacement.FARGB8888Data.get()) << "no replacement handed down";

  // The play object reads the key live from anim.Data. Replacement number 1 is the parent's slot
  // 1, because the nested child took slot 0.
  anim.Data->Motion[0].Layer[0].Key[0].RepImage = {1, -1, -1, -1};
  cell.LogInit();
  CelMotionRun(&cell, play, {});
  ASSERT_EQ(cell.Log().Count(), 1);
  EXPECT_EQ(cell.Log().Get(0).Cmp.src1, replacement.FARGB8888Data.get());
}

TEST(CelMotionDraw, NestedAnimationRenderedIntoATexture) {
  auto child = std::make_unique<TCelMotion>();
  TCMOTKey20 rect = PictureKey(amRect);
  rect.dx1 = 2, rect.dx2 = rect.dy2 = 4;
  // MulColor 0 with AddColor 0xFF0000 makes the rectangle pure red whatever its source.
  rect.AddColor = 0xFF0000, rect.MulColor = 0;
  SetLayers(*child, {Layer({rect})}, 8, 8);
  TCelMotion anim;
  TCMOTImageData10& slot = AddNested(anim, std::move(child));
  slot.RenderingTextureMode = true;
  // A background of 0 keeps the texture transparent outside the rectangle, which the alpha check
  // at (0, 1) relies on.
  slot.RenderingTextureBGColor = 0;
  SetLayers(anim, {Layer({PictureKey(amStrRotBlend)})});
  TCelMotionPlay play(anim);
  TARGB8888CellDraw cell;
  CelMotionRun(&cell, play, {});
  ASSERT_EQ(cell.Log().Count(), 1);
  const TARGB8888* tex = cell.Log().Get(0).Cmp.src1;
  ASSERT_NE(tex, nullptr);
  ASSERT_EQ(tex->Width(), 8);
  // The rectangle covers x 2..5 and y 0..3 of the child's 8 x 8 canvas, so (3, 1) lies inside it.
  EXPECT_EQ(tex->GetPixel(3, 1), 0xFFFF0000u);
  EXPECT_EQ(tex->GetPixel(0, 1) >> 24, 0u) << "outside the rectangle the texture stays clear";
  // The texture is drawn as an 8 x 8 quad, the child canvas size, at the origin.
  ExpectCorners(cell.Log().Get(0).Cmp.poly, {{{0, 0}, {8, 0}, {8, 8}, {0, 8}}}, "texture quad");
}

// ------------------------------------------------------------ particles

struct ParticleCase {
  const char* name;
  int32_t countA, countB;  // the count eases linearly from key to key
  int32_t keyTime, at;     // the second key's time, the time drawn
  // In the cases, 2 easing to 3 is 2.5 at 500 ms, which draws three particles with the third at
  // most 128. A count of 0 easing to 1 over 10 s is 0.0005 at 5 ms, which draws none. Ten million
  // is capped at MaxParticles.
  size_t drawn;
  int32_t lastAlphaAtMost;
};

// 2.5 particles are three, the third at most round(0.5 * 255) opaque.
const ParticleCase ParticleCases[] = {
    {"Three", 3, 3, 1000, 0, 3, 255},
    {"TwoAndAHalf", 2, 3, 1000, 500, 3, 128},
    {"BelowTheThreshold", 0, 1, 10000, 5, 0, 0},
    {"CountIsBounded", 10000000, 10000000, 1000, 0, size_t(MaxParticles), 255},
};

void PrintTo(const ParticleCase& c, std::ostream* os) { *os << c.name; }

class CelMotionDrawParticles : public ::testing::TestWithParam<ParticleCase> {};

// sx1 carries the particle count. ABSLinear with bit 1 of SrcShiftMask lets the count ease between
// keys, which the fractional case relies on.
TCMOTKey20 ParticleKey(int32_t count, TCMOTBlendMethod12 method = amParticleBox) {
  TCMOTKey20 k = PictureKey(method);
  k.sx1 = count;
  k.sx2 = 1;
  k.SrcShiftMode = ABSLinear;
  k.SrcShiftMask = 1 << 1;
  k.dx2 = k.dy2 = k.dz2 = 100;  // a 100-pixel field
  return k;
}

// The particle layers of anim drawn as a picture; their log entries.
std::vector<TDrawLogCmpData> DrawParticles(TCelMotion& anim, double at = 0) {
  TCelMotionPlay play(anim);
  // Every layer is set to the same time, so the drawn count reflects the key values at `at`.
  for (int32_t l = 0; l < play.LayerCount(); ++l) play.SetLayerTime(l, at);
  TARGB8888CellDraw cell;
  cell.SetSize(256, 256);
  CelMotionRun(&cell, play, {});
  std::vector<TDrawLogCmpData> r;
  for (const TDrawLog* e : Entries(cell)) r.push_back(e->Cmp);
  return r;
}

TEST_P(CelMotionDrawParticles, CountAndLastAlpha) {
  const ParticleCase& c = GetParam();
  TCelMotion anim;
  AddPicture(anim, 2, 2, 0xFFFFFFFF);
  TCMOTKey20 a = ParticleKey(c.countA), b = ParticleKey(c.countB);
  b.Time = c.keyTime;
  SetLayers(anim, {Layer({a, b})});
  const auto e = DrawParticles(anim, c.at);
  ASSERT_EQ(e.size(), c.drawn);
  // Only the last particle may be partly transparent; all the others must be fully opaque.
  for (size_t i = 0; i + 1 < e.size(); ++i) EXPECT_EQ(e[i].Alpha, 255u) << "particle " << i;
  if (!e.empty()) {
    EXPECT_LE(e.back().Alpha, uint32_t(c.lastAlphaAtMost));
  }
  for (const TDrawLogCmpData& d : e)
    for (int i = 0; i < 4; ++i) {
      EXPECT_GE(d.poly.x[i], -1.0f);  // within the field, less half a particle
      EXPECT_LE(d.poly.x[i], 102.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, CelMotionDrawParticles, ::testing::ValuesIn(ParticleCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(CelMotionDrawParticles, SeedPlacesParticles) {
  // Draws two layers of 20 particles each and reports whether both layers place them alike. Corner
  // 0 of each particle is folded into one float as x + 1000y.
  auto positions = [](int32_t seedA, int32_t seedB, int32_t randA, int32_t randB, TCMOTBlendMethod12 method) {
    TCelMotion anim;
    AddPicture(anim, 2, 2, 0xFFFFFFFF);
    TCMOTKey20 a = ParticleKey(20, method), b = ParticleKey(20, method);
    // ColorOpt1 is the seed. When it is 0, the layer's RandomInt decides, as the third and fourth
    // checks show.
    a.ColorOpt1 = seedA, b.ColorOpt1 = seedB;
    TCMOTLayer10 la = Layer({a}), lb = Layer({b});
    la.RandomInt = randA, lb.RandomInt = randB;
    SetLayers(anim, {la, lb});
    const auto e = DrawParticles(anim);
    EXPECT_EQ(e.size(), 40u);
    std::vector<float> first, second;
    for (size_t i = 0; i < e.size(); ++i) (i < 20 ? first : second).push_back(e[i].poly.x[0] + 1000 * e[i].poly.y[0]);
    return first == second;
  };
  for (TCMOTBlendMethod12 m : {amParticleBox, amParticleSphere}) {
    // With equal seeds the layers' different RandomInt values do not matter; the seed wins.
    EXPECT_TRUE(positions(7, 7, 1, 99999, m)) << "the same seed places identically";
    EXPECT_FALSE(positions(7, 8, 1, 1, m)) << "another seed places elsewhere";
    EXPECT_TRUE(positions(0, 0, 0x00030002, 0x00030002, m)) << "no seed: the layer's random number";
    EXPECT_FALSE(positions(0, 0, 0x00030002, 0x00050002, m));
  }
}

TEST(CelMotionDrawParticles, EdgeFadeDimsParticlesNearTheFaces) {
  TCelMotion anim;
  AddPicture(anim, 2, 2, 0xFFFFFFFF);
  TCMOTKey20 k = ParticleKey(200);
  k.sy1 = 100;  // fade over the outer half of each axis
  SetLayers(anim, {Layer({k})});
  const auto e = DrawParticles(anim);
  ASSERT_GT(e.size(), 150u) << "only particles faded out entirely are left out";
  int dimmed = 0;
  for (const auto& d : e) dimmed += d.Alpha < 255;
  EXPECT_GT(dimmed, 150) << "with a fade over half the field nearly every particle is dimmed";
}

TEST(CelMotionDrawParticles, NestedAnimationParticlesPickAMotion) {
  auto child = std::make_unique<TCelMotion>();
  AddPicture(*child, 2, 2, 0xFFFFFFFF);
  child->Data = std::make_shared<TCMOTData10>();
  child->Data->SizeWidth = child->Data->SizeHeight = 2;
  for (int m = 0; m < 3; ++m) {
    TCMOTMotion10 mo;
    TCMOTKey20 k = PictureKey();
    k.dx2 = k.dy2 = 100;
    k.Alpha = 255;
    mo.Layer.push_back(Layer({k}));
    child->Data->Motion.push_back(std::move(mo));
  }
  TCelMotion anim;
  AddNested(anim, std::move(child));
  SetLayers(anim, {Layer({ParticleKey(10)})});
  const auto e = DrawParticles(anim);
  // Each child motion has one single-key layer, so each of the 10 particles logs exactly one quad,
  // whichever motion it picks.
  EXPECT_EQ(e.size(), 10u);
}

// ------------------------------------------------------------ hit areas

TEST(CelMotionDraw, HitAreasArePushedAfterProjection) {
  TCelMotion anim;
  AddPicture(anim, 10, 10, 0xFFFFFFFF);
  TCMOTKey20 rect = PictureKey(amCollusionRect);
  // The hit rectangle spans (20, 30) to (60, 40), and pri1 = 5 becomes its z.
  rect.dx1 = 20, rect.dy1 = 30, rect.dx2 = 40, rect.dy2 = 10, rect.pri1 = 5;
  TCMOTKey20 pic = PictureKey(amCollusionStrRot);
  pic.dx1 = 100;
  TCMOTKey20 culled = PictureKey(amCollusionStrRot);
  culled.dx2 = -100;  // mirrored: its face turns away
  culled.PolyCulling = 1;
  SetLayers(anim, {Layer({rect}), Layer({pic}), Layer({culled})});
  TCelMotionPlay play(anim);
  TCollusionStack hits;
  int owner = 0;
  TCelMotionDrawParams p;
  p.Hits = &hits;
  p.Owner = &owner;
  TARGB8888CellDraw cell;
  cell.SetSize(256, 256);
  // Advances 16 ms. Hit areas are pushed onto p.Hits along with the owner; the culled, mirrored
  // one is not pushed.
  CelMotionTimeMove(&cell, play, 16, false, p);
  EXPECT_EQ(cell.Log().Count(), 0) << "hit areas are not drawn outside editing";
  ASSERT_EQ(hits.Count(), 2);
  const TCollusionData& a = hits.At(0);
  EXPECT_FLOAT_EQ(a.x[0], 20);
  EXPECT_FLOAT_EQ(a.y[0], 30);
  EXPECT_FLOAT_EQ(a.x[2], 60);
  EXPECT_FLOAT_EQ(a.y[2], 40);
  EXPECT_EQ(a.src, nullptr);
  EXPECT_FLOAT_EQ(a.z, 5);
  EXPECT_EQ(a.LayerNo, 0);
  EXPECT_EQ(a.Self, &anim);
  EXPECT_EQ(a.Owner, &owner);
  EXPECT_EQ(hits.At(1).src, anim.Image.Data[0]->FARGB8888Data.get());
  // The picture area is 10 x 10 at x = 100, so (105, 5) hits and (90, 5) misses.
  EXPECT_TRUE(hits.Hit(105, 5));
  EXPECT_FALSE(hits.Hit(90, 5));

  // The next frame starts the stack again; editing shows the areas.
  play.DrawEditInfo = true;
  CelMotionTimeMove(&cell, play, 16, false, p);
  // The count stays 2, not 4, because each frame clears the stack before pushing.
  EXPECT_EQ(hits.Count(), 2);
  // The outlines use PriZ 65535 and AddColor red.
  ASSERT_EQ(cell.Log().Count(), 3) << "every hit area is outlined, culled or not";
  EXPECT_EQ(cell.Log().Get(0).Cmp.PriZ, 65535);
  EXPECT_EQ(cell.Log().Get(0).Cmp.AddColor, 0xFF0000u);
}

// ------------------------------------------------------------ message window hooks

struct MessageCase {
  const char* name;
  const char16_t* layerName;
  const char16_t* imageName;
  uint32_t alpha;
};

const MessageCase MessageCases[] = {
    {"PlainLayer", u"body", u"pic", 200},
    {"MessageLayer", u"*Message", u"pic", 200 * 128 / 255},
    {"MessageAndMesAlpha", u"*m*message*mesalpha", u"pic", 200 * 128 / 255 * 128 / 255},
    {"NotAMessageLayer", u"x*message", u"pic", 200},
    {"ImageAsksForAlpha2", u"body", u"*mesalpha,2", 200 * 64 / 255},
    {"ImageAlphaNumberClamped", u"body", u"*mesalpha,9", 200 * 32 / 255},
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class CelMotionDrawMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(CelMotionDrawMessage, Alpha) {
  const MessageCase& c = GetParam();
  SetMessageAlpha(0, 128), SetMessageAlpha(2, 64), SetMessageAlpha(3, 32);
  TCelMotion anim;
  AddPicture(anim, 4, 4, 0xFFFFFFFF, c.imageName);
  TCMOTKey20 k = PictureKey();
  k.Alpha = 200;
  // For example, "*m*message*mesalpha" applies message alpha 0 twice: 200 * 128 / 255 = 100, then
  // 100 * 128 / 255 = 50.
  SetLayers(anim, {Layer({k}, atNormal, c.layerName)});
  TCelMotionPlay play(anim);
  TARGB8888CellDraw cell;
  CelMotionRun(&cell, play, {});
  // Image number 9 is clamped to 3, the last slot set here, giving 200 * 32 / 255 = 25.
  for (int n = 0; n < 4; ++n) SetMessageAlpha(n, 255);
  ASSERT_EQ(cell.Log().Count(), 1);
  EXPECT_EQ(cell.Log().Get(0).Cmp.Alpha, c.alpha);
}

INSTANTIATE_TEST_SUITE_P(Names, CelMotionDrawMessage, ::testing::ValuesIn(MessageCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(CelMotionDraw, MessageSurfaceReplacesThePicture) {
  TARGB8888 surface;
  surface.SetSize(30, 20, 0xFF123456);
  for (const char16_t* imageName : {u"*messurface", u"pic"}) {
    for (bool enabled : {false, true}) {
      TCelMotion anim;
      TCMOTImageData10& img = AddPicture(anim, 4, 4, 0xFFFFFFFF, imageName);
      TCMOTKey20 k = PictureKey();
      // The surface is asked for either by the image name or, for the plain picture, by the layer
      // name.
      SetLayers(anim, {Layer({k}, atNormal, imageName == std::u16string(u"pic") ? u"*m*messurface" : u"")});
      TCelMotionPlay play(anim);
      play.AttachMessageSurface(&surface);
      play.MesSurfaceEnable = enabled;
      TARGB8888CellDraw cell;
      CelMotionRun(&cell, play, {});
      ASSERT_EQ(cell.Log().Count(), 1);
      const TDrawLogCmpData& e = cell.Log().Get(0).Cmp;
      EXPECT_EQ(e.src1, enabled ? &surface : img.FARGB8888Data.get());
      // The source rectangle is completed from the picture shown.
      EXPECT_FLOAT_EQ(e.poly.x[2], enabled ? 30.0f : 4.0f);
    }
  }
}

// ------------------------------------------------------------ resuming

TEST(CelMotionPlayResume, RestoryAsksForLoopingSoundsAgain) {
  TCelMotion anim;
  TCMOTKey20 a = PictureKey(), b = PictureKey(), c = PictureKey();
  a.Time = 0, b.Time = 100, c.Time = 200;
  b.Action = ABFPlaySound, b.ActionParam = {3, 0, 1, 2};  // sound 3, looping, channel offset 2
  c.Action = ABFStop1000, c.ActionParam = {5, 0, 0, 0};
  TCMOTKey20 once = PictureKey();
  once.Action = ABFPlaySound, once.ActionParam = {4, 0, 0, 0};  // not looping
  SetLayers(anim, {Layer({a, b, c}), Layer({once})});
  TCelMotionPlay play(anim);
  // At 150 ms, key b at 100 ms is in force with a looping sound.
  play.SetLayerTime(0, 150);
  // Restory(false) asks again only for the looping sound in force. The non-looping sound on layer
  // 1 is not requested.
  play.Restory(false);
  auto req = play.TakeSoundRequests();
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].Sound, 3);
  EXPECT_TRUE(req[0].Loop);
  EXPECT_EQ(req[0].ChannelOffset, 2);
  // Keys in force count as entered: stepping on runs no action again.
  play.TimeMove(10);
  EXPECT_TRUE(play.TakeSoundRequests().empty());
  // Reaching the next key runs its wait as usual.
  play.TimeMove(50);
  EXPECT_GT(play.GetLayerStopTime(0), 0);

  // Starting over runs the first keys' actions again.
  play.Restory(true);
  EXPECT_EQ(play.GetLayerTime(0), 0);
  play.TimeMove(1);
  // The one request is layer 1's non-looping sound 4. Layer 0's first key has no action, and key b
  // is not reached by 1 ms.
  EXPECT_EQ(play.TakeSoundRequests().size(), 1u);
}

TEST(CelMotionPlayResume, TimeRefreshFollowsChangedLayers) {
  TCelMotion anim;
  TCMOTKey20 wait = PictureKey();
  wait.Action = ABFStop1000, wait.ActionParam = {1, 0, 0, 0};
  SetLayers(anim, {Layer({wait, PictureKey()})});
  anim.Data->Motion[0].Layer[0].Key[1].Time = 5000;
  TCelMotionPlay play(anim);
  play.SetLayerTime(0, 100);
  anim.Data->Motion[0].Layer.push_back(Layer({PictureKey()}));
  // Picks up the layer added after the play object was built, while keeping layer 0's time of 100.
  play.TimeRefresh();
  EXPECT_EQ(play.LayerCount(), 2);
  EXPECT_EQ(play.GetLayerTime(0), 100);
  play.TimeMove(10);
  EXPECT_EQ(play.GetLayerStopTime(0), 0) << "the key in force was not entered again";
  EXPECT_EQ(play.GetLayerTime(0), 110);
}

}  // namespace
}  // namespace kel
