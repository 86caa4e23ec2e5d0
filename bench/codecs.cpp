// Throughput of the stream codecs on 64 MB of mixed data (text-like words,
// random bytes and runs), beside memcpy and zlib's inflate.  The unpackers
// are measured twice: returning a new buffer (which pays for fresh pages,
// costly on some virtual machines) and into one reused buffer, as memcpy
// and inflate are.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <memory>

#include "archive/BytePairPack.h"
#include "archive/CodecTestData.h"
#include "archive/PackCRC.h"
#include "archive/RunLengthPack.h"
#include "archive/Scramble.h"

namespace {

using kel::TBytes;

// 64u << 20 is 67,108,864 bytes; the unpack benchmarks check their result against this size and
// count it as the bytes of each iteration.
constexpr size_t DataSize = 64u << 20;

// Built on first call and kept for the whole run, so the 64 MB input is generated once, outside
// any timed loop, and every benchmark sees the same bytes.
const TBytes& Mixed() {
  static const TBytes data = kel::codectest::Mixed(DataSize);
  return data;
}

// Packs the whole input once, on first use, so the unpack benchmarks time decoding only;
// RunLengthPacked below does the same for its codec.
const TBytes& BpePacked() {
  static const TBytes packed = *kel::BpePackBytes(Mixed());
  return packed;
}

const TBytes& RunLengthPacked() {
  static const TBytes packed = *kel::RunLengthPackBytes(Mixed());
  return packed;
}

// The product is formed before the cast to int64_t: 100 iterations over 64 MB give 6,710,886,400
// bytes, which the library turns into bytes per second.
void SetBytes(benchmark::State& state, size_t perIteration) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * perIteration));
}

// ---------------------------------------------------------------- baselines

void BM_Memcpy(benchmark::State& state) {
  const TBytes& in = Mixed();
  // Allocated before the loop, so the timed copies write into the same buffer every time;
  // DoNotOptimize and ClobberMemory keep the copy from being dropped as unused.
  TBytes out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetBytes(state, in.size());
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

// memcpy into a new buffer each time: the floor for any codec that returns
// a fresh result.
void BM_MemcpyFresh(benchmark::State& state) {
  const TBytes& in = Mixed();
  for (auto _ : state) {
    // A new 64 MB vector per iteration, freed at the end of the iteration, so each pass pays for
    // allocation and fresh pages as well as the copy.
    TBytes out(in.begin(), in.end());
    benchmark::DoNotOptimize(out.data());
  }
  SetBytes(state, in.size());
}
BENCHMARK(BM_MemcpyFresh)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZlibInflate(benchmark::State& state) {
  const TBytes& in = Mixed();
  TBytes packed(compressBound(uLong(in.size())));
  uLongf packedSize = uLongf(packed.size());
  // compress2 sets packedSize to the bytes it actually wrote; that size, not the buffer's, is what
  // uncompress and the ratio use.
  compress2(packed.data(), &packedSize, in.data(), uLong(in.size()), 6);
  TBytes out(in.size());
  for (auto _ : state) {
    // Reset every iteration because uncompress overwrites outSize with the number of bytes it
    // produced.
    uLongf outSize = uLongf(out.size());
    if (uncompress(out.data(), &outSize, packed.data(), packedSize) != Z_OK) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  SetBytes(state, in.size());
  state.counters["ratio"] = double(packedSize) / double(in.size());
}
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------- checksum and scrambler

void BM_PackCRC(benchmark::State& state) {
  const TBytes& in = Mixed();
  for (auto _ : state) benchmark::DoNotOptimize(kel::PackCRC(in));
  SetBytes(state, in.size());
}
BENCHMARK(BM_PackCRC)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScrambleBlock(benchmark::State& state) {
  // A copy of the input, because ScrambleBlock changes the buffer in place; each iteration works
  // on the output of the one before.
  TBytes buf = Mixed();
  // Argument 0 scrambles and 1 restores; ArgNames labels the runs restore:0 and restore:1.
  const auto direction = state.range(0) == 0 ? kel::TScrambleDirection::sdScramble : kel::TScrambleDirection::sdRestore;
  for (auto _ : state) {
    kel::ScrambleBlock(buf, direction, 0x12345678);
    benchmark::ClobberMemory();
  }
  SetBytes(state, buf.size());
}
BENCHMARK(BM_ScrambleBlock)->Arg(0)->Arg(1)->ArgNames({"restore"})->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------- unpacking

void BM_BpeUnpack(benchmark::State& state) {
  const TBytes& packed = BpePacked();
  for (auto _ : state) {
    auto out = kel::BpeUnpackBytes(packed, kel::TBpeHeader::bhRequireMagic);
    // Each result is a new buffer freed at the end of the iteration; a missing result or one of
    // the wrong length marks the run as failed.
    if (!out || out->size() != DataSize) state.SkipWithError("unpack failed");
    benchmark::DoNotOptimize(out);
  }
  SetBytes(state, DataSize);
  state.counters["ratio"] = double(packed.size()) / double(DataSize);
}
BENCHMARK(BM_BpeUnpack)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same into one output buffer: the decoding alone, without the cost of
// fresh pages for a new 64 MB result.
void BM_BpeUnpackInto(benchmark::State& state) {
  const TBytes& packed = BpePacked();
  // Declared outside the loop so every call writes into the same vector rather than a new one.
  TBytes out;
  for (auto _ : state) {
    if (!kel::BpeUnpackInto(packed, kel::TBpeHeader::bhRequireMagic, out)) state.SkipWithError("unpack failed");
    benchmark::DoNotOptimize(out.data());
  }
  SetBytes(state, DataSize);
}
BENCHMARK(BM_BpeUnpackInto)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RunLengthUnpack(benchmark::State& state) {
  const TBytes& packed = RunLengthPacked();
  for (auto _ : state) {
    auto out = kel::RunLengthUnpackBytes(packed);
    if (!out || out->size() != DataSize) state.SkipWithError("unpack failed");
    benchmark::DoNotOptimize(out);
  }
  SetBytes(state, DataSize);
  state.counters["ratio"] = double(packed.size()) / double(DataSize);
}
BENCHMARK(BM_RunLengthUnpack)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RunLengthUnpackInto(benchmark::State& state) {
  const TBytes& packed = RunLengthPacked();
  TBytes out;
  for (auto _ : state) {
    if (!kel::RunLengthUnpackInto(packed, out)) state.SkipWithError("unpack failed");
    benchmark::DoNotOptimize(out.data());
  }
  SetBytes(state, DataSize);
}
BENCHMARK(BM_RunLengthUnpackInto)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------- packing (4 MB)

void BM_BpePack(benchmark::State& state) {
  // A view of the first 4,194,304 bytes of the shared input, not a copy; SetBytes reports this
  // size, not 64 MB.
  const std::span<const uint8_t> in(Mixed().data(), 4u << 20);
  for (auto _ : state) benchmark::DoNotOptimize(kel::BpePackBytes(in));
  SetBytes(state, in.size());
}
BENCHMARK(BM_BpePack)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RunLengthPack(benchmark::State& state) {
  const std::span<const uint8_t> in(Mixed().data(), 4u << 20);
  for (auto _ : state) benchmark::DoNotOptimize(kel::RunLengthPackBytes(in));
  SetBytes(state, in.size());
}
BENCHMARK(BM_RunLengthPack)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
