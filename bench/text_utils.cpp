// Throughput of the text utilities: SHA-256, the string writer and the
// name=value table's lookups.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/FastStringList.h"
#include "archive/Sha256.h"
#include "archive/StringWriter.h"
#include "archive/TextUtil.h"

namespace {

void BM_Sha256(benchmark::State& state) {
  std::vector<uint8_t> data(size_t(state.range(0)));
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 131 + 7);
  for (auto _ : state) {
    kel::TSha256 sha;
    sha.Load(data.data(), data.size());
    sha.Final();
    benchmark::DoNotOptimize(sha.GetTable());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Sha256)->Arg(64)->Arg(4096)->Arg(16 << 20);

// Character-by-character building of a long text with the smallest step.
void BM_StringWriterAddChar(benchmark::State& state) {
  for (auto _ : state) {
    kel::TStringWriter w(1);
    for (int64_t i = 0; i < state.range(0); ++i) w.Add(char16_t(u'a' + (i & 15)));
    benchmark::DoNotOptimize(w.Length());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_StringWriterAddChar)->Arg(1 << 10)->Arg(1 << 20)->Arg(1 << 24);

// Lookups in tables of growing size: the time per lookup stays flat.
void BM_FastStringListSearch(benchmark::State& state) {
  kel::TFastStringList list;
  const int64_t n = state.range(0);
  for (int64_t i = 0; i < n; ++i) list.AddNoCheck(u"Name_" + kel::IntToU16(i), u"v");
  std::vector<std::u16string> probes;
  for (int64_t i = 0; i < 1024; ++i) probes.push_back(u"NAME_" + kel::IntToU16((i * 7919) % n));
  size_t k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(list.Search(probes[k++ & 1023]));
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_FastStringListSearch)->Arg(64)->Arg(4096)->Arg(262144);

}  // namespace
