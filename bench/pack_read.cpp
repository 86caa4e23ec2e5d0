// Reading a game's files through the runtime loader: a 256 MB pack of mixed
// files (4 KB to 3 MB; stored plain, scrambled, byte-pair packed, and packed
// and scrambled with the code table) is made once in $TMPDIR (else /tmp)
// and every entry of a group is read by name, as the runtime does, with
// checksums verified.  Beside it: memcpy of the same sizes, the ceiling, and
// zlib's inflate of the same files, the usual alternative to our packers.
//
// The read cache stays at limit 0 (as at start-up), so every read goes to
// the pack; BM_LoadCached reads the plain group again with the cache on.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/FileLoader.h"
#include "archive/FilePack.h"
#include "archive/TextUtil.h"
#include "platform/GamePath.h"

namespace {

using namespace kel;
namespace fs = std::filesystem;

struct TGroup {
  const char* Name;
  size_t Bytes;
  int32_t Compress, Code;
  bool Text;  // text-like (packs well) or random bytes
};

constexpr TGroup Groups[] = {
    {"plain", 96u << 20, 0, 0, false},
    {"code1", 64u << 20, 0, 1, false},
    {"bpe", 64u << 20, 1, 0, true},
    {"bpe_code2", 32u << 20, 1, 2, true},
};
constexpr size_t FileSizes[] = {4u << 10, 32u << 10, 256u << 10, 1u << 20, 3u << 20};

struct TFile {
  std::u16string Name;
  size_t Size;
};

class TBenchGame {
 public:
  TBenchGame() {
    const char* tmp = std::getenv("TMPDIR");
    FRoot = fs::path(tmp && tmp[0] == '/' ? tmp : "/tmp") / ("kel-bench-pack-" + std::to_string(getpid()));
    fs::create_directories(FRoot / "GameData");
    TFilePack pack(Key(), FRoot / "GameData" / "data0.pack", true, true, 0, 0, false, false);
    uint64_t s = 0x9E3779B97F4A7C15ull;
    auto next = [&s] {
      s ^= s << 13;
      s ^= s >> 7;
      s ^= s << 17;
      return uint32_t(s >> 16);
    };
    static const char* const words[] = {"the ", "scene ", "message ", "\\t,\"", "@@top\r\n", "ruby ", "0123 "};
    TBytes data;
    for (size_t g = 0; g < std::size(Groups); ++g) {
      size_t done = 0;
      for (size_t i = 0; done < Groups[g].Bytes; ++i) {
        const size_t n = std::min(FileSizes[i % std::size(FileSizes)], Groups[g].Bytes - done);
        data.clear();
        while (data.size() < n) {
          if (Groups[g].Text)
            for (const char* w = words[next() % 7]; *w && data.size() < n; ++w) data.push_back(uint8_t(*w));
          else
            data.push_back(uint8_t(next()));
        }
        const std::u16string name = Utf8ToUtf16(std::string(Groups[g].Name) + "\\f" + std::to_string(i) + ".bin");
        if (pack.Add(name, data, Groups[g].Compress, Groups[g].Code) < 0) Die(pack.ErrorText());
        FFiles[g].push_back({name, n});
        done += n;
      }
    }
    if (!pack.Save()) Die(pack.ErrorText());
    FPackSize = pack.EndPos();
    FGame = TGamePath(FRoot);
  }
  ~TBenchGame() {
    std::error_code ec;
    fs::remove_all(FRoot, ec);
  }

  static const TBytes& Key() {
    static const TBytes key(256, 0x5A);
    return key;
  }
  const TGamePath& Game() const { return FGame; }
  const std::vector<TFile>& Files(size_t group) const { return FFiles[group]; }
  int64_t PackSize() const { return FPackSize; }

 private:
  static void Die(const std::string& why) {
    std::fprintf(stderr, "pack_read: %s\n", why.c_str());
    std::exit(1);
  }
  fs::path FRoot;
  TGamePath FGame;
  std::vector<TFile> FFiles[std::size(Groups)];
  int64_t FPackSize = 0;
};

TBenchGame& Bench() {
  static TBenchGame game;
  return game;
}

void BM_LoadFile(benchmark::State& state) {
  const auto g = size_t(state.range(0));
  TFileLoader loader;
  if (!loader.Mount(Bench().Game(), TBenchGame::Key())) {
    state.SkipWithError(loader.ErrorText().c_str());
    return;
  }
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const TFile& f : Bench().Files(g)) {
      auto data = loader.LoadFile(f.Name);
      if (!data || data->size() != f.Size) {
        state.SkipWithError("read failed");
        return;
      }
      benchmark::DoNotOptimize(data->data());
      bytes += int64_t(data->size());
    }
  }
  state.SetBytesProcessed(bytes);
  state.SetLabel(Groups[g].Name);
}

void BM_LoadCached(benchmark::State& state) {
  TFileLoader loader;
  if (!loader.Mount(Bench().Game(), TBenchGame::Key())) {
    state.SkipWithError(loader.ErrorText().c_str());
    return;
  }
  loader.SetCacheLimit(int64_t(Groups[0].Bytes) * 2);
  for (const TFile& f : Bench().Files(0)) loader.LoadFile(f.Name);
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const TFile& f : Bench().Files(0)) {
      auto data = loader.LoadFile(f.Name);
      benchmark::DoNotOptimize(data->data());
      bytes += int64_t(data->size());
    }
  }
  state.SetBytesProcessed(bytes);
  state.SetLabel("plain, cache on (entries up to 4 MiB)");
}

void BM_Memcpy(benchmark::State& state) {
  const auto g = size_t(state.range(0));
  const TBytes src(FileSizes[std::size(FileSizes) - 1], 0x42);
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const TFile& f : Bench().Files(g)) {
      // A fresh buffer per file, as every load returns one.
      TBytes dst(f.Size);
      std::memcpy(dst.data(), src.data(), f.Size);
      benchmark::DoNotOptimize(dst.data());
      bytes += int64_t(f.Size);
    }
  }
  state.SetBytesProcessed(bytes);
  state.SetLabel(Groups[g].Name);
}

void BM_ZlibInflate(benchmark::State& state) {
  const auto g = size_t(state.range(0));
  TFileLoader loader;
  if (!loader.Mount(Bench().Game(), TBenchGame::Key())) {
    state.SkipWithError(loader.ErrorText().c_str());
    return;
  }
  // The group's files deflated once (level 6), then inflated per iteration
  // into a fresh buffer each, as a load returns one.
  struct TDeflated {
    TBytes Data;
    size_t Size;
  };
  std::vector<TDeflated> deflated;
  int64_t packedBytes = 0, plainBytes = 0;
  for (const TFile& f : Bench().Files(g)) {
    auto data = loader.LoadFile(f.Name);
    if (!data) {
      state.SkipWithError("read failed");
      return;
    }
    TBytes out(compressBound(uLong(data->size())));
    uLongf outSize = uLongf(out.size());
    compress2(out.data(), &outSize, data->data(), uLong(data->size()), 6);
    out.resize(outSize);
    packedBytes += int64_t(outSize);
    plainBytes += int64_t(data->size());
    deflated.push_back({std::move(out), data->size()});
  }
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const TDeflated& d : deflated) {
      TBytes dst(d.Size);
      uLongf dstSize = uLongf(d.Size);
      if (uncompress(dst.data(), &dstSize, d.Data.data(), uLong(d.Data.size())) != Z_OK) {
        state.SkipWithError("inflate failed");
        return;
      }
      benchmark::DoNotOptimize(dst.data());
      bytes += int64_t(d.Size);
    }
  }
  state.SetBytesProcessed(bytes);
  state.SetLabel(Groups[g].Name);
  state.counters["ratio"] = double(packedBytes) / double(plainBytes);
}

void BM_Mount(benchmark::State& state) {
  for (auto _ : state) {
    TFileLoader loader;
    benchmark::DoNotOptimize(loader.Mount(Bench().Game(), TBenchGame::Key()));
  }
  state.SetLabel(std::to_string(Bench().PackSize() >> 20) + " MB pack");
}

BENCHMARK(BM_LoadFile)->DenseRange(0, std::size(Groups) - 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy)->DenseRange(0, std::size(Groups) - 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZlibInflate)->DenseRange(0, std::size(Groups) - 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadCached)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mount)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
