// Hit areas: which recorded quads lie under a point, and in which order.
#include "media/CollusionStack.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kel {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

template <class P>
std::string CaseName(const ::testing::TestParamInfo<P>& i) {
  return i.param.name;
}

using Corners = std::array<float, 4>;

TCollusionData Quad(Corners x, Corners y) {
  TCollusionData d;
  for (int i = 0; i < 4; ++i) d.x[i] = x[i], d.y[i] = y[i];
  return d;
}

TCollusionData Textured(Corners x, Corners y, Corners tx, Corners ty, const TARGB8888* src) {
  TCollusionData d = Quad(x, y);
  for (int i = 0; i < 4; ++i) d.tx[i] = tx[i], d.ty[i] = ty[i];
  d.src = src;
  return d;
}

// The same quad with its corners starting at another corner and/or walked
// the other way round: eight orders, none of which may change the answer.
TCollusionData Reordered(const TCollusionData& d, int start, bool reverse) {
  TCollusionData r = d;
  for (int i = 0; i < 4; ++i) {
    const int k = reverse ? (start - i + 4) & 3 : (start + i) & 3;
    r.x[i] = d.x[k], r.y[i] = d.y[k], r.tx[i] = d.tx[k], r.ty[i] = d.ty[k];
  }
  return r;
}

void ExpectInEveryOrder(const TCollusionData& d, float px, float py, bool expected) {
  for (int start = 0; start < 4; ++start)
    for (bool reverse : {false, true}) {
      SCOPED_TRACE("start " + std::to_string(start) + (reverse ? " reversed" : ""));
      EXPECT_EQ(TCollusionStack::Contains(Reordered(d, start, reverse), px, py), expected);
    }
}

// ---- quads without a picture

struct QuadCase {
  std::string name;
  Corners x, y;
  float px, py;
  bool hit;
};

void PrintTo(const QuadCase& c, std::ostream* os) { *os << c.name; }

class CollusionQuad : public ::testing::TestWithParam<QuadCase> {};

TEST_P(CollusionQuad, ContainsPointInAnyCornerOrder) {
  const QuadCase& c = GetParam();
  ExpectInEveryOrder(Quad(c.x, c.y), c.px, c.py, c.hit);
}

// Rectangle 10..30 x 20..40; diamond around (20, 20) with radius 10
// (edge x + y = 30 at the top left); an arrow pointing right with its notch
// at (10, 10); a crossed quad made of a left and a right triangle meeting at
// (10, 10).
const Corners RectX{10, 30, 30, 10}, RectY{20, 20, 40, 40};
const Corners DiaX{20, 30, 20, 10}, DiaY{10, 20, 30, 20};
const Corners ArrowX{0, 20, 0, 10}, ArrowY{0, 10, 20, 10};
const Corners BowX{0, 20, 20, 0}, BowY{0, 20, 0, 20};

INSTANTIATE_TEST_SUITE_P(
    Cases, CollusionQuad,
    ::testing::Values(QuadCase{"RectInside", RectX, RectY, 20, 30, true},
                      QuadCase{"RectJustInsideCorner", RectX, RectY, 10.5f, 20.5f, true},
                      QuadCase{"RectLeftEdge", RectX, RectY, 10, 30, false},  // the box excludes its border
                      QuadCase{"RectBottomEdge", RectX, RectY, 20, 40, false},
                      QuadCase{"RectCorner", RectX, RectY, 30, 40, false},
                      QuadCase{"RectOutside", RectX, RectY, 5, 30, false},
                      QuadCase{"RectBeside", RectX, RectY, 20, 41, false},
                      QuadCase{"DiamondCentre", DiaX, DiaY, 20, 20, true},
                      QuadCase{"DiamondOnEdge", DiaX, DiaY, 15, 15, true},  // an edge inside the box counts
                      QuadCase{"DiamondOnLowerEdge", DiaX, DiaY, 25, 25, true},
                      QuadCase{"DiamondJustOutsideEdge", DiaX, DiaY, 14, 15, false},
                      QuadCase{"DiamondBoxCorner", DiaX, DiaY, 11, 11, false},
                      QuadCase{"DiamondTip", DiaX, DiaY, 20, 10, false},
                      QuadCase{"ArrowBody", ArrowX, ArrowY, 15, 10, true},
                      QuadCase{"ArrowNotch", ArrowX, ArrowY, 5, 10, false},
                      QuadCase{"ArrowNotchCorner", ArrowX, ArrowY, 10, 10, true},
                      QuadCase{"ArrowBarb", ArrowX, ArrowY, 4, 3, true},
                      QuadCase{"ArrowBeyondBarb", ArrowX, ArrowY, 2, 3, false},
                      QuadCase{"CrossedLeftTriangle", BowX, BowY, 3, 10, true},
                      QuadCase{"CrossedRightTriangle", BowX, BowY, 17, 10, true},
                      QuadCase{"CrossedGapAbove", BowX, BowY, 10, 3, false},
                      QuadCase{"AllOneX", {10, 10, 10, 10}, {0, 10, 20, 5}, 10, 10, false},
                      QuadCase{"AllOneY", {0, 10, 20, 5}, {7, 7, 7, 7}, 10, 7, false},
                      QuadCase{"ThinButNotFlat", {0, 10, 10, 0}, {7, 7, 8, 8}, 5, 7.5f, true},
                      QuadCase{"PointNotANumber", RectX, RectY, NaN, 30, false},
                      QuadCase{"CornerNotANumber", {10, 30, NaN, 10}, RectY, 20, 30, false}),
    CaseName<QuadCase>);

// ---- quads shaped by a picture

// 4 x 2 texels; every row has alphas 255, 127, 128, 0 from left to right,
// so texels 0 and 2 count and 1 and 3 do not.
class CollusionPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Pic.SetSize(4, 2, 0x00000000));
    const uint32_t alpha[4] = {255, 127, 128, 0};
    for (int32_t c = 0; c < 4; ++c) Pic.FillPixel(c, 0, c + 1, 2, alpha[c] << 24 | 0x00808080);
    ASSERT_EQ(Pic.GetPixel(1, 1) >> 24, 127u);
  }
  TARGB8888 Pic;
};

struct PictureCase {
  std::string name;
  Corners x, y, tx, ty;
  std::vector<std::array<float, 2>> hits, misses;
};

// Unscaled at (100, 50).  The corners' texture x becomes 0.5 and 3.5 (4.5
// limited), spread over the 4 pixels: pixels 100..104 read texels 0, 1, 2,
// 2, 3.
const Corners PlainX{100, 104, 104, 100}, PlainY{50, 50, 52, 52};
const Corners FullTx{0, 4, 4, 0}, FullTy{0, 0, 2, 2};

const PictureCase PictureCases[] = {
    {"Unscaled", PlainX, PlainY, FullTx, FullTy,
     {{100, 51}, {100, 50}, {100, 52}, {102, 51}, {103, 51}},
     {{101, 51}, {104, 51}, {99, 51}, {100, 49}, {100, 53}}},
    {"Mirrored", PlainX, PlainY, {4, 0, 0, 4}, FullTy,
     // texture x runs from 3.5 at x = 100 down to 0.5 at x = 104: texels 3, 2, 2, 1, 0
     {{101, 51}, {102, 51}, {104, 51}},
     {{100, 51}, {103, 51}}},
    {"TurnedQuarter", {12, 12, 10, 10}, {0, 4, 4, 0}, FullTx, FullTy,
     // texture x runs down the screen, texture y leftwards: rows 0..4 read texels 0, 1, 2, 2, 3
     {{11, 0}, {10, 0}, {12, 0}, {11, 2}, {11, 3}},
     {{11, 1}, {11, 4}, {13, 0}, {9, 0}, {11, 5}, {11, -1}}},
    {"Doubled", {0, 8, 8, 0}, {0, 0, 4, 4}, FullTx, FullTy,
     // 0.5 + 3x / 8: texels 0, 0, 1, 1, 2, 2, 2, 3, 3 for x = 0..8
     {{0, 2}, {1, 2}, {4, 2}, {6, 2}},
     {{2, 2}, {3, 2}, {7, 2}, {8, 2}}},
    {"TextureBeyondPicture", PlainX, PlainY, {-8, 12, 12, -8}, FullTy,
     // the corners are limited to 0 .. 3.5 before the texture is spread: texels 0, 0, 1, 2, 3
     {{100, 51}, {101, 51}, {103, 51}},
     {{102, 51}, {104, 51}}},
    {"FlatRow", {0, 4, 4, 0}, {5, 5, 5, 5}, FullTx, FullTy, {}, {{1, 5}}},
    {"TextureNotANumber", PlainX, PlainY, {NaN, 4, 4, 0}, FullTy, {}, {{100, 51}}},
};

TEST_F(CollusionPicture, OpaqueTexelsHitInAnyCornerOrder) {
  for (const PictureCase& c : PictureCases) {
    SCOPED_TRACE(c.name);
    const TCollusionData d = Textured(c.x, c.y, c.tx, c.ty, &Pic);
    for (const auto& p : c.hits) {
      SCOPED_TRACE("hit at " + std::to_string(p[0]) + ", " + std::to_string(p[1]));
      ExpectInEveryOrder(d, p[0], p[1], true);
    }
    for (const auto& p : c.misses) {
      SCOPED_TRACE("miss at " + std::to_string(p[0]) + ", " + std::to_string(p[1]));
      ExpectInEveryOrder(d, p[0], p[1], false);
    }
  }
}

TEST_F(CollusionPicture, PictureWithoutPixelsHitsNothing) {
  TARGB8888 empty;
  EXPECT_FALSE(TCollusionStack::Contains(Textured(PlainX, PlainY, FullTx, FullTy, &empty), 100, 51));
}

// ---- the stack

TCollusionData Layer(int32_t layer, float z, float left = 0) {
  TCollusionData d = Quad({left, left + 10, left + 10, left}, {0, 0, 10, 10});
  d.LayerNo = layer;
  d.z = z;
  return d;
}

TEST(CollusionStack, FixedRoomDropsPushesWhenFull) {
  TCollusionStack s(2);
  EXPECT_EQ(s.Capacity(), 2);
  EXPECT_TRUE(s.Push(Layer(0, 0)));
  EXPECT_TRUE(s.Push(Layer(1, 0)));
  EXPECT_FALSE(s.Push(Layer(2, 0)));
  ASSERT_EQ(s.Count(), 2);
  EXPECT_EQ(s.At(1).LayerNo, 1);
  EXPECT_THROW(s.At(2), std::out_of_range);
  EXPECT_THROW(s.At(-1), std::out_of_range);

  EXPECT_TRUE(s.Pop());
  EXPECT_TRUE(s.Push(Layer(3, 0)));  // room again
  EXPECT_EQ(s.At(1).LayerNo, 3);

  s.Init();
  EXPECT_EQ(s.Count(), 0);
  EXPECT_FALSE(s.Pop());
  EXPECT_FALSE(s.Hit(5, 5));
  EXPECT_EQ(s.Capacity(), 2);

  TCollusionStack none(-5);
  EXPECT_EQ(none.Capacity(), 0);
  EXPECT_FALSE(none.Push(Layer(0, 0)));
}

TEST(CollusionStack, HitListRunsFromFrontToBackKeepingPushOrderOnTies) {
  TCollusionStack s;
  EXPECT_EQ(s.Capacity(), TCollusionStack::DefaultCapacity);
  for (const TCollusionData& d : {Layer(0, 1), Layer(1, 5), Layer(2, 1), Layer(3, NaN), Layer(4, 5),
                                  Layer(5, 9, 100), Layer(6, -2)})
    ASSERT_TRUE(s.Push(d));

  std::vector<int32_t> layers;
  for (const TCollusionData* d : s.GetHitList(5, 5)) layers.push_back(d->LayerNo);
  EXPECT_EQ(layers, (std::vector<int32_t>{1, 4, 0, 2, 6, 3}));  // layer 5 lies elsewhere
  EXPECT_TRUE(s.Hit(5, 5));

  ASSERT_EQ(s.GetHitList(105, 5).size(), 1u);
  EXPECT_EQ(s.GetHitList(105, 5)[0], &s.At(5));
  EXPECT_TRUE(s.GetHitList(50, 5).empty());
  EXPECT_FALSE(s.Hit(50, 5));
}

}  // namespace
}  // namespace kel
