// A message window typing a full page: 4,000 characters of mixed Japanese
// and Latin text (with line-breaking rules at work) typed to the end with
// the glyph cache warm, the way a player's click skips a long page.  The
// page is cleared between runs.
#include <benchmark/benchmark.h>

#include <string>

#include "font/FontTable.h"
#include "scene/MessageLib.h"

namespace {

std::u16string Page(size_t chars) {
  const std::u16string sentence =
      u"「星の見える丘で、今夜は流星群を待っている。」Tonight we wait for the meteor shower, "
      u"and the wind is cold. ";
  std::u16string s;
  while (s.size() < chars) s += sentence;
  s.resize(chars);
  return s;
}

void BM_TypeAndSkipPage(benchmark::State& state) {
  kel::TFontTable fonts;
  kel::TMessageEnvironment env;
  env.Fonts = &fonts;
  kel::TMessageLib mes({}, &env);
  mes.Load(u"");
  // 75 characters of 16 px to a line, 55 lines: the whole page fits.
  mes.SetTextAreaSize(0, 0, 1200, 1000, true);
  mes.AddText(u"[s,16,16]");
  mes.MessageSkip();
  const std::u16string page = Page(size_t(state.range(0)));
  // One untimed page fills the glyph cache.
  mes.AddText(page);
  mes.MessageSkip();
  for (auto _ : state) {
    state.PauseTiming();
    mes.BufferClear();
    state.ResumeTiming();
    mes.AddText(page);
    mes.MessageSkip();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TypeAndSkipPage)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
