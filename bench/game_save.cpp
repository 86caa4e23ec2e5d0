// The interpreter's memory save, the rollback path of "mdat s": the whole
// interpreter (call stack, reader, variables, module data; the memory save
// stack itself stays out of its own entries) written into a save container
// in memory and kept on the stack, and the same save loaded back.
//
// Target: the memory save under 5 ms.  The game holds 2,000 integers,
// 400 strings of 40 characters, ten 1,000-element arrays and a stack of
// eight earlier rollback points (they are part of every save).
#include <benchmark/benchmark.h>

#include <string>

#include "script/ScriptRunner.h"
#include "save/KelStackSaveData.h"

namespace {

// As "mdat s" takes a rollback point: the stack stays out of the entry, no
// system data first and no thumbnail.
constexpr int32_t kRollbackFlags = 1 | 4 | 8;

std::string GameScript() {
  std::string s = "@@top\r\n";
  for (int i = 0; i < 2000; ++i) {
    const std::string v = "v" + std::to_string(i);
    s += "\\gvar,int," + v + "\r\n\\cal," + v + "=" + std::to_string(i * 7919) + "\r\n";
  }
  for (int i = 0; i < 400; ++i)
    s += "\\gvar,str,s" + std::to_string(i) + "\r\n\\cal,s" + std::to_string(i) + "=\"line " + std::to_string(i) +
         " of the story so far, in words\"\r\n";
  for (int i = 0; i < 10; ++i) {
    s += "\\gvar,int,a" + std::to_string(i) + "[1000]\r\n";
    s += "\\for,v0=0,v0<1000,v0++\r\n\\cal,a" + std::to_string(i) + "[v0]=v0*" + std::to_string(i + 3) +
         "\r\n\\end\r\n";
  }
  s += "\\for\r\n\\wait,1000\r\n\\end\r\n";
  return s;
}

struct TGame {
  kel::test::TScriptRunner R;
  kel::TKelStackSaveData Stack;
  TGame() {
    R.Host.StackSave = &Stack;
    R.Host.CodeKey = 0x4B454C;
    R.Start(GameScript());
    R.Frames(2);
    for (int i = 0; i < 8; ++i) {
      kel::TMemoryStream ms;
      R.S->GameDataSave(u"", 2, &ms, kRollbackFlags);
      Stack.Add(u"point" + kel::Utf8ToUtf16(std::to_string(i)), ms);
    }
  }
};

void BM_RollbackSave(benchmark::State& state) {
  TGame g;
  for (auto _ : state) {
    kel::TMemoryStream ms;
    g.R.S->GameDataSave(u"", 2, &ms, kRollbackFlags);
    g.Stack.Add(u"rollback", ms);
    benchmark::DoNotOptimize(ms.Size());
  }
  kel::TMemoryStream ms;
  g.R.S->GameDataSave(u"", 2, &ms, kRollbackFlags);
  state.counters["bytes"] = double(ms.Size());
  if (!g.R.Errors.Lines.empty()) state.SkipWithError(kel::Utf16ToUtf8(g.R.Errors.Lines[0]).c_str());
}
BENCHMARK(BM_RollbackSave)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_RollbackLoad(benchmark::State& state) {
  TGame g;
  kel::TMemoryStream ms;
  g.R.S->GameDataSave(u"", 2, &ms, kRollbackFlags);
  for (auto _ : state) {
    ms.Seek(0);
    if (!g.R.S->GameDataLoad(u"", &ms)) state.SkipWithError("the load failed");
  }
}
BENCHMARK(BM_RollbackLoad)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
