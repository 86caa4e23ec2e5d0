#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "graphics/ARGB8888.h"

namespace kel {
namespace {

// Pixel (x, y) becomes distinct and opaque: 0xFF00yyxx.
void Number(TARGB8888& p, int32_t w, int32_t h) {
  ASSERT_TRUE(p.SetSize(w, h, 0));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) p.BMP()->SetPixel(x, y, 0xFF000000u | uint32_t(y << 8 | x));
  p.MakeBorder();
}

void Random(TARGB8888& p, int32_t w, int32_t h, uint32_t seed) {
  ASSERT_TRUE(p.SetSize(w, h, 0));
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) p.BMP()->SetPixel(x, y, uint32_t(rng()));
  p.MakeBorder();
  p.MakeAlphaScanline();
}

std::vector<uint32_t> Pixels(const TARGB8888& p) {
  std::vector<uint32_t> v;
  for (int32_t y = 0; y < p.Height(); ++y)
    for (int32_t x = 0; x < p.Width(); ++x) v.push_back(p.GetPixel(x, y));
  return v;
}

// ---------------------------------------------------------------- RotBlend

// Unturned at factor 1, the picture lands exactly where Blend puts it: the
// centre (cx, cy) minus half the size, rounded up for odd sizes.  With the
// bilinear filter too, since its texels then sit on pixel centres.
TEST(ARGB8888Draw, RotBlendUnturnedEqualsBlend) {
  TARGB8888 src;
  Random(src, 9, 7, 1);
  struct TCase {
    int32_t sx1, sy1, sx2, sy2;
  };
  const TCase cases[] = {{0, 0, 9, 7}, {0, 0, 8, 6}, {1, 2, 6, 6}, {2, 1, 8, 4}, {3, 3, 4, 4}};
  for (const TCase& c : cases)
    for (const int32_t filter : {int32_t(alTexPoint), int32_t(alTexLinear)}) {
      const int32_t w = c.sx2 - c.sx1, h = c.sy2 - c.sy1;
      TARGB8888 rot, blend;
      Random(rot, 20, 16, 7);
      Random(blend, 20, 16, 7);
      src.RotBlend(rot, 10, 8, 1, 1, 0, c.sx1, c.sy1, c.sx2, c.sy2, 0x102030, 0xFFFFFF, 200, alAlpha, filter, 0,
                   65535);
      src.Blend(blend, 10 - (w + 1) / 2, 8 - (h + 1) / 2, c.sx1, c.sy1, c.sx2, c.sy2, 0x102030, 0xFFFFFF, 200,
                alAlpha, 0, 65535);
      EXPECT_EQ(Pixels(rot), Pixels(blend)) << c.sx1 << "," << c.sy1 << "-" << c.sx2 << "," << c.sy2 << " filter "
                                            << filter;
    }
}

// Turns of a quarter, a half and three quarters (clockwise on screen) put
// source pixel (sx, sy) of a 4 x 2 picture centred on (10, 10) where a
// turned picture has it.
TEST(ARGB8888Draw, RotBlendTurnsCorners) {
  TARGB8888 src;
  Number(src, 4, 2);
  struct TCase {
    double turns;
    int32_t x1, y1, x2, y2;                       // the covered pixels
    std::function<void(int32_t, int32_t, int32_t&, int32_t&)> at;  // where (sx, sy) lands
  };
  const TCase cases[] = {
      {0.25, 9, 8, 11, 12, [](int32_t sx, int32_t sy, int32_t& x, int32_t& y) { x = 10 - sy, y = 8 + sx; }},
      {0.5, 8, 9, 12, 11, [](int32_t sx, int32_t sy, int32_t& x, int32_t& y) { x = 11 - sx, y = 10 - sy; }},
      {0.75, 9, 8, 11, 12, [](int32_t sx, int32_t sy, int32_t& x, int32_t& y) { x = 9 + sy, y = 11 - sx; }},
      {-0.25, 9, 8, 11, 12, [](int32_t sx, int32_t sy, int32_t& x, int32_t& y) { x = 9 + sy, y = 11 - sx; }},
  };
  for (const TCase& c : cases) {
    TARGB8888 dst;
    ASSERT_TRUE(dst.SetSize(20, 20, 0xFF777777));
    src.RotBlend(dst, 10, 10, 1, 1, c.turns, 0, 0, 4, 2, 0, 0xFFFFFF, 255, alPut, alTexPoint, 0, 65535);
    std::vector<uint32_t> want(400, 0xFF777777);
    for (int32_t sy = 0; sy < 2; ++sy)
      for (int32_t sx = 0; sx < 4; ++sx) {
        int32_t x, y;
        c.at(sx, sy, x, y);
        ASSERT_TRUE(x >= c.x1 && x < c.x2 && y >= c.y1 && y < c.y2) << c.turns;
        want[size_t(y * 20 + x)] = src.GetPixel(sx, sy);
      }
    EXPECT_EQ(Pixels(dst), want) << "turns " << c.turns;
  }
}

// Scaled sizes: an odd drawn width (height) moves the centre half a pixel
// left (up), so the covered pixels are whole; an even one does not move.
TEST(ARGB8888Draw, RotBlendOddSizesShiftTheCentre) {
  TARGB8888 src;
  ASSERT_TRUE(src.SetSize(4, 4, 0xFFFFFFFF));
  struct TCase {
    int32_t sw, sh;
    double dw, dh;
    int32_t x1, y1, x2, y2;
  };
  const TCase cases[] = {
      {4, 4, 1, 1, 8, 8, 12, 12},     {3, 3, 1, 1, 8, 8, 11, 11},     {2, 4, 1.5, 1, 8, 8, 11, 12},
      {4, 2, 1.5, 1.5, 7, 8, 13, 11}, {4, 4, 0.75, 0.5, 8, 9, 11, 11}, {1, 1, 1, 1, 9, 9, 10, 10},
  };
  for (const TCase& c : cases) {
    TARGB8888 dst;
    ASSERT_TRUE(dst.SetSize(20, 20, 0xFF000000));
    src.RotBlend(dst, 10, 10, c.dw, c.dh, 0, 0, 0, c.sw, c.sh, 0, 0xFFFFFF, 255, alPut, alTexPoint, 0, 65535);
    for (int32_t y = 0; y < 20; ++y)
      for (int32_t x = 0; x < 20; ++x) {
        const bool in = x >= c.x1 && x < c.x2 && y >= c.y1 && y < c.y2;
        ASSERT_EQ(dst.GetPixel(x, y), in ? 0xFFFFFFFFu : 0xFF000000u)
            << c.sw << "x" << c.sh << " by " << c.dw << "," << c.dh << " at " << x << "," << y;
      }
  }
}

// ---------------------------------------------------------------- nearest stretch and reductions

// Source column i of a one-row picture is 0xFF0000ii; the dest row shows
// which source column each pixel took.
std::vector<int32_t> StretchedColumns(int32_t sw, int32_t dw, int32_t sx1 = 0, int32_t dx1 = 0) {
  TARGB8888 src;
  Number(src, 16, 1);
  TARGB8888 dst;
  EXPECT_TRUE(dst.SetSize(16, 1, 0x00ABCDEF));
  src.NearesStretch(dst, dx1, 0, dx1 + dw, 1, sx1, 0, sx1 + sw, 1, 0, 65535);
  std::vector<int32_t> cols;
  for (int32_t x = 0; x < 16; ++x) {
    const uint32_t p = dst.GetPixel(x, 0);
    cols.push_back(p == 0x00ABCDEF ? -1 : int32_t(p & 0xFF));
  }
  while (!cols.empty() && cols.back() == -1) cols.pop_back();
  return cols;
}

TEST(ARGB8888Draw, NearestStretchMapsPixelCentres) {
  struct TCase {
    int32_t sw, dw, sx1, dx1;
    std::vector<int32_t> cols;  // -1: left alone
  };
  const TCase cases[] = {
      {4, 8, 0, 0, {0, 0, 1, 1, 2, 2, 3, 3}},
      {4, 2, 0, 0, {1, 3}},
      {3, 2, 0, 0, {0, 2}},
      {5, 3, 0, 0, {0, 2, 4}},
      {2, 3, 0, 0, {0, 1, 1}},
      {3, 7, 0, 0, {0, 0, 1, 1, 1, 2, 2}},
      {4, 4, 5, 2, {-1, -1, 5, 6, 7, 8}},
      // Partly outside the source: those pixels are left alone, the rest
      // keep the scale of the whole rectangles.
      {8, 8, -2, 0, {-1, -1, 0, 1, 2, 3, 4, 5}},
      {4, 8, 14, 0, {14, 14, 15, 15}},
      // Partly outside the destination.
      {4, 8, 0, -3, {1, 2, 2, 3, 3}},
      // Empty and inverted rectangles draw nothing.
      {0, 4, 0, 0, {}},
      {4, 0, 0, 0, {}},
      {-2, 4, 3, 0, {}},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(StretchedColumns(c.sw, c.dw, c.sx1, c.dx1), c.cols)
        << c.sw << " onto " << c.dw << " from " << c.sx1 << " at " << c.dx1;
  // Rows map like columns.
  TARGB8888 src, dst;
  Number(src, 1, 5);
  ASSERT_TRUE(dst.SetSize(1, 3, 0));
  src.NearesStretch(dst, 0, 0, 1, 3, 0, 0, 1, 5, 0, 65535);
  EXPECT_EQ(Pixels(dst), (std::vector<uint32_t>{0xFF000000, 0xFF000200, 0xFF000400}));
}

// Each dest pixel averages the source pixels whose centres fall into it,
// per channel, truncating; an enlargement is the nearest stretch.
TEST(ARGB8888Draw, NearReductionAveragesItsCells) {
  TARGB8888 src;
  ASSERT_TRUE(src.SetSize(5, 2, 0));
  const uint32_t row0[5] = {0x10203040, 0x20304051, 0xFF000000, 0x00FF0000, 0x0000FF01};
  const uint32_t row1[5] = {0x30405060, 0x40506071, 0x00000000, 0x00000000, 0x00000000};
  for (int32_t x = 0; x < 5; ++x) src.BMP()->SetPixel(x, 0, row0[x]), src.BMP()->SetPixel(x, 1, row1[x]);
  struct TCase {
    int32_t dw, dh;
    std::vector<uint32_t> want;
  };
  const TCase cases[] = {
      // 5 -> 2 columns: cells {0, 1} and {2, 3, 4}.
      {2, 2, {0x18283848, 0x55555500, 0x38485868, 0x00000000}},
      // Both rows into one as well.
      {2, 1, {0x28384858, 0x2A2A2A00}},
      // One pixel: the average of all ten.
      {1, 1, {0x292F3623}},
  };
  for (const TCase& c : cases) {
    TARGB8888 dst;
    ASSERT_TRUE(dst.SetSize(c.dw, c.dh, 0xFFFFFFFF));
    src.NearReduction(dst, 0, 0, c.dw, c.dh, 0, 0, 5, 2, 0, 65535);
    EXPECT_EQ(Pixels(dst), c.want) << c.dw << "x" << c.dh;
  }
  // Enlarged, and a corner outside the source: as the nearest stretch.
  TARGB8888 a, b;
  ASSERT_TRUE(a.SetSize(12, 7, 0xFF123456));
  ASSERT_TRUE(b.SetSize(12, 7, 0xFF123456));
  src.NearReduction(a, 1, 1, 12, 6, -1, 0, 5, 3, 0, 65535);
  src.NearesStretch(b, 1, 1, 12, 6, -1, 0, 5, 3, 0, 65535);
  EXPECT_EQ(Pixels(a), Pixels(b));
  src.NearReductionFast(a, 0, 0, 3, 2, 0, 0, 5, 2, 0, 65535);
  src.NearesStretch(b, 0, 0, 3, 2, 0, 0, 5, 2, 0, 65535);
  EXPECT_EQ(Pixels(a), Pixels(b));
}

// ---------------------------------------------------------------- MultiSafeCopy

// Within one picture, overlapping in every direction: the same as copying
// through a temporary.
TEST(ARGB8888Draw, MultiSafeCopyOverlappingEqualsCopyThroughTemporary) {
  struct TCase {
    int32_t dx, dy, sx1, sy1, sx2, sy2;
  };
  const TCase cases[] = {{3, 2, 1, 1, 9, 7}, {0, 0, 2, 3, 12, 10}, {1, 4, 0, 4, 10, 8},  {0, 4, 2, 4, 12, 8},
                         {2, 3, 2, 0, 8, 9}, {2, 0, 2, 3, 8, 10},  {-2, -1, 0, 0, 12, 10}, {5, 6, 0, 0, 12, 10}};
  for (const TCase& c : cases)
    for (const uint32_t orMask : {0u, 0xFF000000u}) {
      TARGB8888 pic, want;
      Random(pic, 12, 10, 3);
      Random(want, 12, 10, 3);
      TALSGBitmap temporary;
      temporary.Assign(*want.BMP());
      want.BMP()->Copy(temporary, c.dx, c.dy, c.sx1, c.sy1, c.sx2, c.sy2, orMask);
      pic.MultiSafeCopy(pic, c.dx, c.dy, c.sx1, c.sy1, c.sx2, c.sy2, orMask, 0, 65535);
      EXPECT_EQ(Pixels(pic), Pixels(want)) << c.dx << "," << c.dy << " from " << c.sx1 << "," << c.sy1 << " mask "
                                           << orMask;
    }
}

// Bands of an in-place move, farthest first, give the one-call picture.
TEST(ARGB8888Draw, MultiSafeCopyInPlaceBandsInMoveOrder) {
  for (const int32_t dy : {3, -3}) {
    TARGB8888 whole, banded;
    Random(whole, 10, 12, 4);
    Random(banded, 10, 12, 4);
    whole.MultiSafeCopy(whole, 1, dy, 0, 0, 10, 12, 0, 0, 65535);
    const int32_t bands[][2] = {{0, 4}, {4, 7}, {7, 12}};
    for (int k = 0; k < 3; ++k) {
      const auto& b = bands[dy > 0 ? 2 - k : k];
      banded.MultiSafeCopy(banded, 1, dy, 0, 0, 10, 12, 0, b[0], b[1]);
    }
    EXPECT_EQ(Pixels(banded), Pixels(whole)) << dy;
  }
}

// Copied translucency makes an opaque picture one with alpha; alpha scan
// lines that no longer describe the rows are dropped.
TEST(ARGB8888Draw, DirectWritesKeepTheAlphaFlagTruthful) {
  TARGB8888 src;
  Random(src, 6, 6, 5);
  TARGB8888 dst;
  ASSERT_TRUE(dst.SetSize(6, 6, 0xFF000000));
  ASSERT_FALSE(dst.AlphaFlag());
  src.MultiSafeCopy(dst, 0, 0, 0, 0, 6, 6, 0xFF000000, 0, 65535);
  EXPECT_FALSE(dst.AlphaFlag());
  EXPECT_EQ(dst.BMP()->AlphaFlag(), afNoAlpha);
  src.NearesStretch(dst, 0, 0, 3, 3, 0, 0, 6, 6, 0, 65535);
  EXPECT_TRUE(dst.AlphaFlag());
  dst.MakeAlphaScanline();
  ASSERT_EQ(dst.BMP()->AlphaFlag(), afAlphaScanLine);
  src.NearReduction(dst, 0, 0, 2, 2, 0, 0, 6, 6, 0, 65535);
  EXPECT_EQ(dst.BMP()->AlphaFlag(), afAlpha);
}

// ---------------------------------------------------------------- MotionBlur

TEST(ARGB8888Draw, MotionBlurWeights) {
  struct TCase {
    uint32_t s, d;
    int32_t weight;
    uint32_t want;
  };
  const TCase cases[] = {
      {0xC8C8C8C8, 0x64646464, 128, 0x96969696},  // (s >> 1) + (d >> 1)
      {0x01010101, 0x01FF0001, 128, 0x007F0000},  // the halves truncate apiece
      {0xC8C8C8C8, 0x64646464, 64, 0x7D7D7D7D},   // 50 + 75
      {0xFF00FF00, 0x00FF00FF, 256, 0xFF00FF00},
      {0xFF00FF00, 0x00FF00FF, 300, 0xFF00FF00},  // limited to 256
      {0xFFFFFFFF, 0xFFFFFFFF, 1, 0xFEFEFEFE},    // 0 + 254: both shares truncate
      {0xFF00FF00, 0x12345678, 0, 0x12345678},
      {0xFF00FF00, 0x12345678, -5, 0x12345678},
  };
  for (const TCase& c : cases) {
    TARGB8888 src, dst;
    ASSERT_TRUE(src.SetSize(3, 2, c.s));
    ASSERT_TRUE(dst.SetSize(3, 2, c.d));
    src.MotionBlur(dst, 0, 0, 0, 0, 3, 2, c.weight, 0, 65535);
    EXPECT_EQ(Pixels(dst), std::vector<uint32_t>(6, c.want)) << std::hex << c.s << " " << c.d << " " << c.weight;
  }
}

// ---------------------------------------------------------------- AlphaFadeBlend

// Source colour 200 with the rule in its alpha over destination colour 100,
// alpha 255.  Worked by hand from the fade's thresholds: at alp 128, level
// 4 the threshold is 118 (118 in the reversed direction: 120), so rule
// values 119 .. 133 make the 16-level soft edge.
TEST(ARGB8888Draw, AlphaFadeFollowsTheRule) {
  struct TCase {
    int32_t alp, level;
    bool old;
    int32_t rule;
    uint32_t colour, alpha;  // each colour channel, and the alpha channel
  };
  const TCase cases[] = {
      // Direction A, level 4.
      {128, 4, false, 0, 100, 255},
      {128, 4, false, 118, 100, 255},
      {128, 4, false, 119, 106, 246},
      {128, 4, false, 126, 150, 189},
      {128, 4, false, 134, 200, 134},
      {128, 4, false, 255, 200, 255},
      // Bit 7 of the level with the old mode is direction A again.
      {128, 0x84, true, 126, 150, 189},
      // Direction B: reversed by the old mode or by bit 7 alone.
      {128, 4, true, 0, 200, 0},
      {128, 4, true, 121, 193, 129},
      {128, 0x84, false, 121, 193, 129},
      {128, 4, true, 255, 100, 255},
      // Hardness 7 and above: a two-level edge.
      {128, 7, false, 125, 100, 255},
      {128, 7, false, 126, 150, 189},
      {128, 7, false, 127, 200, 127},
      {128, 15, false, 126, 150, 189},
      // Hardness 0: the whole range.
      {128, 0, false, 0, 100, 253},
      {128, 0, false, 126, 150, 189},
      {128, 0, false, 253, 200, 253},
      // At full alpha the source covers every pixel, in both directions and
      // at every hardness.
      {255, 7, false, 255, 200, 255},
      {255, 7, false, 0, 200, 0},
      {255, 0, false, 0, 200, 0},
      {255, 4, true, 255, 200, 255},
      {255, 4, true, 0, 200, 0},
      // At alp 0 nothing of it shows.
      {0, 4, false, 255, 100, 255},
      {0, 4, true, 0, 100, 255},
      {0, 7, false, 255, 100, 255},
  };
  for (const TCase& c : cases) {
    TARGB8888 src, dst;
    ASSERT_TRUE(src.SetSize(2, 2, uint32_t(c.rule) << 24 | 0xC8C8C8));
    ASSERT_TRUE(dst.SetSize(2, 2, 0xFF646464));
    src.AlphaFadeBlend(dst, 0, 0, 0, 0, 2, 2, c.alp, c.level, c.old, 0, 65535);
    const uint32_t want = c.alpha << 24 | c.colour << 16 | c.colour << 8 | c.colour;
    EXPECT_EQ(Pixels(dst), std::vector<uint32_t>(4, want))
        << "alp " << c.alp << " level " << c.level << " old " << c.old << " rule " << c.rule;
  }
}

// ---------------------------------------------------------------- MosicFadeBlend

// Block sides by level: 2^(1 + level * 9 div 255); pixelating a picture in
// place gives every pixel its block's top-left pixel.
TEST(ARGB8888Draw, MosaicFadeBlocks) {
  const std::pair<int32_t, int32_t> levels[] = {{1, 2}, {28, 2}, {29, 4}, {56, 4}, {57, 8}, {254, 512}, {255, 1024},
                                                {400, 1024}};
  for (const auto& [level, side] : levels) {
    TARGB8888 pic, original;
    Number(pic, 40, 30);
    Number(original, 40, 30);
    pic.MosicFadeBlend(pic, 0, 0, 40, 30, level, 255, alAlpha, 0, 65535);
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 0; x < 40; ++x)
        ASSERT_EQ(pic.GetPixel(x, y), original.GetPixel(x / side * side, y / side * side))
            << "level " << level << " at " << x << "," << y;
  }
  // Level 0 and alpha 0 draw nothing.
  TARGB8888 pic, original;
  Number(pic, 8, 8);
  Number(original, 8, 8);
  pic.MosicFadeBlend(pic, 0, 0, 8, 8, 0, 255, alAlpha, 0, 65535);
  pic.MosicFadeBlend(pic, 0, 0, 8, 8, 100, 0, alAlpha, 0, 65535);
  EXPECT_EQ(Pixels(pic), Pixels(original));
}

// Only the rectangle changes; blocks keep the grid of the whole picture and
// take samples from outside the rectangle; a smaller source is sampled at
// its edge; the blend applies.
TEST(ARGB8888Draw, MosaicFadeRectangleAndBlend) {
  TARGB8888 src;
  Number(src, 6, 6);
  TARGB8888 dst;
  ASSERT_TRUE(dst.SetSize(12, 12, 0xFF000000));
  src.MosicFadeBlend(dst, 3, 2, 12, 10, 29, 255, alPut, 0, 65535);  // blocks of 4
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 12; ++x) {
      const bool in = x >= 3 && x < 12 && y >= 2 && y < 10;
      const uint32_t want = in ? src.GetPixel(std::min(x / 4 * 4, 5), std::min(y / 4 * 4, 5)) : 0xFF000000u;
      ASSERT_EQ(dst.GetPixel(x, y), want) << x << "," << y;
    }
  // Alpha 128 over black: the texel's alpha becomes 255 * 65 >> 7 = 129,
  // its weight 65: colour 200 * 65 >> 7 = 101, alpha 255 - 64.
  TARGB8888 grey, black;
  ASSERT_TRUE(grey.SetSize(4, 4, 0xFFC8C8C8));
  ASSERT_TRUE(black.SetSize(4, 4, 0xFF000000));
  grey.MosicFadeBlend(black, 0, 0, 4, 4, 29, 128, alAlpha, 0, 65535);
  EXPECT_EQ(Pixels(black), std::vector<uint32_t>(16, 0xBF656565u));
}

// ---------------------------------------------------------------- all operations

struct TOperation {
  std::string Name;
  std::function<void(const TARGB8888& src, TARGB8888& dst, int32_t sl, int32_t el)> Draw;
};

std::vector<TOperation> Operations() {
  return {
      {"RotBlend",
       [](const TARGB8888& s, TARGB8888& d, int32_t sl, int32_t el) {
         s.RotBlend(d, 12, 10, 1.3, 0.8, 0.1, 1, 1, 15, 11, 0x080808, 0xF0E0D0, 230, alAlpha, alTexLinear, sl, el);
       }},
      {"NearesStretch",
       [](const TARGB8888& s, TARGB8888& d, int32_t sl, int32_t el) {
         s.NearesStretch(d, -2, 1, 21, 17, 1, -1, 14, 13, sl, el);
       }},
      {"NearReduction",
       [](const TARGB8888& s, TARGB8888& d, int32_t sl, int32_t el) {
         s.NearReduction(d, 2, 1, 9, 19, 0, 0, 16, 12, sl, el);
       }},
      {"NearReductionFast",
       [](const TARGB8888& s, TARGB8888& d, int32_t sl, int32_t el) {
         s.NearReductionFast(d, 2, -1, 9, 15, 0, 0, 16, 12, sl, el);
       }},
      {"MultiSafeCopy",
       [](const TARGB8888& s, TARGB8888& d, int32_t sl, int32_t el) {
         s.MultiSafeCopy(d, 3, -2, 1, 0, 16, 12, 0, sl, el);
       }},
      {"MotionBlur",
       [](const TARGB8888& s, TARGB8888& d, int32_t sl, int32_t el) {
         s.MotionBlur(d, 2, 3, 0, 0, 16, 12, 100, sl, el);
       }},
      {"AlphaFadeBlend",
       [](const TARGB8888& s, TARGB8888& d, int32_t sl, int32_t el) {
         s.AlphaFadeBlend(d, 1, 2, 0, 0, 16, 12, 140, 3, false, sl, el);
       }},
      {"MosicFadeBlend",
       [](const TARGB8888& s, TARGB8888& d, int32_t sl, int32_t el) {
         s.MosicFadeBlend(d, 1, 1, 18, 15, 29, 180, alAlpha, sl, el);
       }},
  };
}

// Several bands of destination rows give one call's picture, and a band
// writes its rows only.
TEST(ARGB8888Draw, BandsEqualOneCall) {
  TARGB8888 src;
  Random(src, 16, 12, 11);
  for (const TOperation& op : Operations()) {
    TARGB8888 whole, banded;
    Random(whole, 20, 16, 12);
    Random(banded, 20, 16, 12);
    op.Draw(src, whole, 0, 65535);
    const std::vector<uint32_t> before = Pixels(banded);
    for (const auto& [sl, el] : {std::pair{-5, 3}, {3, 4}, {4, 9}, {9, 16}}) {
      TARGB8888 only;
      Random(only, 20, 16, 12);
      op.Draw(src, only, sl, el);
      const std::vector<uint32_t> after = Pixels(only);
      for (size_t i = 0; i < after.size(); ++i) {
        const int32_t y = int32_t(i / 20);
        if (y < sl || y >= el) {
          ASSERT_EQ(after[i], before[i]) << op.Name << " band " << sl << " wrote row " << y;
        }
      }
      op.Draw(src, banded, sl, el);
    }
    EXPECT_EQ(Pixels(banded), Pixels(whole)) << op.Name;
    EXPECT_NE(Pixels(whole), before) << op.Name << " drew nothing";
  }
}

// The rows of the destination's interlace parity are left alone.
TEST(ARGB8888Draw, InterlacedRowsAreSkipped) {
  TARGB8888 src;
  Random(src, 16, 12, 13);
  for (const TOperation& op : Operations()) {
    TARGB8888 dst;
    Random(dst, 20, 16, 14);
    const std::vector<uint32_t> before = Pixels(dst);
    dst.BMP()->SetInterlaceIndex(0);
    op.Draw(src, dst, 0, 65535);
    const std::vector<uint32_t> after = Pixels(dst);
    bool oddChanged = false;
    for (size_t i = 0; i < after.size(); ++i) {
      if ((i / 20) % 2 == 0) {
        ASSERT_EQ(after[i], before[i]) << op.Name << " row " << i / 20;
      }
      oddChanged = oddChanged || after[i] != before[i];
    }
    EXPECT_TRUE(oddChanged) << op.Name;
  }
}

// A picture drawn into itself reads itself as it was before the call.
TEST(ARGB8888Draw, IntoItselfReadsTheOriginal) {
  for (const TOperation& op : Operations()) {
    TARGB8888 pic, copy;
    Random(pic, 16, 12, 15);
    Random(copy, 16, 12, 15);
    TARGB8888 want;
    Random(want, 16, 12, 15);
    op.Draw(copy, want, 0, 65535);
    op.Draw(pic, pic, 0, 65535);
    EXPECT_EQ(Pixels(pic), Pixels(want)) << op.Name;
  }
}

// Bands of an in-place mosaic fade, top first, equal one call when a pixel
// blended over itself stays as it is.
TEST(ARGB8888Draw, MosaicFadeInPlaceBands) {
  for (const int32_t blend : {int32_t(alAlpha), int32_t(alPut)}) {
    TARGB8888 whole, banded;
    Random(whole, 20, 30, 16);
    Random(banded, 20, 30, 16);
    whole.MosicFadeBlend(whole, 0, 0, 20, 30, 58, 255, blend, 0, 65535);
    for (const auto& [sl, el] : {std::pair{0, 5}, {5, 13}, {13, 30}})
      banded.MosicFadeBlend(banded, 0, 0, 20, 30, 58, 255, blend, sl, el);
    EXPECT_EQ(Pixels(banded), Pixels(whole)) << blend;
  }
}

// Without a picture on either side, or with alpha 0, nothing happens.
TEST(ARGB8888Draw, NothingWithoutPictures) {
  TARGB8888 src, none;
  Random(src, 16, 12, 17);
  for (const TOperation& op : Operations()) {
    TARGB8888 dst;
    Random(dst, 20, 16, 18);
    const std::vector<uint32_t> before = Pixels(dst);
    op.Draw(none, dst, 0, 65535);
    op.Draw(src, none, 0, 65535);
    EXPECT_EQ(Pixels(dst), before) << op.Name;
    EXPECT_EQ(none.BMP(), nullptr);
  }
}

// A source read through its offset (a frame buffer larger than the picture).
TEST(ARGB8888Draw, SourceOffset) {
  TARGB8888 owner;
  Number(owner, 10, 8);
  TARGB8888 movie;
  movie.AttachBitmap(owner.BMP());
  movie.SetWidthEvent([] { return 4; });
  movie.SetHeightEvent([] { return 3; });
  movie.SetOffset(3, 2);
  TARGB8888 dst;
  ASSERT_TRUE(dst.SetSize(6, 5, 0xFF000000));
  // The rectangle reaches beyond the picture: only its 4 x 3 pixels come.
  movie.MultiSafeCopy(dst, 1, 1, 0, 0, 6, 6, 0, 0, 65535);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 6; ++x) {
      const bool in = x >= 1 && x < 5 && y >= 1 && y < 4;
      ASSERT_EQ(dst.GetPixel(x, y), in ? owner.GetPixel(x - 1 + 3, y - 1 + 2) : 0xFF000000u) << x << "," << y;
    }
}

}  // namespace
}  // namespace kel
