/*
 * Checks TALSGBitmap's polygon drawing against results worked out apart from the rasteriser: exact
 * texel copies, hand-worked bilinear blends, a point-in-polygon test, and second drawing paths,
 * such as banded or single-texture draws, that must match pixel for pixel. Small helpers build an
 * axis-aligned textured quad, random or solid bitmaps, and a whole-picture comparison. Pixel
 * centres sit at integer coordinates, so a quad edge at x - 0.5 lies exactly between two pixels.
 * Bitmaps used as textures get MakeBorder first, and AlphaCheck where their transparent runs
 * matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "graphics/ALSGBitmap.h"

namespace kel {
namespace {

// A rectangle from (x, y), w x h pixels, showing the whole texture.
TALSGPolyData Rect(float x, float y, float w, float h) {
  // Corners run top-left, top-right, bottom-right, bottom-left, and both texture coordinate sets
  // map them to the unit square, so the picture appears upright.
  TALSGPolyData p;
  const float xs[4] = {x, x + w, x + w, x}, ys[4] = {y, y, y + h, y + h};
  const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) {
    p.x[i] = xs[i], p.y[i] = ys[i], p.tx[i] = p.tx2[i] = us[i], p.ty[i] = p.ty2[i] = vs[i];
  }
  return p;
}

// The or-mask defaults to an opaque alpha byte; passing 0 keeps random alpha for blending tests.
// MakeBorder fills the ring around the picture, so filtered reads past an edge see the edge texel.
TALSGBitmap Random(int32_t w, int32_t h, uint32_t seed, uint32_t orMask = 0xFF000000) {
  TALSGBitmap b;
  EXPECT_TRUE(b.SetSize(w, h));
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b.SetPixel(x, y, uint32_t(rng()) | orMask);
  b.MakeBorder();
  return b;
}

TALSGBitmap Filled(int32_t w, int32_t h, uint32_t c) {
  TALSGBitmap b;
  EXPECT_TRUE(b.SetSize(w, h));
  b.FillPixel(0, 0, w, h, c);
  return b;
}

// Compares over a's extent only; every caller passes two bitmaps of the same size.
bool Same(const TALSGBitmap& a, const TALSGBitmap& b) {
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t x = 0; x < a.Width(); ++x)
      if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
  return true;
}

// A rectangle whose edges lie half a pixel outside pixel centres covers
// exactly those pixels, one texel each, whatever the filter.
TEST(ALSGBitmapPolygon, OneToOneRectangleCopiesTexels) {
  const TALSGBitmap src = Random(8, 5, 1);
  for (const TALSGTextureFilter f : {tfPoint, tfLinear, tfLinearPoint, tfPointLinear})
    for (const auto& [x0, y0] : {std::pair{3, 2}, {-3, 4}, {15, -2}}) {
      // The offsets {-3, 4} and {15, -2} put part of the 8 x 5 copy off the 20 x 10 destination.
      // For (15, -2), columns 15..19 receive source columns 0..4 and rows 0..2 receive source rows
      // 2..4; everything else keeps the fill colour.
      TALSGBitmap dst = Filled(20, 10, 0xFF102030);
      dst.DrawPolygon(Rect(x0 - 0.5f, y0 - 0.5f, 8, 5), &src, 255, 0xFFFFFF, 0, bmNoAlpha, f, nullptr, 0, 65535);
      for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 20; ++x) {
          const bool in = x >= x0 && x < x0 + 8 && y >= y0 && y < y0 + 5;
          ASSERT_EQ(dst.Pixel(x, y), in ? src.Pixel(x - x0, y - y0) : 0xFF102030u)
              << "filter " << int(f) << " at " << x << "," << y;
        }
    }
}

TEST(ALSGBitmapPolygon, BilinearQuarterPixelOffset) {
  TALSGBitmap src;
  ASSERT_TRUE(src.SetSize(4, 1));
  const uint32_t blue[4] = {0, 200, 40, 100};
  for (int32_t x = 0; x < 4; ++x) src.SetPixel(x, 0, 0xFF000000u | blue[x]);
  src.MakeBorder();
  TALSGBitmap dst = Filled(20, 8, 0xFF000000);
  // The quad spans x 10.25..14.25 and y 3.5..4.5, so only pixels 11..14 of row 4 have their
  // centres inside, and row 4's centre lies half-way down the single texel row. Pixel 11 samples
  // texel position 0.75, a quarter past texel 0's centre at 0.5.
  dst.DrawPolygon(Rect(10.25f, 3.5f, 4, 1), &src, 255, 0xFFFFFF, 0, bmNoAlpha, tfLinear, nullptr, 0, 65535);
  // Worked: 0 * 0.75 + 200 * 0.25 = 50, 200 * 0.75 + 40 * 0.25 = 160, 40 * 0.75 + 100 * 0.25 = 55,
  // and the last pixel, at 3.75, blends texel 3 with its border copy to give 100.
  const uint32_t expected[4] = {50, 160, 55, 100};
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(dst.Pixel(11 + i, 4) & 0xFF, expected[i]) << i;
  // Pixel 10's centre, at 10, is left of the edge at 10.25, and pixel 15's is right of 14.25, so
  // both stay black.
  EXPECT_EQ(dst.Pixel(10, 4), 0xFF000000u);
  EXPECT_EQ(dst.Pixel(15, 4), 0xFF000000u);
}

// A general quad drawn in two bands of rows equals one full draw; with
// interlacing, the rows of the skipped parity stay as they were.
TEST(ALSGBitmapPolygon, BandsAndInterlace) {
  // An or-mask of 0 keeps random alpha, so the blend modes see translucent texels.
  const TALSGBitmap src = Random(16, 16, 2, 0);
  const TALSGBitmap mask = Random(40, 30, 3);
  // Rect supplies the unit-square texture coordinates; its positions are then replaced by an
  // irregular convex quad.
  TALSGPolyData quad = Rect(0, 0, 0, 0);
  const float xs[4] = {5.3f, 33.1f, 30.7f, 2.2f}, ys[4] = {1.4f, 6.2f, 27.9f, 22.5f};
  for (int i = 0; i < 4; ++i) quad.x[i] = xs[i], quad.y[i] = ys[i];
  for (const TALSGBlendMode mode : {bmAlpha, bmScreen, bmOverlay})
    for (const bool withMask : {false, true}) {
      const TALSGBitmap* m = withMask ? &mask : nullptr;
      TALSGBitmap whole = Random(40, 30, 4);
      TALSGBitmap banded;
      banded.Assign(whole);
      whole.DrawPolygon(quad, &src, 200, 0xC0FFE0, 0x101010, mode, tfLinear, m, 0, 65535);
      // The bands 0..15 and 15..30 meet at row 15. At alpha 200, a row drawn twice or skipped
      // would differ from the single draw over 0..65535, so the split must give each row to
      // exactly one band.
      banded.DrawPolygon(quad, &src, 200, 0xC0FFE0, 0x101010, mode, tfLinear, m, 0, 15);
      banded.DrawPolygon(quad, &src, 200, 0xC0FFE0, 0x101010, mode, tfLinear, m, 15, 30);
      EXPECT_TRUE(Same(whole, banded)) << int(mode) << " " << withMask;
    }
  for (const int32_t parity : {0, 1}) {
    const TALSGBitmap before = Random(40, 30, 5);
    TALSGBitmap dst;
    dst.Assign(before);
    // Rows whose low bit equals the interlace index must stay as they were. drewOther checks that
    // the other rows did change, so drawing nothing cannot pass.
    dst.SetInterlaceIndex(parity);
    dst.DrawPolygonFill(quad, 255, 0xFFFFFF, 0, bmNoAlpha, nullptr, 0, 65535);
    bool drewOther = false;
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 0; x < 40; ++x) {
        if ((y & 1) == parity) {
          ASSERT_EQ(dst.Pixel(x, y), before.Pixel(x, y)) << parity << " row " << y;
        } else if (dst.Pixel(x, y) != before.Pixel(x, y)) {
          drewOther = true;
        }
      }
    EXPECT_TRUE(drewOther);
  }
}

// Solid quads and triangles cover the pixel centres inside them and none
// outside (centres within 0.01 of an edge may go either way).
TEST(ALSGBitmapPolygon, CoverageMatchesPointInPolygon) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> pos(-5.0f, 45.0f);
  for (int round = 0; round < 200; ++round) {
    TALSGPolyData p;
    // Every third round draws a triangle; the other rounds draw rotated rectangles.
    p.Point = round % 3 == 0 ? 3 : 4;
    if (p.Point == 3) {
      for (int i = 0; i < 3; ++i) p.x[i] = pos(rng), p.y[i] = pos(rng);
    } else {
      // A rotated rectangle (convex, either winding).
      const float cx = pos(rng), cy = pos(rng), w = pos(rng) / 3 + 2, h = pos(rng) / 3 + 2;
      // The angle is in radians, from 0 to 6.282.
      const float a = float(rng() % 6283) / 1000.0f;
      const float dx[4] = {-w, w, w, -w}, dy[4] = {-h, -h, h, h};
      for (int i = 0; i < 4; ++i) {
        p.x[i] = cx + dx[i] * std::cos(a) - dy[i] * std::sin(a);
        p.y[i] = cy + dx[i] * std::sin(a) + dy[i] * std::cos(a);
      }
    }
    TALSGBitmap dst = Filled(40, 40, 0xFF000000);
    dst.DrawPolygonFill(p, 255, 0xFFFFFF, 0, bmNoAlpha, nullptr, 0, 65535);
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < 40; ++x) {
        // Signed distance to each edge, positive on the inner side.
        double inside = 1e9, sign = 0;
        // sign is the shoelace sum of (x_j - x_i)(y_j + y_i), and its sign gives the winding; for
        // the square (0,0),(1,0),(1,1),(0,1) it is -2.
        for (int i = 0; i < p.Point; ++i) {
          const int j = (i + 1) % p.Point;
          sign += (double(p.x[j]) - p.x[i]) * (double(p.y[j]) + p.y[i]);
        }
        for (int i = 0; i < p.Point; ++i) {
          const int j = (i + 1) % p.Point;
          const double ex = double(p.x[j]) - p.x[i], ey = double(p.y[j]) - p.y[i];
          const double len = std::hypot(ex, ey);
          // A zero-length edge has no direction and would divide by zero.
          if (len < 1e-6) continue;
          // cross is the distance of the pixel centre (x, y) from the edge's line, signed by side;
          // for the square above, edge 0 and point (0.5, 0.5) give 0.5.
          const double cross = (ex * (y - p.y[i]) - ey * (x - p.x[i])) / len;
          // Negating for the other winding makes the inside positive either way. The minimum over
          // all edges is then positive only for a point inside every edge of the convex shape.
          inside = std::min(inside, sign < 0 ? cross : -cross);
        }
        // A white fill at alpha 255 on black gives 0xFFFFFFFF wherever the shape is drawn.
        const bool drawn = dst.Pixel(x, y) == 0xFFFFFFFFu;
        if (inside > 0.01) {
          ASSERT_TRUE(drawn) << "round " << round << " at " << x << "," << y;
        }
        if (inside < -0.01) {
          ASSERT_FALSE(drawn) << "round " << round << " at " << x << "," << y;
        }
      }
  }
}

TEST(ALSGBitmapPolygon, MaskOfTheSameSizeScalesAlpha) {
  const TALSGBitmap src = Filled(4, 4, 0xFFFFFFFF);
  TALSGBitmap mask = Filled(10, 10, 0xFF0000FF);
  // Both halves of the mask are opaque and differ only in the low byte, so the expected results
  // show that the low byte scales the source's alpha.
  mask.FillPixel(0, 0, 5, 10, 0xFF000000);  // the left half masks everything out
  TALSGBitmap dst = Filled(10, 10, 0xFF000000);
  dst.DrawPolygon(Rect(-0.5f, -0.5f, 10, 10), &src, 255, 0xFFFFFF, 0, bmAlpha, tfPoint, &mask, 0, 65535);
  EXPECT_EQ(dst.Pixel(2, 5), 0xFF000000u);
  EXPECT_EQ(dst.Pixel(7, 5), 0xFFFFFFFFu);
  // A mask of another size is ignored.
  const TALSGBitmap small = Filled(9, 10, 0xFF000000);
  dst.DrawPolygon(Rect(-0.5f, -0.5f, 10, 10), &src, 255, 0xFFFFFF, 0, bmAlpha, tfPoint, &small, 0, 65535);
  EXPECT_EQ(dst.Pixel(2, 5), 0xFFFFFFFFu);
}

// Bad input draws nothing and never reads outside a texture's border.
TEST(ALSGBitmapPolygon, NothingOrClampedForBadInput) {
  const TALSGBitmap src = Random(6, 6, 6);
  TALSGBitmap empty;
  ASSERT_TRUE(empty.SetSize(0, 0));
  const TALSGBitmap before = Random(12, 12, 7);
  // A single NaN vertex must make the whole draw a no-op.
  TALSGPolyData nan = Rect(1, 1, 5, 5);
  nan.x[2] = std::nanf("");
  struct TCase {
    const char* What;
    TALSGPolyData Poly;
    const TALSGBitmap* Src;
    int32_t Alp;
  };
  // Each case must leave the destination exactly as it was.
  const TCase none[] = {{"alpha 0", Rect(1, 1, 5, 5), &src, 0},
                        {"no source", Rect(1, 1, 5, 5), nullptr, 255},
                        {"empty source", Rect(1, 1, 5, 5), &empty, 255},
                        {"not a number", nan, &src, 255},
                        {"far away", Rect(1e9f, -1e9f, 5, 5), &src, 255}};
  for (const TCase& c : none) {
    TALSGBitmap dst;
    dst.Assign(before);
    dst.DrawPolygon(c.Poly, c.Src, c.Alp, 0xFFFFFF, 0, bmNoAlpha, tfLinear, nullptr, 0, 65535);
    EXPECT_TRUE(Same(dst, before)) << c.What;
  }
  // Texture coordinates beyond 0..1 are taken as the nearest edge: here
  // the whole width stretched twice over, from the last row.
  TALSGPolyData wild = Rect(-0.5f, -0.5f, 12, 12);
  // Corners get u of -4 and 5 and v of 7. The expected pixels match these being clamped to 0, 1
  // and 1 before interpolation: v reads the last row, 5, and pixel x's centre maps to texel (x +
  // 0.5) * 6 / 12, which floors to x / 2.
  for (int i = 0; i < 4; ++i) wild.tx[i] = wild.tx[i] * 9 - 4, wild.ty[i] = 7;
  for (const TALSGTextureFilter f : {tfPoint, tfLinear}) {
    TALSGBitmap dst;
    dst.Assign(before);
    dst.DrawPolygon(wild, &src, 255, 0xFFFFFF, 0, bmNoAlpha, f, nullptr, 0, 65535);
    // Only point sampling is checked pixel by pixel; the linear pass exercises clamped reads at
    // the border.
    if (f == tfPoint) {
      for (int32_t x = 0; x < 12; ++x) EXPECT_EQ(dst.Pixel(x, 6), src.Pixel(x / 2, 5)) << x;
    }
  }
}

TEST(ALSGBitmapPolygon, TwoTexturesAndMosaic) {
  const TALSGBitmap a = Random(8, 8, 8), b = Random(8, 8, 9);
  const TALSGPolyData r = Rect(-0.5f, -0.5f, 8, 8);
  TALSGBitmap single = Filled(8, 8, 0xFF000000), multi = Filled(8, 8, 0xFF000000);
  single.DrawPolygon(r, &a, 255, 0xFFFFFF, 0, bmAlpha, tfPoint, nullptr, 0, 65535);
  // With these arguments, the two-texture draw in mbBlend mode must reproduce the single-texture
  // draw of a exactly.
  multi.DrawPolygonMulti(r, &a, &b, 255, 0, 0, 0xFFFFFF, 0, bmAlpha, mbBlend, tfPoint, nullptr, 0, 65535);
  EXPECT_TRUE(Same(single, multi));
  // A rule fade at progress 0 shows nothing of the source.
  TALSGBitmap faded = Filled(8, 8, 0xFF000000);
  faded.DrawPolygonMulti(r, &a, &b, 255, 0, 0, 0xFFFFFF, 0, bmAlpha, mbFade, tfPoint, nullptr, 0, 65535);
  EXPECT_TRUE(Same(faded, Filled(8, 8, 0xFF000000)));
  // Mosaic cells of 4 x 4 texels show the texel at each cell's corner.
  for (const auto& [box, cell] : {std::pair{4, 4}, {5, 4}, {3, 2}, {1, 1}}) {
    TALSGBitmap m = Filled(8, 8, 0);
    m.DrawPolygonMosaic(r, &a, 255, 0xFFFFFF, 0, box, box, bmNoAlpha, tfLinear, nullptr, 0, 65535);
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x)
        ASSERT_EQ(m.Pixel(x, y), a.Pixel(x / cell * cell, y / cell * cell)) << box << " at " << x << "," << y;
  }
}

// Runs of a source with alpha below 2 are skipped in long spans of aligned
// shapes: even a plain copy leaves the destination there.
TEST(ALSGBitmapPolygon, TransparentRunsAreSkipped) {
  TALSGBitmap src = Filled(64, 3, 0x00000000);
  // Columns 40..43 become opaque white, since the end coordinate is exclusive; every other pixel
  // has alpha 0.
  src.FillPixel(40, 0, 44, 3, 0xFFFFFFFF);
  // AlphaCheck must come after the fills, so that it records the per-row ranges the draw uses to
  // skip.
  src.AlphaCheck();
  src.MakeBorder();
  TALSGBitmap dst = Filled(64, 3, 0xFF123456);
  dst.DrawPolygon(Rect(-0.5f, -0.5f, 64, 3), &src, 255, 0xFFFFFF, 0, bmNoAlpha, tfPoint, nullptr, 0, 65535);
  for (int32_t x = 0; x < 64; ++x) {
    // The range kept is widened to 38..45, so columns 38, 39, 44 and 45 are copied as transparent
    // black; beyond that range the destination's colour survives.
    const uint32_t want = x >= 40 && x < 44 ? 0xFFFFFFFFu : (x >= 38 && x < 46 ? 0x00000000u : 0xFF123456u);
    EXPECT_EQ(dst.Pixel(x, 1), want) << x;
  }
}

}  // namespace
}  // namespace kel
