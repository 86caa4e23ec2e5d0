// Picture drawing throughput next to pixman in the same program: 1:1 alpha
// blending of 1280x720 layers and the colour pipeline with another blend
// mode, each with the SSE2 and the AVX2 row forms; bilinear scaled
// polygons; rotated pictures.  Pixels per second are reported as items.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <random>
#include <vector>

#include "graphics/ALSGBitmap.h"
#include "graphics/ARGB8888CellDraw.h"
#include "graphics/BlendRows.h"
#include "graphics/MultiCoreThreadManager.h"

namespace {

using namespace kel;

// Every layer and target is 1280x720, 921,600 pixels, which is the item count each benchmark
// reports per iteration, whatever the scale.
constexpr int32_t kW = 1280, kH = 720;

// A layer like a sprite sheet: opaque areas, transparent areas and soft
// edges.
void FillLayer(TALSGBitmap& b, uint32_t seed) {
  b.SetSize(kW, kH);
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      // Tiles of 64x48 pixels cycle diagonally through four kinds: band 0 is transparent, band 1
      // opaque, bands 2 and 3 random alpha; for x = 130, y = 50 the band is (2 + 1) % 4 = 3.
      const uint32_t band = uint32_t((x / 64 + y / 48) % 4);
      const uint32_t a = band == 0 ? 0 : band == 1 ? 255 : uint32_t(rng() & 0xFF);
      b.SetPixel(x, y, a << 24 | (rng() & 0xFFFFFF));
    }
  b.MakeBorder();
}

TALSGPolyData Rect(float x, float y, float w, float h) {
  TALSGPolyData p;
  // Corners run clockwise from the top left, with texture coordinates spanning the source from 0
  // to 1 whatever the rectangle's size.
  const float xs[4] = {x, x + w, x + w, x}, ys[4] = {y, y, y + h, y + h};
  const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) p.x[i] = xs[i], p.y[i] = ys[i], p.tx[i] = us[i], p.ty[i] = vs[i];
  return p;
}

// form: the whole-row blend the 1:1 draws use (the processor's best when
// not given).
void Draw(benchmark::State& state, uint32_t mulCol, uint32_t addCol, TALSGBlendMode mode, TALSGTextureFilter filter,
          float scale, bool scanLines, int form = -1) {
  // The current form is restored at the end, so a forced SSE2 or AVX2 run does not change the form
  // of the benchmarks after it.
  const TBlendRowForm before = BlendRowForm();
  if (form >= 0 && !SetBlendRowForm(TBlendRowForm(form))) {
    state.SkipWithError("this processor lacks the form");
    return;
  }
  TALSGBitmap src, dst;
  FillLayer(src, 1);
  if (scanLines) src.AlphaCheck();
  dst.SetSize(kW, kH);
  dst.FillPixel(0, 0, kW, kH, 0xFF336699);
  // scale stretches the rectangle: at 1.37 it covers about 1754x986, beyond the 1280x720 target,
  // while the items counted stay kW x kH.
  const TALSGPolyData p = Rect(-0.5f, -0.5f, kW * scale, kH * scale);
  for (auto _ : state) {
    // dst is filled only once, so each iteration blends onto the result of the one before.
    dst.DrawPolygon(p, &src, 255, mulCol, addCol, mode, filter, nullptr, 0, 65535);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
  SetBlendRowForm(before);
}

// The variants without a form argument pass -1, which keeps whatever form is current; the _Sse2
// and _Avx2 ones force theirs and are skipped where the processor lacks it.
void BM_Kel_Alpha1to1(benchmark::State& s) { Draw(s, 0xFFFFFF, 0, bmAlpha, tfPoint, 1.0f, false); }
void BM_Kel_Alpha1to1_Sse2(benchmark::State& s) { Draw(s, 0xFFFFFF, 0, bmAlpha, tfPoint, 1.0f, false, brSse2); }
void BM_Kel_Alpha1to1_Avx2(benchmark::State& s) { Draw(s, 0xFFFFFF, 0, bmAlpha, tfPoint, 1.0f, false, brAvx2); }
void BM_Kel_Alpha1to1_ScanLines(benchmark::State& s) { Draw(s, 0xFFFFFF, 0, bmAlpha, tfPoint, 1.0f, true); }
void BM_Kel_ColourScreen(benchmark::State& s) { Draw(s, 0xC0C0C0, 0x101010, bmScreen, tfPoint, 1.0f, false); }
void BM_Kel_ColourScreen_Sse2(benchmark::State& s) {
  Draw(s, 0xC0C0C0, 0x101010, bmScreen, tfPoint, 1.0f, false, brSse2);
}
void BM_Kel_ColourScreen_Avx2(benchmark::State& s) {
  Draw(s, 0xC0C0C0, 0x101010, bmScreen, tfPoint, 1.0f, false, brAvx2);
}
void BM_Kel_Bilinear_Scaled(benchmark::State& s) { Draw(s, 0xFFFFFF, 0, bmAlpha, tfLinear, 1.37f, false); }

// The whole-row forms alone over a 1280x720 layer, row by row.
void Rows(benchmark::State& state, int form, bool pipeline) {
  if (!BlendRowFormSupported(TBlendRowForm(form))) {
    state.SkipWithError("this processor lacks the form");
    return;
  }
  TALSGBitmap src;
  FillLayer(src, 1);
  std::vector<uint32_t> dst(size_t(kW) * kH, 0xFF336699);
  // The colour stage is built once, outside timing, so the loop measures the row functions alone,
  // with no polygon set-up or sampling.
  const TColorStage stage(0xC0C0C0, 0x101010, 255);
  for (auto _ : state) {
    for (int32_t y = 0; y < kH; ++y) {
      uint32_t* d = dst.data() + size_t(y) * kW;
      const uint32_t* s = src.ScanLine(y);
      // Any form other than brAvx2 takes the SSE2 function, so only the two values passed below
      // select distinct code.
      if (pipeline)
        form == brAvx2 ? PipelineBlendRowAvx2(d, s, kW, stage, bmScreen)
                       : PipelineBlendRowSse2(d, s, kW, stage, bmScreen);
      else
        form == brAvx2 ? AlphaBlendRowAvx2(d, s, kW) : AlphaBlendRowSse2(d, s, kW);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
void BM_Rows_Alpha_Sse2(benchmark::State& s) { Rows(s, brSse2, false); }
void BM_Rows_Alpha_Avx2(benchmark::State& s) { Rows(s, brAvx2, false); }
void BM_Rows_ColourScreen_Sse2(benchmark::State& s) { Rows(s, brSse2, true); }
void BM_Rows_ColourScreen_Avx2(benchmark::State& s) { Rows(s, brAvx2, true); }

// A 1280x720 layer turned by 0.05 of a turn about the frame's centre.
void RotDraw(benchmark::State& state, int32_t filter) {
  TARGB8888 src, dst;
  src.SetSize(kW, kH, 0);
  // FillLayer sizes the bitmap to 1280x720 itself before MakeAlphaScanline runs on the filled
  // picture; the turn is about (640, 360).
  FillLayer(*src.BMP(), 1);
  src.MakeAlphaScanline();
  dst.SetSize(kW, kH, 0xFF336699);
  for (auto _ : state) {
    src.RotBlend(dst, kW / 2.0, kH / 2.0, 1, 1, 0.05, 0, 0, kW, kH, 0, 0xFFFFFF, 255, alAlpha, filter, 0, 65535);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
void BM_Kel_RotBlend_Point(benchmark::State& s) { RotDraw(s, alTexPoint); }
void BM_Kel_RotBlend_Linear(benchmark::State& s) { RotDraw(s, alTexLinear); }

// The benchmark layer premultiplied, as pixman wants it.
std::vector<uint32_t> PremultipliedLayer() {
  TALSGBitmap layer;
  FillLayer(layer, 1);
  std::vector<uint32_t> src(size_t(kW) * kH);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const uint32_t p = layer.Pixel(x, y), a = p >> 24;
      uint32_t q = a << 24;
      // Each colour byte is scaled by alpha with integer division, rounding down: 200 at alpha 128
      // becomes 25,600 / 255 = 100; the alpha byte is kept as it is.
      for (int sh = 0; sh < 24; sh += 8) q |= (((p >> sh) & 0xFF) * a / 255) << sh;
      src[size_t(y) * kW + size_t(x)] = q;
    }
  return src;
}

// Times pixman's OVER of s onto d, then frees both.
void RunOver(benchmark::State& state, pixman_image_t* s, pixman_image_t* d) {
  for (auto _ : state) {
    // The images were created over the callers' vectors, which stay alive until after the unref
    // calls below.
    pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}

// pixman's OVER of the same layer through the same turn, bilinear.
void BM_Pixman_RotOver(benchmark::State& state) {
  std::vector<uint32_t> src = PremultipliedLayer(), dst(size_t(kW) * kH, 0xFF336699);
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, src.data(), kW * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, dst.data(), kW * 4);
  // Destination to source: about the centre, turned back.
  const double angle = -0.05 * 2 * 3.1415;
  pixman_transform_t t;
  pixman_transform_init_identity(&t);
  // The three steps move the centre (640, 360) to the origin, rotate by the angle and move it
  // back, so the layer turns about the frame's centre as in RotDraw.
  pixman_transform_translate(&t, nullptr, pixman_double_to_fixed(-kW / 2.0), pixman_double_to_fixed(-kH / 2.0));
  pixman_transform_rotate(&t, nullptr, pixman_double_to_fixed(std::cos(angle)),
                          pixman_double_to_fixed(std::sin(angle)));
  pixman_transform_translate(&t, nullptr, pixman_double_to_fixed(kW / 2.0), pixman_double_to_fixed(kH / 2.0));
  pixman_image_set_transform(s, &t);
  pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  RunOver(state, s, d);
}

// pixman's OVER on the same layer (premultiplied, as pixman wants).
void BM_Pixman_Over(benchmark::State& state) {
  std::vector<uint32_t> src = PremultipliedLayer(), dst(size_t(kW) * kH, 0xFF336699);
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, src.data(), kW * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, dst.data(), kW * 4);
  RunOver(state, s, d);
}

// A typical frame at 1280x720 composed on two workers: a background, three
// sprites, a half-transparent message window and a text layer; fully, and
// with one small change inside one band.
struct TFrameScene {
  TARGB8888 Background, Sprite, Text, Marker;
  // Pool is declared before Composer, so it is built first and destroyed last; Composer is given
  // its address.
  TMultiCoreThreadManager Pool{2, false};
  TARGB8888CellDraw Composer{&Pool};

  TFrameScene() {
    Background.SetSize(kW, kH, 0xFF000000);
    FillLayer(*Background.BMP(), 3);
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) Background.BMP()->SetPixel(x, y, Background.BMP()->Pixel(x, y) | 0xFF000000u);
    Background.MakeAlphaScanline();
    Sprite.SetSize(360, 600, 0);
    Text.SetSize(1000, 180, 0);
    std::mt19937 rng(4);
    for (TARGB8888* p : {&Sprite, &Text}) {
      TALSGBitmap& b = *p->BMP();
      for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t x = 0; x < b.Width(); ++x) {
          // The sprite is an ellipse centred at (180, 300): at x = 180 it covers all 600 rows, at
          // y = 300 it spans |x - 180| < 155; the text keeps 9 of every 12 columns on every third
          // diagonal of 12x30 cells.
          const bool solid = p == &Sprite ? (x - 180) * (x - 180) / 2 + (y - 300) * (y - 300) / 8 < 12000
                                          : (x / 12 + y / 30) % 3 == 0 && x % 12 < 9;
          b.SetPixel(x, y, solid ? 0xFF000000u | (rng() & 0xFFFFFF) : 0);
        }
      b.MakeBorder();
      p->MakeAlphaScanline();
    }
    Marker.SetSize(16, 16, 0xFFFF8800);
    Composer.SetSize(kW, kH);
  }
  void Record() {
    // Background is put at (0, 0), the sprites at x = 60, 460 and 860, the window rectangle from
    // (140, 500) to (1140, 700), the text inside it at (150, 510) and the marker at (8, 8).
    Composer.Blend(0, 0, 0, 0, kW, kH, 0, &Background, 255, 0, 0xFFFFFF, alPut);
    for (int i = 0; i < 3; ++i) Composer.Blend(60 + i * 400, 60, 0, 0, 360, 600, 1, &Sprite, 255, 0, 0xFFFFFF, alAlpha);
    Composer.RectBlend(140, 500, 1140, 700, 2, 0x80101040, alAlpha);
    Composer.Blend(150, 510, 0, 0, 1000, 180, 3, &Text, 255, 0, 0xFFFFFF, alAlpha);
    Composer.Blend(8, 8, 0, 0, 16, 16, 4, &Marker, 255, 0, 0xFFFFFF, alAlpha);
  }
};

void BM_Kel_TypicalFrameFull(benchmark::State& state) {
  TFrameScene s;
  for (auto _ : state) {
    // AllRefresh before recording makes every band count as changed, so each iteration composes
    // the whole frame.
    s.Composer.AllRefresh();
    s.Record();
    s.Composer.Rendering(0xFF000000, false);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}

void BM_Kel_TypicalFrameOneBand(benchmark::State& state) {
  TFrameScene s;
  // One record and render before timing, so the timed loop starts from a finished frame.
  s.Record();
  s.Composer.Rendering(0xFF000000, false);
  for (auto _ : state) {
    s.Marker.IDRefresh();  // the marker changed: its band only
    // The request list is recorded again unchanged; only the marker has been marked as refreshed.
    s.Record();
    s.Composer.Rendering(0xFF000000, false);
  }
  state.counters["bands"] = s.Composer.CellRefreshCount();
}

// The frame benchmarks use real time because the composing runs on the pool's two workers; the
// others report the benchmark library's default time.
BENCHMARK(BM_Kel_TypicalFrameFull)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Kel_TypicalFrameOneBand)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Kel_Alpha1to1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kel_Alpha1to1_Sse2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kel_Alpha1to1_Avx2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kel_Alpha1to1_ScanLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pixman_Over)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rows_Alpha_Sse2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rows_Alpha_Avx2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kel_ColourScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kel_ColourScreen_Sse2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kel_ColourScreen_Avx2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rows_ColourScreen_Sse2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rows_ColourScreen_Avx2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kel_Bilinear_Scaled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kel_RotBlend_Point)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kel_RotBlend_Linear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pixman_RotOver)->Unit(benchmark::kMillisecond);

}  // namespace
