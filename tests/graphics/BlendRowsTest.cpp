#include "graphics/BlendRows.h"

#include <gtest/gtest.h>

#include <random>
#include <tuple>
#include <vector>

#include "graphics/ALSGBitmap.h"

namespace kel {
namespace {

// The vector row blend against the scalar one over every (source value,
// destination value, source alpha), at every alignment of the row end.
TEST(BlendRows, AlphaBlendEqualsScalarOnAllValues) {
  std::vector<uint32_t> s(256 + 3), d1(s.size()), d2(s.size());
  for (uint32_t a = 0; a < 256; ++a)
    for (uint32_t sv = 0; sv < 256; ++sv) {
      for (uint32_t dv = 0; dv < 256; ++dv) {
        s[dv] = a << 24 | sv << 16 | (255 - sv) << 8 | sv;
        d1[dv] = d2[dv] = dv << 24 | dv << 16 | dv << 8 | (255 - dv);
      }
      const int32_t n = int32_t(256 + (sv & 3));
      AlphaBlendRow(d1.data(), s.data(), n);
      AlphaBlendRowScalar(d2.data(), s.data(), n);
      ASSERT_EQ(d1, d2) << "alpha " << a << " source " << sv;
    }
}

// The vector colour stage and blends against the scalar pipeline: every
// mode with a vector form, over colour stages at their edges, on random
// and extreme pixels.
TEST(BlendRows, PipelineRowsEqualScalar) {
  std::mt19937 rng(5);
  std::vector<uint32_t> s(1027), d1(s.size()), d2(s.size());
  const uint32_t edges[] = {0x00000000, 0xFFFFFFFF, 0x80808080, 0x01FF00FE, 0xFE0001FF, 0x7F7F8081};
  for (int mode = 0; mode < BlendModeCount; ++mode) {
    if (!PipelineRowMode(TALSGBlendMode(mode))) continue;
    for (const auto& [mul, add, alp] : {std::tuple{0xFFFFFFu, 0u, 255}, {0x808080u, 0u, 255}, {0xFFFFFFu, 0x102030u, 128},
                                        {0x000000u, 0xFFFFFFu, 1}, {0xC0FF40u, 0x0000FFu, 254}, {0x7F0180u, 0x7F7F7Fu, 0}}) {
      const TColorStage c(mul, add, alp);
      for (int round = 0; round < 20; ++round) {
        for (size_t i = 0; i < s.size(); ++i) {
          s[i] = i < 6 ? edges[i] : uint32_t(rng());
          d1[i] = d2[i] = i >= 6 && i < 12 ? edges[i - 6] : uint32_t(rng());
        }
        PipelineBlendRow(d1.data(), s.data(), int32_t(s.size()) - round % 4, c, TALSGBlendMode(mode));
        PipelineBlendRowScalar(d2.data(), s.data(), int32_t(s.size()) - round % 4, c, TALSGBlendMode(mode));
        ASSERT_EQ(d1, d2) << "mode " << mode << " mul " << mul << " add " << add << " alpha " << alp;
      }
    }
  }
}

// The whole-row draws give what the per-pixel pipeline gives: sources with
// and without transparent runs, offsets on and off texel centres, partly
// outside the destination, bands and interlace.
TEST(BlendRows, FastPolygonPathsEqualThePipeline) {
  std::mt19937 rng(21);
  for (int round = 0; round < 120; ++round) {
    TALSGBitmap src;
    const int32_t sw = 1 + int32_t(rng() % 70), sh = 1 + int32_t(rng() % 9);
    ASSERT_TRUE(src.SetSize(sw, sh));
    for (int32_t y = 0; y < sh; ++y)
      for (int32_t x = 0; x < sw; ++x) src.SetPixel(x, y, (x / 7) % 3 == 0 ? 0x00FFFFFFu & rng() : uint32_t(rng()));
    src.MakeBorder();
    if (round % 2) src.AlphaCheck();
    TALSGBitmap base;
    ASSERT_TRUE(base.SetSize(60, 12));
    for (int32_t y = 0; y < 12; ++y)
      for (int32_t x = 0; x < 60; ++x) base.SetPixel(x, y, uint32_t(rng()));
    TALSGPolyData p;
    const float x0 = float(int32_t(rng() % 80) - 20) - 0.5f + float(rng() % 5) / 1024.0f;
    const float y0 = float(int32_t(rng() % 16) - 4) - 0.5f;
    const float xs[4] = {x0, x0 + sw, x0 + sw, x0}, ys[4] = {y0, y0, y0 + sh, y0 + sh};
    const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) p.x[i] = xs[i], p.y[i] = ys[i], p.tx[i] = us[i], p.ty[i] = vs[i];
    const TALSGBlendMode modes[] = {bmNoAlpha, bmAlpha, bmScreen, bmModulate, bmAdd, bmSub, bmOverlay};
    const TALSGBlendMode mode = modes[round % 7];
    const uint32_t mulCol = round % 5 == 0 ? 0x8040FF : 0xFFFFFF, addCol = round % 3 == 0 ? 0x102030 : 0;
    const int32_t alp = round % 4 == 1 ? 200 : 255;
    const TALSGTextureFilter filter = round % 4 == 0 ? tfLinear : tfPoint;
    const int32_t band = int32_t(rng() % 12), interlace = int32_t(rng() % 3) - 1;
    TALSGBitmap fast, slow;
    fast.Assign(base);
    slow.Assign(base);
    fast.SetInterlaceIndex(interlace);
    slow.SetInterlaceIndex(interlace);
    for (const auto& [from, to] : {std::pair{0, band}, {band, 65535}}) {
      TALSGBitmap::SetFastPaths(true);
      fast.DrawPolygon(p, &src, alp, mulCol, addCol, mode, filter, nullptr, from, to);
      TALSGBitmap::SetFastPaths(false);
      slow.DrawPolygon(p, &src, alp, mulCol, addCol, mode, filter, nullptr, from, to);
    }
    TALSGBitmap::SetFastPaths(true);
    for (int32_t y = 0; y < 12; ++y)
      for (int32_t x = 0; x < 60; ++x) ASSERT_EQ(fast.Pixel(x, y), slow.Pixel(x, y)) << round << " at " << x << "," << y;
  }
}

}  // namespace
}  // namespace kel
