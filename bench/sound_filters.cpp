// The sound filter chain: one stream's chain over one rendering half of
// 2,048 stereo 32-bit frames (46.4 ms of sound at 44,100 Hz).
//
// Target: 16 streams, each with a full chain, in under 15 % of one core,
// i.e. 16 x 2,048 frames processed in under 0.15 x 46.4 ms.  The counter
// share_16_streams is 16 x (time per half) / 46.4 ms: below 0.15 meets the
// target.
//
// Chains measured: every kind once ("full"), a realistic four-filter chain
// ("typical"), and the single costliest filter (the pitch shifter).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "SoundBench.h"
#include "sound/FilterChain.h"

namespace {

using kel::bench::kFullChain;
using kel::bench::kHalfFrames;
using kel::bench::kHalfSeconds;
const char16_t* const kTypicalChain = u"3bandeq,low:150\\reverb,delay:300,decay:40\\chorus\\volume,vol:90";

void RunChain(benchmark::State& state, const char16_t* text) {
  kel::TODFilterChain chain;
  chain.SetFilterText(text);
  // A music-like signal: two sines and a little noise, refreshed every half.
  std::vector<int32_t> source(2 * kHalfFrames), frames(2 * kHalfFrames);
  uint32_t x = 1;
  for (int32_t i = 0; i < kHalfFrames; ++i) {
    x = x * 1664525u + 1013904223u;
    const double t = i / 44100.0;
    const double v = 9000 * std::sin(2 * std::numbers::pi * 220 * t) + 4000 * std::sin(2 * std::numbers::pi * 1870 * t);
    source[2 * i] = static_cast<int32_t>(v) + int32_t(x >> 24) - 128;
    source[2 * i + 1] = static_cast<int32_t>(v * 0.8) - int32_t(x >> 25);
  }
  for (auto _ : state) {
    frames = source;
    chain.Process(frames.data(), kHalfFrames);
    benchmark::DoNotOptimize(frames.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kHalfFrames);
  // 16 x seconds per half / seconds of sound per half.
  state.counters["share_16_streams"] =
      benchmark::Counter(kHalfSeconds / 16, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_FullChain(benchmark::State& state) { RunChain(state, kFullChain); }
void BM_TypicalChain(benchmark::State& state) { RunChain(state, kTypicalChain); }
void BM_PitchShiftOnly(benchmark::State& state) { RunChain(state, u"pitchshift"); }
void BM_FullChainWithoutPitchShift(benchmark::State& state) {
  RunChain(state,
           u"3bandeq,low:120,mid:80,high:110\\noise,amount:5,blend:add\\mono,amount:20\\echo,delay:120"
           u"\\reverb,delay:300,decay:40\\chorus\\volume,vol:90,pan:40\\distortion,range:300,vol:100"
           u"\\timescale,pitch:100\\agc");
}

BENCHMARK(BM_FullChain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypicalChain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PitchShiftOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullChainWithoutPitchShift)->Unit(benchmark::kMicrosecond);

}  // namespace
