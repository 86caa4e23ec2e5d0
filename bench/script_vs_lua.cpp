// The script interpreter against Lua 5.4 on the same work.
//
// Five workloads, each written once as a game script and once as a Lua
// chunk: an integer loop with arithmetic, string building with length and
// search, a two-dimensional array filled and read, a subroutine called with
// two parameters, and a switch over eight values.  The Lua side keeps every
// variable global (loop counters included, with while loops), the way a
// script author's variables live in the interpreter's global store.  Both
// sides leave a checksum in the global "chk"; the two must agree modulo 2^32
// (script integers wrap at 32 bits), or the benchmark reports an error.
//
// Every iteration gets a fresh interpreter (or Lua state) whose creation,
// script loading (or chunk compilation) and teardown are not timed; the timed
// part is running the script to its end of file in one frame (the per-frame
// statement budget is raised so the frame never stops early), or calling the
// compiled chunk.
//
// Figures:
//   items_per_second   statements the interpreter ran per second; the Lua
//                      benchmark counts the same statements (the work of the
//                      script run), so the two rates compare directly
//   statements         statements per run
//   kel_ms, lua_ms     mean time of one run of each side (the script
//                      benchmark runs Lua once, untimed, after every script
//                      run, so both see the same machine load)
//   kel_per_lua        kel_ms / lua_ms
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <lua.hpp>

#include "script/ScriptRunner.h"

namespace {

using namespace kel;
using Clock = std::chrono::steady_clock;

struct TWorkload {
  const char* Name;
  std::string Kel;  // a script starting at "@@top"
  std::string Lua;  // a chunk leaving the checksum in the global chk
};

// a. s = s * 31 + i wrapping at 32 bits, and a sum of quotients and
// remainders of non-negative operands (so truncation and flooring agree).
TWorkload IntegerLoop(int n) {
  const std::string ns = std::to_string(n);
  return {"int_loop",
          "@@top\n"
          "\\gvar,int,i,s,t,chk\n"
          "\\for,i=0,i<" + ns + ",i++\n"
          "\\cal,s=s*31+i\n"
          "\\cal,t=(t+(i%7)*(i/3))&65535\n"
          "\\end\n"
          "\\cal,chk=s^t\n",
          "i = 0 s = 0 t = 0\n"
          "while i < " + ns + " do\n"
          "  s = (s * 31 + i) & 0xFFFFFFFF\n"
          "  t = (t + (i % 7) * (i // 3)) & 65535\n"
          "  i = i + 1\n"
          "end\n"
          "chk = s ~ t\n"};
}

// b. Appends "abc" n times; every 100th time appends a numbered marker, then
// adds the length and the position of that marker (searched from the start).
TWorkload StringBuild(int n) {
  const std::string ns = std::to_string(n);
  return {"string",
          "@@top\n"
          "\\gvar,int,i,total,chk\n"
          "\\gvar,str,s\n"
          "\\for,i=0,i<" + ns + ",i++\n"
          "\\cal,s=s+\"abc\"\n"
          "\\if,i%100==99\n"
          "\\cal,s=s+\"#\"+i\n"
          "\\len,s\n"
          "\\cal,total=total+ResultInt[0]\n"
          "\\pos,\"#\"+i,s\n"
          "\\cal,total=total+ResultInt[0]\n"
          "\\end\n"
          "\\end\n"
          "\\len,s\n"
          "\\cal,chk=total+ResultInt[0]\n",
          "i = 0 total = 0 s = \"\"\n"
          "while i < " + ns + " do\n"
          "  s = s .. \"abc\"\n"
          "  if i % 100 == 99 then\n"
          "    s = s .. \"#\" .. i\n"
          "    total = total + #s\n"
          "    total = total + string.find(s, \"#\" .. i, 1, true)\n"
          "  end\n"
          "  i = i + 1\n"
          "end\n"
          "chk = total + #s\n"};
}

// c. rounds times: fill a 100 x 100 array with i * j + k, then sum it.
TWorkload Array2D(int rounds) {
  const std::string rs = std::to_string(rounds);
  return {"array2d",
          "@@top\n"
          "\\gvar,int,a[100,100]\n"
          "\\gvar,int,i,j,k,sum,chk\n"
          "\\for,k=0,k<" + rs + ",k++\n"
          "\\for,i=0,i<100,i++\n"
          "\\for,j=0,j<100,j++\n"
          "\\cal,a[i,j]=i*j+k\n"
          "\\end\n"
          "\\end\n"
          "\\for,i=0,i<100,i++\n"
          "\\for,j=0,j<100,j++\n"
          "\\cal,sum=sum+a[i,j]\n"
          "\\end\n"
          "\\end\n"
          "\\end\n"
          "\\cal,chk=sum\n",
          "a = {}\n"
          "i = 0 while i < 100 do a[i] = {} i = i + 1 end\n"
          "sum = 0 k = 0\n"
          "while k < " + rs + " do\n"
          "  i = 0\n"
          "  while i < 100 do\n"
          "    j = 0\n"
          "    while j < 100 do a[i][j] = i * j + k j = j + 1 end\n"
          "    i = i + 1\n"
          "  end\n"
          "  i = 0\n"
          "  while i < 100 do\n"
          "    j = 0\n"
          "    while j < 100 do sum = sum + a[i][j] j = j + 1 end\n"
          "    i = i + 1\n"
          "  end\n"
          "  k = k + 1\n"
          "end\n"
          "chk = sum\n"};
}

// d. n calls of a subroutine with two parameters that returns one integer
// through a result variable (in Lua: a global).
TWorkload SubCall(int n) {
  const std::string ns = std::to_string(n);
  return {"sub_call",
          "@@top\n"
          "\\gvar,int,i,s,chk\n"
          "\\for,i=0,i<" + ns + ",i++\n"
          "\\sub,@@mix,self,i,s\n"
          "\\cal,s=ResultSubInt[0]\n"
          "\\end\n"
          "\\cal,chk=s\n"
          "\\go,@@done\n"
          "@@mix\n"
          "\\cal,ResultSubInt[0]=(ParamInt[0]+ParamInt[1]*3)&65535\n"
          "\\ret\n"
          "@@done\n",
          "function mix(a, b) ResultSubInt = (a + b * 3) & 65535 end\n"
          "i = 0 s = 0\n"
          "while i < " + ns + " do\n"
          "  mix(i, s)\n"
          "  s = ResultSubInt\n"
          "  i = i + 1\n"
          "end\n"
          "chk = s\n"};
}

// e. A switch over i % 8 with six cases and a default.
TWorkload CaseChain(int n) {
  const std::string ns = std::to_string(n);
  std::string kel = "@@top\n\\gvar,int,i,s,chk\n\\for,i=0,i<" + ns + ",i++\n\\case,i%8\n";
  std::string lua = "i = 0 s = 0\nwhile i < " + ns + " do\n  x = i % 8\n";
  const int adds[] = {1, 3, 5, 7, 11, 13};
  for (int c = 0; c < 6; ++c) {
    kel += "\\of," + std::to_string(c) + "\n\\cal,s=s+" + std::to_string(adds[c]) + "\n";
    lua += std::string(c == 0 ? "  if" : "  elseif") + " x == " + std::to_string(c) + " then s = s + " +
           std::to_string(adds[c]) + "\n";
  }
  kel += "\\else\n\\cal,s=s+i%5\n\\end\n\\end\n\\cal,chk=s\n";
  lua += "  else s = s + i % 5\n  end\n  i = i + 1\nend\nchk = s\n";
  return {"case", kel, lua};
}

// Sizes chosen so one script run takes roughly 50 to 500 ms.
const std::vector<TWorkload>& Workloads() {
  static const std::vector<TWorkload> w = {IntegerLoop(150000), StringBuild(8000), Array2D(10), SubCall(40000),
                                           CaseChain(60000)};
  return w;
}

// ---------------------------------------------------------------- script side

struct TKelResult {
  uint32_t Chk = 0;
  int64_t Statements = 0;
  int32_t Frames = 0;
  std::string Error;  // empty when the script ran to its end cleanly
};

// A fresh interpreter with the script loaded and at "@@top".
std::unique_ptr<test::TScriptRunner> MakeKel(const std::string& script) {
  auto run = std::make_unique<test::TScriptRunner>();
  run->Make();
  run->S->GameData.RunPerFrame = 1 << 30;
  run->Start(script);
  return run;
}

// Runs frames until the end of the file (or an error).
void DriveKel(test::TScriptRunner& run, TKelResult& r) {
  constexpr int32_t kMaxFrames = 1000;
  while (!run.S->IsEOF() && !run.Errors.Flag && r.Frames < kMaxFrames) {
    run.Frame();
    r.Statements += run.S->LastStatementCount();
    ++r.Frames;
  }
}

void FinishKel(test::TScriptRunner& run, TKelResult& r) {
  if (run.Errors.Flag) {
    r.Error = "script error: " + run.Errors.Text();
  } else if (!run.S->IsEOF()) {
    r.Error = "script did not reach its end";
  } else {
    r.Chk = uint32_t(run.Int(u"chk"));
  }
}

// ---------------------------------------------------------------- Lua side

struct TLuaState {
  lua_State* L = luaL_newstate();
  TLuaState() { luaL_openlibs(L); }
  ~TLuaState() { lua_close(L); }
  TLuaState(const TLuaState&) = delete;
  TLuaState& operator=(const TLuaState&) = delete;
};

// Compiles the chunk onto the stack; an error text on failure.
std::optional<std::string> LoadLua(lua_State* L, const std::string& chunk) {
  if (luaL_loadbufferx(L, chunk.data(), chunk.size(), "=workload", "t") != LUA_OK)
    return std::string("lua load: ") + lua_tostring(L, -1);
  return std::nullopt;
}

// Calls the chunk on the stack.
std::optional<std::string> CallLua(lua_State* L) {
  if (lua_pcall(L, 0, 0, 0) != LUA_OK) return std::string("lua run: ") + lua_tostring(L, -1);
  return std::nullopt;
}

uint32_t LuaChk(lua_State* L) {
  lua_getglobal(L, "chk");
  const auto v = lua_tointeger(L, -1);
  lua_pop(L, 1);
  return uint32_t(uint64_t(v));
}

// One untimed Lua run: its checksum, or an error text.
std::optional<std::string> LuaOnce(const std::string& chunk, uint32_t& chk, double* seconds) {
  TLuaState s;
  if (auto e = LoadLua(s.L, chunk)) return e;
  const auto t0 = Clock::now();
  if (auto e = CallLua(s.L)) return e;
  if (seconds) *seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  chk = LuaChk(s.L);
  return std::nullopt;
}

// ---------------------------------------------------------------- verification

// Runs both sides once and compares their checksums; the statements of one
// script run, or an error text.
struct TCheck {
  int64_t Statements = 0;
  std::string Error;
};

const TCheck& Verify(size_t index) {
  static std::vector<std::optional<TCheck>> done(Workloads().size());
  if (done[index]) return *done[index];
  const TWorkload& w = Workloads()[index];
  TCheck c;
  TKelResult kel;
  auto run = MakeKel(w.Kel);
  DriveKel(*run, kel);
  FinishKel(*run, kel);
  uint32_t luaChk = 0;
  if (!kel.Error.empty()) {
    c.Error = kel.Error;
  } else if (auto e = LuaOnce(w.Lua, luaChk, nullptr)) {
    c.Error = *e;
  } else if (kel.Chk != luaChk) {
    c.Error = "checksums differ: script " + std::to_string(kel.Chk) + ", lua " + std::to_string(luaChk);
  }
  c.Statements = kel.Statements;
  done[index] = c;
  return *done[index];
}

// ---------------------------------------------------------------- benchmarks

void BM_Kel(benchmark::State& state, size_t index) {
  const TCheck& check = Verify(index);
  if (!check.Error.empty()) {
    state.SkipWithError(check.Error.c_str());
    return;
  }
  const TWorkload& w = Workloads()[index];
  int64_t statements = 0, runs = 0;
  double kelSeconds = 0, luaSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto run = MakeKel(w.Kel);
    TKelResult r;
    state.ResumeTiming();
    const auto t0 = Clock::now();
    DriveKel(*run, r);
    kelSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
    state.PauseTiming();
    FinishKel(*run, r);
    run.reset();
    statements += r.Statements;
    ++runs;
    // One Lua run next to every script run, so both see the same machine
    // load.
    uint32_t chk = 0;
    double t = 0;
    std::optional<std::string> luaError = LuaOnce(w.Lua, chk, &t);
    luaSeconds += t;
    if (!r.Error.empty() || luaError) {
      state.SkipWithError((!r.Error.empty() ? r.Error : *luaError).c_str());
      state.ResumeTiming();
      break;
    }
    state.ResumeTiming();
  }
  if (runs == 0) return;
  state.SetItemsProcessed(statements);
  const double kelMs = kelSeconds * 1e3 / double(runs), luaMs = luaSeconds * 1e3 / double(runs);
  state.counters["statements"] = double(statements / runs);
  state.counters["kel_ms"] = kelMs;
  state.counters["lua_ms"] = luaMs;
  state.counters["kel_per_lua"] = luaMs > 0 ? kelMs / luaMs : 0;
}

void BM_Lua(benchmark::State& state, size_t index) {
  const TCheck& check = Verify(index);
  if (!check.Error.empty()) {
    state.SkipWithError(check.Error.c_str());
    return;
  }
  const TWorkload& w = Workloads()[index];
  for (auto _ : state) {
    state.PauseTiming();
    auto s = std::make_unique<TLuaState>();
    if (auto e = LoadLua(s->L, w.Lua)) {
      state.SkipWithError(e->c_str());
      state.ResumeTiming();
      break;
    }
    state.ResumeTiming();
    if (auto e = CallLua(s->L)) {
      state.SkipWithError(e->c_str());
      break;
    }
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
  }
  // Work counted in the script's statements, so the rates compare.
  state.SetItemsProcessed(check.Statements * int64_t(state.iterations()));
  state.counters["statements"] = double(check.Statements);
}

const bool kRegistered = [] {
  for (size_t i = 0; i < Workloads().size(); ++i) {
    const std::string name = Workloads()[i].Name;
    benchmark::RegisterBenchmark(("kel/" + name).c_str(), BM_Kel, i)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("lua/" + name).c_str(), BM_Lua, i)->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
