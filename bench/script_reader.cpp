// Loading and indexing a script: a 10,000-line game script (a main file of
// 8,000 lines that includes four files of 500 lines, one of them twice
// through an include-once directive) held in memory, so the figure is the
// reader's own work: decoding, cleaning, classifying, labels.  Throughput
// counts the bytes of every file read per load.
//
// The text is typical of a visual novel: labels every 20 lines, commands
// with quoted arguments, Japanese text lines, comments.  Variants: UTF-8
// with a byte-order mark, code page 932 without one, and reading every
// statement of the loaded file with a text prefix and two replacement rules.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/TextUtil.h"
#include "platform/TextEncoding.h"
#include "script/KelReader.h"
#include "script/MemoryScriptFiles.h"

namespace {

using namespace kel;

constexpr int kMainLines = 8000;
constexpr int kIncludeLines = 500;
constexpr int kIncludes = 4;

// One file of n lines as UTF-16; labels carry the file's tag.
std::u16string MakeScript(const std::u16string& tag, int n, bool withIncludes) {
  static const char16_t* kText[] = {
      u"\u300C\u4ECA\u65E5\u306F\u3044\u3044\u5929\u6C17\u3060\u306D\u3002\u300D",
      u"\u5F7C\u5973\u306F\u5C11\u3057\u3060\u3051\u7B11\u3063\u3066\u3001\u7A93\u306E\u5916\u3092\u898B\u305F\u3002",
      u"\u9060\u304F\u3067\u96FB\u8ECA\u306E\u97F3\u304C\u805E\u3053\u3048\u308B\u3002",
  };
  std::u16string s;
  uint32_t x = 12345;
  for (int i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    const int kind = int((x >> 16) % 10);
    if (i % 20 == 0) {
      s += u"@@" + tag + u"_" + IntToU16(i / 20);
    } else if (withIncludes && i == 101) {
      s += u"@@@inc0.s";
    } else if (withIncludes && i % 2000 == 150) {
      s += u"@@@!inc" + IntToU16((i / 2000) % kIncludes) + u".s";
    } else if (kind < 4) {
      s += kText[x % 3];
    } else if (kind < 6) {
      s += u"\t\\msg,\"\u3042\u3044\u3046\",name,1 // speaker";
    } else if (kind < 7) {
      s += u"\\bg,\"bg\\room_" + IntToU16(i % 7) + u".png\",(100,200),[1,2]\\clk";
    } else if (kind < 8) {
      s += u"\\if,$flag_" + IntToU16(i % 31) + u"==1\\then";
    } else if (kind < 9) {
      s += u"/* a note that spans */ \\wait,500";
    } else {
      s += u"";
    }
    s += u"\r\n";
  }
  return s;
}

std::string Utf8File(const std::u16string& text) { return "\xEF\xBB\xBF" + Utf16ToUtf8(text); }

struct TBenchFiles {
  TMemoryScriptFiles Files;
  int64_t BytesPerLoad = 0;
};

TBenchFiles MakeFiles(bool cp932) {
  TBenchFiles f;
  auto add = [&](const std::u16string& name, const std::u16string& text, int reads) {
    std::string bytes = cp932 ? EncodeCp932(text).value_or(std::string()) : Utf8File(text);
    f.BytesPerLoad += int64_t(bytes.size()) * reads;
    f.Files.Add(name, bytes);
  };
  add(u"main.s", MakeScript(u"main", kMainLines, true), 1);
  for (int i = 0; i < kIncludes; ++i) add(u"inc" + IntToU16(i) + u".s", MakeScript(u"inc" + IntToU16(i), kIncludeLines, false), 1);
  return f;
}

void RunLoad(benchmark::State& state, bool cp932) {
  TBenchFiles f = MakeFiles(cp932);
  TKelReader reader(&f.Files);
  int errors = 0;
  reader.SetErrorEvent([&](std::string_view, const std::u16string&) { ++errors; });
  if (!reader.LoadScriptFile(u"main.s", true) || errors != 0 || reader.LineCount() != kMainLines + kIncludes * kIncludeLines - 5) {
    state.SkipWithError("the benchmark script does not load cleanly");
    return;
  }
  for (auto _ : state) {
    const bool ok = reader.LoadScriptFile(u"main.s", true);
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(state.iterations() * f.BytesPerLoad);
  state.counters["lines"] = reader.LineCount();
  state.counters["labels"] = reader.LabelCount();
}

void BM_LoadUtf8(benchmark::State& state) { RunLoad(state, false); }
void BM_LoadCp932(benchmark::State& state) { RunLoad(state, true); }

// Every statement of the loaded file, as the interpreter asks for them.
void BM_ReadAllStatements(benchmark::State& state) {
  TBenchFiles f = MakeFiles(false);
  TKelReader reader(&f.Files);
  reader.SetExceptText(u"\\t,");
  reader.SetNoWordLineText(u"\\n");
  reader.AddReplace(u"\u5929\u6C17", u"\u96E8", 0);
  reader.AddReplace(u"\u3002$", u"\u3002\\clk", 2);
  if (!reader.LoadScriptFile(u"main.s", true)) {
    state.SkipWithError("the benchmark script does not load");
    return;
  }
  int64_t units = 0;
  for (auto _ : state) {
    reader.GoPosition(u"@@main_0", 0, 0);
    while (!reader.IsEOF()) units += int64_t(reader.ReadFunction(false).size());
  }
  state.SetBytesProcessed(units * 2);
}

BENCHMARK(BM_LoadUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCp932)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAllStatements)->Unit(benchmark::kMillisecond);

}  // namespace
