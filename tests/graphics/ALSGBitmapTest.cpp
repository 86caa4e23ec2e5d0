/*
 * Checks TALSGBitmap's storage and pixel access: sizes and row stride around a two-pixel margin,
 * the border ring that MakeBorder fills, fills and clipped copies with the alpha flag they leave,
 * the per-row alpha ranges that AlphaCheck computes alone or on a worker pool, and reads outside
 * the image under each wrap mode and under bilinear filtering. Expected values come from Pixel
 * reads or small hand-checked tables.
 */
#include "graphics/ALSGBitmap.h"

#include <gtest/gtest.h>

#include <random>

#include "graphics/MultiCoreThreadManager.h"

namespace kel {
namespace {

// A picture whose pixel (x, y) is distinct and opaque.
TALSGBitmap Numbered(int32_t w, int32_t h) {
  TALSGBitmap b;
  EXPECT_TRUE(b.SetSize(w, h));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b.SetPixel(x, y, 0xFF000000u | uint32_t(y << 8 | x));
  return b;
}

TEST(ALSGBitmap, StorageKeepsATwoPixelMargin) {
  TALSGBitmap b;
  EXPECT_EQ(b.Width(), 2);
  EXPECT_EQ(b.Height(), 2);
  // Each stride is the width plus four margin pixels, rounded up to a multiple of 4: 1 + 4 = 5
  // gives 8, 5 + 4 = 9 gives 12, 13 + 4 = 17 gives 20. ScanLine steps by that many pixels.
  for (const auto& [w, stride] : {std::pair{1, 8}, {4, 8}, {5, 12}, {13, 20}}) {
    ASSERT_TRUE(b.SetSize(w, 3));
    EXPECT_EQ(b.Stride(), stride) << w;
    EXPECT_EQ(b.ScanLine(1) - b.ScanLine(0), stride);
  }
  // Negative, too wide and too large sizes fail and leave the earlier 13-pixel width in place.
  EXPECT_FALSE(b.SetSize(-1, 4));
  EXPECT_FALSE(b.SetSize(40000, 1));
  EXPECT_FALSE(b.SetSize(30000, 30000));
  EXPECT_EQ(b.Width(), 13);
  // The same size again keeps the pixels.
  b.SetPixel(3, 2, 0x12345678);
  ASSERT_TRUE(b.SetSize(13, 3));
  EXPECT_EQ(b.Pixel(3, 2), 0x12345678u);
}

TEST(ALSGBitmap, BorderRingCopiesTheNearestEdgePixel) {
  TALSGBitmap b = Numbered(5, 3);
  b.MakeBorder();
  // The ring at -1 and at the width and height repeats the nearest edge pixel, corners included.
  for (int32_t y = -1; y <= 3; ++y)
    for (int32_t x = -1; x <= 5; ++x)
      EXPECT_EQ(b.ScanLine(y)[x], b.Pixel(std::clamp(x, 0, 4), std::clamp(y, 0, 2))) << x << "," << y;
  // The outer ring is not part of it.
  EXPECT_EQ(b.ScanLine(-2)[0], 0u);
  EXPECT_EQ(b.ScanLine(0)[-2], 0u);
}

TEST(ALSGBitmap, FillKeepsWhatTheFillDoesNotCover) {
  TALSGBitmap b;
  ASSERT_TRUE(b.SetSize(10, 10));
  b.FillPixel(0, 0, 10, 10, 0x80112233);
  EXPECT_EQ(b.AlphaFlag(), afAlpha);
  // An opaque fill of a part leaves the translucent rest visible as such.
  b.FillPixel(2, 2, 5, 5, 0xFF445566);
  EXPECT_EQ(b.AlphaFlag(), afAlpha);
  EXPECT_EQ(b.Pixel(2, 2), 0xFF445566u);
  EXPECT_EQ(b.Pixel(5, 5), 0x80112233u);
  // Clipped to the picture; a fill outside it changes nothing.
  b.FillPixel(-5, 8, 3, 20, 0xFF000001);
  EXPECT_EQ(b.Pixel(0, 9), 0xFF000001u);
  EXPECT_EQ(b.Pixel(3, 9), 0x80112233u);
  b.FillPixel(20, 20, 30, 30, 0);
  // Covering all of it opaque makes it opaque.
  b.FillPixel(-1, -1, 11, 11, 0xFF000000);
  EXPECT_EQ(b.AlphaFlag(), afNoAlpha);
}

TEST(ALSGBitmap, CopyIsClippedToBothPictures) {
  const TALSGBitmap src = Numbered(6, 4);
  struct TCase {
    int32_t Dx, Dy, Sx1, Sy1, Sx2, Sy2;
  };
  for (const TCase c : {TCase{0, 0, 0, 0, 6, 4}, TCase{-2, 1, 0, 0, 6, 4}, TCase{3, -1, -4, 1, 9, 3},
                        TCase{4, 3, 2, 2, 3, 3}, TCase{-10, 0, 0, 0, 6, 4}, TCase{1, 1, 5, 3, 2, 2}}) {
    TALSGBitmap dst;
    ASSERT_TRUE(dst.SetSize(5, 5));
    dst.Copy(src, c.Dx, c.Dy, c.Sx1, c.Sy1, c.Sx2, c.Sy2, 0x01000000);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 5; ++x) {
        // Source coordinates follow from the destination by the offset (Sx1 - Dx, Sy1 - Dy). Only
        // those inside both the requested rectangle and the 6 x 4 source are expected to be
        // copied, and the reversed rectangle 5..2 copies nothing. Pixels not copied must read 0,
        // as SetSize left them.
        const int32_t sx = x - c.Dx + c.Sx1, sy = y - c.Dy + c.Sy1;
        const bool inside = sx >= std::max(c.Sx1, 0) && sx < std::min(c.Sx2, 6) && sy >= std::max(c.Sy1, 0) &&
                            sy < std::min(c.Sy2, 4);
        EXPECT_EQ(dst.Pixel(x, y), inside ? src.Pixel(sx, sy) | 0x01000000u : 0u)
            << c.Dx << "," << c.Dy << " at " << x << "," << y;
      }
  }
}

TEST(ALSGBitmap, AlphaScanLinesAreWidenedRanges) {
  TALSGBitmap b;
  ASSERT_TRUE(b.SetSize(20, 6));
  b.FillPixel(0, 0, 20, 6, 0x00FFFFFF);  // alpha 0 everywhere
  b.SetPixel(8, 2, 0x02000000);          // alpha 2 counts
  b.SetPixel(12, 2, 0x01FFFFFF);         // alpha 1 does not
  b.FillPixel(0, 5, 20, 6, 0xFF000000);  // a full row
  b.AlphaCheck();
  EXPECT_EQ(b.AlphaFlag(), afAlphaScanLine);
  // Row 2 counts only x = 8, because alpha 1 at x = 12 is ignored, giving 6..11: two columns left
  // and three right. Rows 1 and 3 share that range, and rows with none read (20, 0). The fully
  // covered row 5 reads 65536, and so does row 4 beside it.
  const std::pair<int32_t, int32_t> expected[] = {{20, 0}, {6, 11}, {6, 11}, {6, 11}, {65536, 65536},
                                                  {65536, 65536}};
  for (int32_t y = 0; y < 6; ++y) {
    EXPECT_EQ(b.AlphaScanLine(y).minX, expected[y].first) << y;
    EXPECT_EQ(b.AlphaScanLine(y).maxX, expected[y].second) << y;
  }
  b.FillPixel(0, 0, 20, 6, 0xFF000000);
  b.AlphaCheck();
  EXPECT_EQ(b.AlphaFlag(), afNoAlpha);
}

TEST(ALSGBitmap, AlphaCheckOnThePoolEqualsTheCallingThread) {
  TALSGBitmap b;
  ASSERT_TRUE(b.SetSize(700, 400));
  std::mt19937 rng(7);
  for (int32_t y = 0; y < 400; ++y)
    for (int32_t x = 0; x < 700; ++x) b.SetPixel(x, y, (rng() % 50 == 0) ? 0x80FFFFFFu : 0x00000000u);
  TALSGBitmap pooled;
  pooled.Assign(b);
  b.AlphaCheck();
  // The pooled check must match the single-thread result row for row.
  TMultiCoreThreadManager pool(3, false);
  pooled.AlphaCheck(&pool);
  EXPECT_EQ(pooled.AlphaFlag(), b.AlphaFlag());
  for (int32_t y = 0; y < 400; ++y) {
    ASSERT_EQ(pooled.AlphaScanLine(y).minX, b.AlphaScanLine(y).minX) << y;
    ASSERT_EQ(pooled.AlphaScanLine(y).maxX, b.AlphaScanLine(y).maxX) << y;
  }
}

TEST(ALSGBitmap, PixelReadsOutsideTheImage) {
  const TALSGBitmap b = Numbered(4, 3);
  struct TCase {
    int32_t X, Y;
    TARGB8888Wrap Mode;
    uint32_t Expected;
  };
  // Wrap takes coordinates modulo the size, so -9 goes to 3 and 7 to 1. Mirror reflects with the
  // edge repeated, so -5 goes to 4 and then to 3. Border clamps 9 to 3. Clip gives the clamped
  // pixel with its alpha cleared outside the image, and the pixel itself inside.
  const TCase cases[] = {
      {-1, 0, awWrap, b.Pixel(3, 0)},  {5, -1, awWrap, b.Pixel(1, 2)},   {-9, 7, awWrap, b.Pixel(3, 1)},
      {-1, 0, awMirror, b.Pixel(0, 0)}, {4, 3, awMirror, b.Pixel(3, 2)}, {-5, 1, awMirror, b.Pixel(3, 1)},
      {9, 1, awBorder, b.Pixel(3, 1)},  {9, 1, awClip, b.Pixel(3, 1) & 0xFFFFFF},
      {2, 1, awClip, b.Pixel(2, 1)},
  };
  for (const TCase& c : cases) EXPECT_EQ(b.PixelWrap(c.X, c.Y, c.Mode), c.Expected) << c.X << "," << c.Y;
  // Bilinear reads hit texel centres exactly and blend half-way between.
  TALSGBitmap g;
  ASSERT_TRUE(g.SetSize(2, 1));
  g.SetPixel(0, 0, 0xFF000000);
  g.SetPixel(1, 0, 0xFF0000FE);
  // Texel centres sit at +0.5: 0.5 and 1.5 hit texels 0 and 1, 1.0 averages 0 and 0xFE to 0x7F,
  // and 2.5 wraps to texel 0.
  EXPECT_EQ(g.PixelLinearWrap(0.5, 0.5, awBorder), 0xFF000000u);
  EXPECT_EQ(g.PixelLinearWrap(1.5, 0.5, awBorder), 0xFF0000FEu);
  EXPECT_EQ(g.PixelLinearWrap(1.0, 0.5, awBorder), 0xFF00007Fu);
  EXPECT_EQ(g.PixelLinearWrap(2.5, 0.5, awWrap), 0xFF000000u);
}

}  // namespace
}  // namespace kel
