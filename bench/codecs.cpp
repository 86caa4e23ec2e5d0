// Throughput of the stream codecs on 64 MB of mixed data (text-like words,
// random bytes and runs), beside memcpy and zlib's inflate.
//
// zlib is loaded at run time (libz.so.1) so that this program needs nothing
// beyond the archive library; without it the inflate benchmark is skipped.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstring>
#include <memory>

#include "archive/BytePairPack.h"
#include "archive/PackCRC.h"
#include "archive/RunLengthPack.h"
#include "archive/Scramble.h"

namespace {

using kel::TBytes;

constexpr size_t DataSize = 64u << 20;

// Blocks of 1..5 KB, each text-like words, random bytes or runs.
TBytes MakeMixed(size_t n) {
  static const char* const Words[] = {"the ",   "clock ",   "struck ", "thirteen ", "and ",  "KELBRIGHT ", "window ",
                                      "message ", "\\t,\"", "@@top ",  "save ",     "load ", "\r\n"};
  TBytes out;
  out.reserve(n);
  uint64_t s = 0x9E3779B97F4A7C15ull;
  auto next = [&s] {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<uint32_t>(s >> 16);
  };
  while (out.size() < n) {
    const uint32_t kind = next() % 3, len = 1024 + next() % 4096;
    for (uint32_t i = 0; i < len && out.size() < n;) {
      if (kind == 0) {
        for (const char* w = Words[next() % 13]; *w && out.size() < n; ++w, ++i) out.push_back(uint8_t(*w));
      } else if (kind == 1) {
        out.push_back(static_cast<uint8_t>(next()));
        ++i;
      } else {
        const auto v = static_cast<uint8_t>(next());
        for (uint32_t k = 0, r = 16 + next() % 200; k < r && out.size() < n; ++k, ++i) out.push_back(v);
      }
    }
  }
  return out;
}

const TBytes& Mixed() {
  static const TBytes data = MakeMixed(DataSize);
  return data;
}

const TBytes& BpePacked() {
  static const TBytes packed = *kel::BpePackBytes(Mixed());
  return packed;
}

const TBytes& RunLengthPacked() {
  static const TBytes packed = *kel::RunLengthPackBytes(Mixed());
  return packed;
}

void SetBytes(benchmark::State& state, size_t perIteration) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * perIteration));
}

// ---------------------------------------------------------------- baselines

void BM_Memcpy(benchmark::State& state) {
  const TBytes& in = Mixed();
  TBytes out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetBytes(state, in.size());
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

// zlib through dlopen: compressBound, compress2 and uncompress only.
struct TZlib {
  using TBound = unsigned long (*)(unsigned long);
  using TCompress2 = int (*)(unsigned char*, unsigned long*, const unsigned char*, unsigned long, int);
  using TUncompress = int (*)(unsigned char*, unsigned long*, const unsigned char*, unsigned long);
  void* Handle = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
  TBound Bound = Handle ? reinterpret_cast<TBound>(dlsym(Handle, "compressBound")) : nullptr;
  TCompress2 Compress2 = Handle ? reinterpret_cast<TCompress2>(dlsym(Handle, "compress2")) : nullptr;
  TUncompress Uncompress = Handle ? reinterpret_cast<TUncompress>(dlsym(Handle, "uncompress")) : nullptr;
  bool Ok() const { return Bound && Compress2 && Uncompress; }
};

const TZlib& Zlib() {
  static const TZlib z;
  return z;
}

void BM_ZlibInflate(benchmark::State& state) {
  const TZlib& z = Zlib();
  if (!z.Ok()) {
    state.SkipWithError("libz.so.1 not available");
    return;
  }
  const TBytes& in = Mixed();
  TBytes packed(z.Bound(in.size()));
  unsigned long packedSize = packed.size();
  z.Compress2(packed.data(), &packedSize, in.data(), in.size(), 6);
  TBytes out(in.size());
  for (auto _ : state) {
    unsigned long outSize = out.size();
    if (z.Uncompress(out.data(), &outSize, packed.data(), packedSize) != 0) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  SetBytes(state, in.size());
  state.counters["ratio"] = double(packedSize) / double(in.size());
}
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- checksum and scrambler

void BM_PackCRC(benchmark::State& state) {
  const TBytes& in = Mixed();
  for (auto _ : state) benchmark::DoNotOptimize(kel::PackCRC(in));
  SetBytes(state, in.size());
}
BENCHMARK(BM_PackCRC)->Unit(benchmark::kMillisecond);

void BM_ScrambleBlock(benchmark::State& state) {
  TBytes buf = Mixed();
  const auto direction = state.range(0) == 0 ? kel::TScrambleDirection::sdScramble : kel::TScrambleDirection::sdRestore;
  for (auto _ : state) {
    kel::ScrambleBlock(buf, direction, 0x12345678);
    benchmark::ClobberMemory();
  }
  SetBytes(state, buf.size());
}
BENCHMARK(BM_ScrambleBlock)->Arg(0)->Arg(1)->ArgNames({"restore"})->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- unpacking

void BM_BpeUnpack(benchmark::State& state) {
  const TBytes& packed = BpePacked();
  for (auto _ : state) {
    auto out = kel::BpeUnpackBytes(packed, kel::TBpeHeader::bhRequireMagic);
    if (!out || out->size() != DataSize) state.SkipWithError("unpack failed");
    benchmark::DoNotOptimize(out);
  }
  SetBytes(state, DataSize);
  state.counters["ratio"] = double(packed.size()) / double(DataSize);
}
BENCHMARK(BM_BpeUnpack)->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_RunLengthUnpack)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- packing (4 MB)

void BM_BpePack(benchmark::State& state) {
  const std::span<const uint8_t> in(Mixed().data(), 4u << 20);
  for (auto _ : state) benchmark::DoNotOptimize(kel::BpePackBytes(in));
  SetBytes(state, in.size());
}
BENCHMARK(BM_BpePack)->Unit(benchmark::kMillisecond);

void BM_RunLengthPack(benchmark::State& state) {
  const std::span<const uint8_t> in(Mixed().data(), 4u << 20);
  for (auto _ : state) benchmark::DoNotOptimize(kel::RunLengthPackBytes(in));
  SetBytes(state, in.size());
}
BENCHMARK(BM_RunLengthPack)->Unit(benchmark::kMillisecond);

}  // namespace
