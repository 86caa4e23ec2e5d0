// Game saves: a memory save (the container written into a memory stream and
// kept on a memory save stack, as "mdat s" does) and a disk save with a
// 160 x 120 thumbnail, each of a 1 MiB interpreter snapshot.
//
// Targets: the memory save under 5 ms, the disk save under 50 ms.
// The snapshot mixes what a real one holds: runs of zero (empty variable
// slots), repeated records and text, and incompressible bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "archive/CodecTestData.h"
#include "graphics/ARGB8888.h"
#include "save/KelSaveData.h"
#include "save/KelStackSaveData.h"

namespace {

constexpr uint32_t kKey = 0x4B454C;
constexpr size_t kPayload = 1 << 20;

kel::TBytes Snapshot() {
  kel::TBytes d(kPayload, 0);
  const kel::TBytes noise = kel::codectest::Lcg(kPayload / 4, 99);
  for (size_t i = 0; i < kPayload; i += 4096) {
    const size_t kind = (i / 4096) % 4;
    for (size_t j = 0; j < 4096; ++j) {
      uint8_t& b = d[i + j];
      if (kind == 1) b = uint8_t("name=Alice;flag=1;"[j % 18]);
      if (kind == 2) b = uint8_t(j % 64 < 8 ? j : 0);
      if (kind == 3) b = noise[(i / 4 + j) % noise.size()];
    }
  }
  return d;
}

void Thumbnail(kel::TARGB8888& pic) {
  pic.SetSize(160, 120, 0xFF000000u);
  for (int32_t y = 0; y < 120; ++y) {
    uint32_t* row = pic.BMP()->ScanLine(y);
    for (int32_t x = 0; x < 160; ++x) {
      row[x] = 0xFF000000u | uint32_t(x * 255 / 160) << 16 | uint32_t(y * 2) << 8 | uint32_t((x ^ y) & 0xFF);
    }
  }
}

void BM_MemorySave(benchmark::State& state) {
  const kel::TBytes data = Snapshot();
  const int32_t mode = static_cast<int32_t>(state.range(0));
  kel::TKelStackSaveData stack;
  for (auto _ : state) {
    kel::TKelSaveData s(kKey);
    s.SetHedder(u"memory save");
    s.SetData(data);
    kel::TMemoryStream ms;
    if (!s.Save(&ms, mode)) state.SkipWithError("save failed");
    stack.Add(u"rollback", ms);
    benchmark::DoNotOptimize(stack.Count());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayload));
}

void BM_MemoryLoad(benchmark::State& state) {
  kel::TKelSaveData s(kKey);
  s.SetHedder(u"memory save");
  s.SetData(Snapshot());
  kel::TMemoryStream ms;
  s.Save(&ms, static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    kel::TKelSaveData back(kKey);
    if (!back.Load(ms.Data(), true, true, true)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(back.Dat->Size());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayload));
}

void BM_DiskSaveWithThumbnail(benchmark::State& state) {
  const kel::TBytes data = Snapshot();
  kel::TARGB8888 pic;
  Thumbnail(pic);
  const auto dir = std::filesystem::temp_directory_path() / ("kel-save-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "SelectSaveData.svd";
  for (auto _ : state) {
    kel::TKelSaveData s(kKey);
    s.SetHedder(u"disk save", u"chapter 3");
    s.SetData(data);
    s.SetImage(pic);
    if (!s.Save(path, static_cast<int32_t>(state.range(0)))) state.SkipWithError(s.LastError().c_str());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayload));
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_MemorySave)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryLoad)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiskSaveWithThumbnail)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
