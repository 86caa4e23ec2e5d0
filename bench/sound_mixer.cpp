// The streamed channels' mixer: one rendering half of 2,048 stereo frames
// (46.4 ms of sound at 44,100 Hz) through TOggPlayer::RenderingToPointer,
// every channel decoding its Ogg Vorbis stream, summed, limited and written
// as 16-bit stereo.
//
// Targets: 8 streams in under 1 ms per half; 16 streams each with a full
// filter chain in under 15 % of one core.  The counter cpu_per_audio is the
// CPU time per half / 46.4 ms (below 0.15 meets the second target).
//
// The music is made once with sox and oggenc (10 s, two tones and noise);
// without them the benchmarks report an error and are skipped.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "sound/OggData.h"
#include "SoundBench.h"
#include "sound/OggPlayer.h"

namespace {

using kel::bench::kFullChain;
using kel::bench::kHalfFrames;
using kel::bench::kHalfSeconds;

// The Ogg file's bytes, made on first use; empty when the tools fail.
const kel::TBytes& Music() {
  static const kel::TBytes bytes = [] {
    std::string dir = (std::filesystem::temp_directory_path() / "kelbench.XXXXXX").string();
    if (!mkdtemp(dir.data())) return kel::TBytes{};
    const std::filesystem::path wav = std::filesystem::path(dir) / "music.wav";
    const std::filesystem::path ogg = std::filesystem::path(dir) / "music.ogg";
    const std::string make = "sox -n -r 44100 -c 2 -b 16 '" + wav.string() +
                             "' synth 10 sine 220 sine 330 synth 10 pinknoise mix gain -12 >/dev/null 2>&1 && "
                             "oggenc -Q -q 4 -o '" + ogg.string() + "' '" + wav.string() + "' >/dev/null 2>&1";
    kel::TBytes b;
    if (std::system(make.c_str()) == 0) {
      std::ifstream in(ogg, std::ios::binary);
      b.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return b;
  }();
  return bytes;
}

void RunMixer(benchmark::State& state, int32_t streams, const char16_t* chain) {
  const kel::TBytes& music = Music();
  if (music.empty()) {
    state.SkipWithError("sox or oggenc failed: no music to mix");
    return;
  }
  kel::TOggPlayer player(kHalfFrames * 4, streams);
  player.SetHDRArea();
  std::vector<std::unique_ptr<kel::TOggData>> channels;
  for (int32_t ch = 0; ch < streams; ++ch) {
    auto o = std::make_unique<kel::TOggData>(kHalfFrames * 8);
    if (!o->LoadOgg(std::make_unique<kel::TMemoryStream>(music))) {
      state.SkipWithError("the music does not load");
      return;
    }
    if (chain) o->SetFilterString(chain, true);
    o->SetVolume(0.5, 0, 0, true);
    // Each stream from its own place, so the channels differ.
    o->TimeSeek(0.37 * ch, true);
    o->Play(true, true);
    player.Load(ch, o.get());
    channels.push_back(std::move(o));
  }
  std::vector<int16_t> out(kHalfFrames * 2);
  double clock = 1.0;
  for (auto _ : state) {
    player.RenderingToPointer(out.data(), kHalfFrames * 4, clock);
    clock += kHalfSeconds;
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kHalfFrames);
  // CPU seconds per half / seconds of sound per half.
  state.counters["cpu_per_audio"] =
      benchmark::Counter(kHalfSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Mix8Streams(benchmark::State& state) { RunMixer(state, 8, nullptr); }
void BM_Mix16Streams(benchmark::State& state) { RunMixer(state, 16, nullptr); }
void BM_Mix16StreamsFullChain(benchmark::State& state) { RunMixer(state, 16, kFullChain); }

BENCHMARK(BM_Mix8Streams)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Mix16Streams)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Mix16StreamsFullChain)->Unit(benchmark::kMicrosecond);

}  // namespace
