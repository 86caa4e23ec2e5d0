// System glyphs: rasterising one uncached glyph (host drawing at N times
// the size plus the N x N reduction) and drawing warm-cache text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "font/SystemFont.h"
#include "font/SystemFontCache.h"
#include "graphics/ARGB8888.h"

namespace {

// A glyph never seen before: the cache is emptied between iterations.
void BM_UncachedGlyph(benchmark::State& state) {
  kel::TSystemFontCache& cache = kel::SystemFontCache();
  kel::TSystemFontRequest r;
  r.FontName = state.range(2) ? u"IPAGothic" : u"DejaVu Sans";
  r.Chara = state.range(2) ? u'漢' : u'g';
  r.SizeW = r.SizeH = int32_t(state.range(0));
  r.Quality = int32_t(state.range(1));
  cache.Get(r);  // faces opened, sizes set once
  for (auto _ : state) {
    state.PauseTiming();
    cache.Init();
    state.ResumeTiming();
    benchmark::DoNotOptimize(cache.Get(r));
  }
}
BENCHMARK(BM_UncachedGlyph)
    ->ArgNames({"size", "N", "cjk"})
    ->Args({32, 4, 0})
    ->Args({32, 4, 1})
    ->Args({32, 1, 1})
    ->Args({32, 8, 1})
    ->Args({64, 4, 1})
    ->Unit(benchmark::kMicrosecond);

// A line of 20 characters drawn from a warm cache.
void BM_WarmWordOut(benchmark::State& state) {
  kel::TSystemFont font;
  font.SetFont(u"IPAGothic");
  kel::TARGB8888 dest;
  dest.SetSize(800, 64, 0);
  const std::u16string text = u"吾輩は猫である。名前はまだ無い。Hello!";
  for (auto _ : state) {
    int32_t x = 0;
    for (size_t i = 0; i < text.size();) {
      const uint32_t c = kel::NextFontChar(text, i);
      font.WordOut(dest, x, 8, c, 32, 32, 0xFFFFFFFF, 0);
      x += font.GetSize(c, 32, 32, 0).X;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_WarmWordOut)->Unit(benchmark::kMicrosecond);

}  // namespace
