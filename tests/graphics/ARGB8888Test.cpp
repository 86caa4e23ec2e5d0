/*
 * Checks the ARGB8888 picture class through its public drawing calls: how blend and filter codes
 * map to raster modes, how the change number and the instance list behave, and how Blend,
 * StrBlend, fills and rectangles land on a destination. Each test builds its pictures with SetSize
 * or Number, draws, then compares pixels one by one against the source pixels they should come
 * from.
 */
#include "graphics/ARGB8888.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kel {
namespace {

// Values outside the named codes, such as 17, 255 and -3, fall back to bmAlpha rather than
// failing.
TEST(ARGB8888, BlendAndFilterNamesMapToRasterModes) {
  const std::pair<int32_t, TALSGBlendMode> blends[] = {
      {alNoneBlend, bmNoAlpha}, {alPut, bmNoAlpha},       {alPass, bmAlpha},   {alAlpha, bmAlpha},
      {alScreen, bmScreen},     {alPinlight, bmPinLight}, {alSubNot, bmSubNot}, {17, bmAlpha},
      {255, bmAlpha},           {-3, bmAlpha}};
  for (const auto& [in, out] : blends) EXPECT_EQ(RasterBlendMode(in), out) << in;
  const std::pair<int32_t, TALSGTextureFilter> filters[] = {{alTexPass, tfPoint},
                                                            {alTexPoint, tfPoint},
                                                            {alTexLinear, tfLinear},
                                                            {alTexLinearPoint, tfLinearPoint},
                                                            {alTexPointLinear, tfPointLinear}};
  for (const auto& [in, out] : filters) EXPECT_EQ(RasterFilter(in), out) << in;
}

// Only a picture built with true joins the instance list, and it leaves the list when it is
// destroyed. ID grows on each SetSize and on IDRefresh, so a larger ID marks a change.
TEST(ARGB8888, ChangeNumbersAndTheInstanceList) {
  const size_t before = TARGB8888::Instances().size();
  uint64_t last;
  {
    TARGB8888 a(true), b(false);
    EXPECT_EQ(TARGB8888::Instances().size(), before + 1);
    EXPECT_EQ(TARGB8888::Instances().back(), &a);
    EXPECT_NE(a.ID, b.ID);
    last = a.ID;
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(a.SetSize(4, 4, 0xFF000000));
      EXPECT_GT(a.ID, last);
      last = a.ID;
    }
    a.IDRefresh();
    EXPECT_GT(a.ID, last);
  }
  EXPECT_EQ(TARGB8888::Instances().size(), before);
}

// Pixel (x, y) becomes distinct and opaque.
void Number(TARGB8888& p, int32_t w, int32_t h) {
  // Pixel (x, y) gets 0xFF000000 | y << 8 | x, so (3, 2) becomes 0xFF000203; values stay distinct
  // while both sides are under 256.
  ASSERT_TRUE(p.SetSize(w, h, 0));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) p.BMP()->SetPixel(x, y, 0xFF000000u | uint32_t(y << 8 | x));
  p.MakeBorder();
}

TEST(ARGB8888, BlendPutsTexelsOnPixels) {
  TARGB8888 src;
  Number(src, 8, 6);
  TARGB8888 dst;
  ASSERT_TRUE(dst.SetSize(16, 12, 0xFF111111));
  // The source rectangle is given by its corners, (2, 1) to (6, 4), which is 4 x 3 texels. They
  // land at (5, 4), which is why the expected block below spans x 5..8 and y 4..6.
  src.Blend(dst, 5, 4, 2, 1, 6, 4, 0, 0xFFFFFF, 255, alPut, 0, 65535);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      const bool in = x >= 5 && x < 9 && y >= 4 && y < 7;
      EXPECT_EQ(dst.GetPixel(x, y), in ? src.GetPixel(x - 5 + 2, y - 4 + 1) : 0xFF111111u) << x << "," << y;
    }
  // Twice the size, nearest: every texel covers 2 x 2 pixels.
  TARGB8888 big;
  ASSERT_TRUE(big.SetSize(16, 12, 0));
  // An 8 x 6 source is stretched to 16 x 12 with point sampling, so pixel (x, y) reads texel (x /
  // 2, y / 2).
  src.StrBlend(big, 0, 0, 16, 12, 0, 0, 8, 6, 0, 0xFFFFFF, 255, alPut, alTexPoint, 0, 65535);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 16; ++x) ASSERT_EQ(big.GetPixel(x, y), src.GetPixel(x / 2, y / 2)) << x << "," << y;
  // No alpha, or no picture: nothing drawn.
  src.Blend(dst, 0, 0, 0, 0, 8, 6, 0, 0xFFFFFF, 0, alPut, 0, 65535);
  EXPECT_EQ(dst.GetPixel(0, 0), 0xFF111111u);
  TARGB8888 none;
  // Both an empty source and an empty destination are accepted and draw nothing.
  none.Blend(dst, 0, 0, 0, 0, 8, 6, 0, 0xFFFFFF, 255, alPut, 0, 65535);
  src.Blend(none, 0, 0, 0, 0, 8, 6, 0, 0xFFFFFF, 255, alPut, 0, 65535);
  EXPECT_EQ(dst.GetPixel(0, 0), 0xFF111111u);
}

// An attached frame buffer larger than the picture it shows: the offset and
// the picture's own size place the texture.
TEST(ARGB8888, AttachedBufferWithOffset) {
  TARGB8888 owner;
  Number(owner, 10, 8);
  TARGB8888 movie;
  ASSERT_TRUE(movie.SetSize(2, 2, 0xFFFFFFFF));
  // The movie draws from owner's 10 x 8 bitmap, reports 4 x 3 through the events and starts at
  // offset (3, 2). Destination (0, 0) therefore gets owner (3, 2), which is 0xFF000203.
  movie.AttachBitmap(owner.BMP());
  movie.SetWidthEvent([] { return 4; });
  movie.SetHeightEvent([] { return 3; });
  movie.SetOffset(3, 2);
  EXPECT_EQ(movie.Width(), 4);
  TARGB8888 dst;
  ASSERT_TRUE(dst.SetSize(4, 3, 0));
  movie.Blend(dst, 0, 0, 0, 0, 4, 3, 0, 0xFFFFFF, 255, alPut, 0, 65535);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 4; ++x) ASSERT_EQ(dst.GetPixel(x, y), owner.GetPixel(x + 3, y + 2)) << x << "," << y;
  // Detaching and clearing the width event brings back the picture's own 2 x 2 white bitmap.
  movie.AttachBitmap(nullptr);
  movie.SetWidthEvent(nullptr);
  EXPECT_EQ(movie.Width(), 2);
  EXPECT_EQ(movie.GetPixel(1, 1), 0xFFFFFFFFu);
}

TEST(ARGB8888, FillsAndRectangles) {
  TARGB8888 p;
  ASSERT_TRUE(p.SetSize(6, 6, 0xFF204060));
  EXPECT_FALSE(p.AlphaFlag());
  // The rectangle's right and bottom edges are exclusive, so only (1..2, 1..2) gets alpha 0x40 and
  // (3, 3) stays opaque; the fill also turns AlphaFlag on.
  p.FillAlpha(1, 1, 3, 3, 0x40);
  EXPECT_EQ(p.GetPixel(2, 2), 0x40204060u);
  EXPECT_EQ(p.GetPixel(3, 3), 0xFF204060u);
  EXPECT_TRUE(p.AlphaFlag());
  // A solid rectangle takes its alpha from the colour's top byte.
  p.RectBlend(0, 4, 6, 6, 0xFFFF0000, alPut, 0, 65535);
  EXPECT_EQ(p.GetPixel(5, 5), 0xFFFF0000u);
  EXPECT_EQ(p.GetPixel(5, 3), 0xFF204060u);
  p.RectBlend(0, 0, 6, 1, 0x00FF0000, alAlpha, 0, 65535);  // alpha 0 draws nothing
  EXPECT_EQ(p.GetPixel(0, 0), 0xFF204060u);
  // Float reads take the nearest pixel centre.
  EXPECT_EQ(p.GetPixel(4.6, 4.4), p.GetPixel(5, 4));
}

}  // namespace
}  // namespace kel
