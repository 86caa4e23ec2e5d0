// Layered animations: the per-frame cost of playback (advance the clocks,
// evaluate every layer through the key stack, as drawing does) and the cost
// of loading a large ".b" file.
//
// Targets: 64 layers per frame in well under 50 us with no heap allocation
// in steady state; a file of 255 layers x 255 keys loads in under 50 ms.
//
// Heap allocations are counted by replacing the global operator new and
// delete of this program; the frame benchmark reports them per frame
// (allocs_per_frame), measured only inside its timed loop after a warm-up.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "archive/BinaryStream.h"
#include "archive/TextUtil.h"
#include "graphics/ARGB8888.h"
#include "graphics/ARGB8888CellDraw.h"
#include "media/CelMotion.h"
#include "media/CelMotionDraw.h"
#include "media/CelMotionPlay.h"
#include "media/KeyStack.h"

// ---------------------------------------------------------------- allocation counting

namespace {

std::atomic<uint64_t> gAllocations{0};

void* CountedAlloc(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}

void* CountedAlignedAlloc(std::size_t size, std::align_val_t align) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  const std::size_t a = static_cast<std::size_t>(align);
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t rounded = ((size == 0 ? 1 : size) + a - 1) / a * a;
  return std::aligned_alloc(a, rounded);
}

// Out of line, so that the compiler does not pair an inlined malloc in
// operator new with this free and warn about a mismatch.
[[gnu::noinline]] void CountedFree(void* p) noexcept { std::free(p); }

uint64_t Allocations() { return gAllocations.load(std::memory_order_relaxed); }

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = CountedAlloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = CountedAlloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void* operator new(std::size_t size, std::align_val_t align) {
  if (void* p = CountedAlignedAlloc(size, align)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) {
  if (void* p = CountedAlignedAlloc(size, align)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return CountedAlignedAlloc(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return CountedAlignedAlloc(size, align);
}
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { CountedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { CountedFree(p); }
void operator delete(void* p, std::align_val_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::align_val_t) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { CountedFree(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { CountedFree(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { CountedFree(p); }

namespace {

using namespace kel;

// A small deterministic generator, so every run measures the same data.
struct TRng {
  uint32_t s;
  uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
  int32_t Range(int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(Next() % uint32_t(hi - lo + 1)); }
};

// Every curve except ABSStep and ABSBezier2Anc (which hold the value).
constexpr TCMOTShiftMode CurveModes[] = {
    ABSLinear, ABSSpline, ABSSpeed,   ABSInvSpeed,   ABSHermite, ABSRandom, ABSCurve,
    ABSInvCurve, ABSBezierAuto, ABSBezier1Anc, ABSSquare, ABSTriangle, ABSWave, ABSElastic,
    ABSInvElastic, ABSBack, ABSInvBack, ABSBounce, ABSInvBounce};
constexpr int32_t CurveModeCount = static_cast<int32_t>(std::size(CurveModes));

// Masks with every value of a group eased.
constexpr int32_t AllSrcBits = 0x1E;    // bits 1..4
constexpr int32_t AllDestBits = 0x3E;   // bits 1..5
constexpr int32_t AllColorBits = 0x1E;  // bits 1..4

// li picks the curves of the key's groups; with linearOnly every group eases
// in a straight line (the floor of evaluation, without the curve maths).
TCMOTKey20 MakeKey(TRng& rng, int32_t time, TCMOTBlendMethod12 method, int32_t li, bool linearOnly = false) {
  TCMOTKey20 k;
  k.Time = time;
  k.BlendMethod = method;
  k.BlendMode = abAlpha;
  k.TextureFilter1 = atLinear;
  k.ImageNoShiftMode = ABSStep;
  k.ImageNo1 = 0;
  k.ImageNo2 = method == am2BlendStrRot ? 1 : -1;
  k.SeekShiftMode = ABSLinear;
  k.SeekTime1 = rng.Range(0, 2000);
  k.SrcShiftMode = linearOnly ? ABSLinear : CurveModes[li % CurveModeCount];
  k.SrcShiftOption1 = 50 + 50 * (li % 3);
  k.SrcShiftMask = AllSrcBits;
  k.sx1 = rng.Range(0, 64);
  k.sy1 = rng.Range(0, 64);
  k.sx2 = rng.Range(32, 128);
  k.sy2 = rng.Range(32, 128);
  k.sx3 = rng.Range(0, 32);
  k.sy3 = rng.Range(0, 32);
  k.sx4 = rng.Range(16, 64);
  k.sy4 = rng.Range(16, 64);
  k.DestAlignWidth = 50;
  k.DestAlignHeight = 50;
  k.DestShiftMode = linearOnly ? ABSLinear : CurveModes[(li + 5) % CurveModeCount];
  k.DestShiftOption1 = 100;
  k.DestShiftMask = AllDestBits;
  k.dx1 = rng.Range(-320, 320);
  k.dy1 = rng.Range(-240, 240);
  k.dz1 = rng.Range(-50, 50);
  k.dx2 = rng.Range(50, 150);
  k.dy2 = rng.Range(50, 150);
  k.dz2 = 100;
  k.drX = rng.Range(-30, 30);
  k.drY = rng.Range(-30, 30);
  k.drZ = rng.Range(-360, 360);
  k.pri1 = rng.Range(0, 10);
  k.ZPers = rng.Range(90, 110);
  k.RotateCalc = li % 6;
  k.ColorShiftMode = linearOnly ? ABSLinear : CurveModes[(li + 11) % CurveModeCount];
  k.ColorShiftOption1 = 100;
  k.ColorShiftMask = AllColorBits;
  k.AddColor = static_cast<int32_t>(rng.Next() & 0x003F3F3Fu);
  k.MulColor = static_cast<int32_t>(0xFF000000u | (rng.Next() & 0x00FFFFFFu) | 0x00808080u);
  k.Alpha = rng.Range(128, 255);
  k.Alpha2 = rng.Range(0, 255);
  return k;
}

// ---------------------------------------------------------------- per frame

constexpr int32_t FrameLayers = 64;
constexpr int32_t FrameKeys = 6;
constexpr double FrameMs = 16.67;
constexpr int WarmUpFrames = 240;  // 4 s: every layer passes its loop at least once

// The type of layer li: blocks of 8 layers; blocks 0..5 are groups opened by
// their first layer (atAdd and atComposite in turn) and closed by their
// last, blocks 2 and 3 hold a nested group as well; blocks 6 and 7 are
// plain layers.
TCMOTLayerType FrameLayerType(int32_t li) {
  const int32_t block = li / 8, pos = li % 8;
  if (block >= 6) return atNormal;
  if (pos == 0) return block % 2 == 0 ? atAdd : atComposite;
  if (pos == 7) return atRelease;
  if ((block == 2 || block == 3) && pos == 3) return block == 2 ? atComposite : atAdd;
  if ((block == 2 || block == 3) && pos == 5) return atRelease;
  return atNormal;
}

// One motion of FrameLayers layers, each with FrameKeys keys at uneven
// times; the last key of every layer jumps back to its first, so the motion
// plays forever and values keep moving between keys.
void BuildFrameAnimation(TCelMotion& anim, bool linearOnly) {
  anim.Init();
  anim.Data->SizeWidth = 640;
  anim.Data->SizeHeight = 480;
  TRng rng{0x2545F491u};
  constexpr TCMOTBlendMethod12 Methods[] = {amStrRotBlend, amBlend, amStrRotBlend, amRect, am2BlendStrRot,
                                            amStrBlend};
  TCMOTMotion10 motion;
  motion.Name = u"frame";
  for (int32_t li = 0; li < FrameLayers; ++li) {
    TCMOTLayer10 layer;
    layer.FName = u"layer" + IntToU16(li);
    layer.LayerType = FrameLayerType(li);
    layer.FLoadVersion = layer.FCurrentVersion;  // as read from a current file
    layer.RandomInt = static_cast<int32_t>(rng.Next());
    const TCMOTBlendMethod12 method = layer.LayerType == atNormal ? Methods[li % std::size(Methods)] : amStrRotBlend;
    int32_t t = 0;
    for (int32_t ki = 0; ki < FrameKeys; ++ki) {
      layer.Key.push_back(MakeKey(rng, t, method, li + ki, linearOnly));
      t += rng.Range(150, 450);
    }
    TCMOTKey20& last = layer.Key.back();
    last.Action = ABFGoto;
    last.ActionParam = {0, 0, 0, 0};
    motion.Layer.push_back(std::move(layer));
  }
  anim.Data->Motion.push_back(std::move(motion));
}

// One frame: advance, then evaluate every layer through a fresh stack.
// Returns the layers that produced a state to draw.
int32_t RunFrame(TCelMotionPlay& play, TKeyStack& stack, TCMOTOutputKey& out) {
  play.TimeMove(FrameMs);
  stack.Init();
  int32_t drawn = 0;
  for (int32_t li = 0; li < FrameLayers; ++li) {
    if (KeyStackEvaluate(play, li, stack, out)) {
      benchmark::DoNotOptimize(out);
      ++drawn;
    }
  }
  return drawn;
}

void BM_CelMotionFrame64(benchmark::State& state) {
  TCelMotion anim;
  BuildFrameAnimation(anim, state.range(0) != 0);
  TCelMotionPlay play(anim);
  TKeyStack stack;
  TCMOTOutputKey out;

  for (int i = 0; i < WarmUpFrames; ++i) RunFrame(play, stack, out);

  // The data must really interpolate: most layers stand between two keys.
  int32_t between = 0;
  for (int32_t li = 0; li < FrameLayers; ++li) {
    TCMOTOutputKey o;
    if (play.KeyGetBlend(li, o) && o.dtFloat > 0.0f && o.dtFloat < 1.0f) ++between;
  }
  if (between < FrameLayers / 2) {
    state.SkipWithError("the frame animation does not interpolate");
    return;
  }

  int64_t drawn = 0;
  const uint64_t before = Allocations();
  for (auto _ : state) {
    drawn += RunFrame(play, stack, out);
    benchmark::ClobberMemory();
  }
  const uint64_t allocs = Allocations() - before;

  const double frames = static_cast<double>(state.iterations());
  state.counters["allocs_per_frame"] = benchmark::Counter(static_cast<double>(allocs) / frames);
  state.counters["drawn_layers"] = benchmark::Counter(static_cast<double>(drawn) / frames);
  state.counters["layers_between_keys"] = benchmark::Counter(between);
  state.SetItemsProcessed(state.iterations() * FrameLayers);
}
// linear:0 is the animation of mixed curves the target is set for;
// linear:1 the same layers with straight-line easing only, for comparison.
BENCHMARK(BM_CelMotionFrame64)->ArgName("linear")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same frame drawn: evaluation plus the requests every layer records
// into the frame composer (the composer's log is emptied each frame, as a
// frame does; composing the picture is measured by the graphics benchmarks).
void BM_CelMotionDrawFrame64(benchmark::State& state) {
  TCelMotion anim;
  BuildFrameAnimation(anim, false);
  for (uint32_t color : {0xFFC08040u, 0x80406080u}) {
    auto& slot = anim.Image.Data.emplace_back(std::make_unique<TCMOTImageData10>());
    slot->FARGB8888Data = std::make_unique<TARGB8888>();
    slot->FARGB8888Data->SetSize(128, 128, color);
  }
  TCelMotionPlay play(anim);
  TARGB8888CellDraw cell;
  cell.SetSize(640, 480);
  TCelMotionDrawParams p;
  p.Matrix[12] = 320, p.Matrix[13] = 240;
  for (int i = 0; i < WarmUpFrames; ++i) {
    play.TimeMove(FrameMs);
    cell.LogInit();
    CelMotionRun(&cell, play, p);
  }
  int64_t requests = 0;
  const uint64_t before = Allocations();
  for (auto _ : state) {
    play.TimeMove(FrameMs);
    cell.LogInit();
    CelMotionRun(&cell, play, p);
    requests += cell.Log().Count();
    benchmark::ClobberMemory();
  }
  const uint64_t allocs = Allocations() - before;
  const double frames = static_cast<double>(state.iterations());
  state.counters["allocs_per_frame"] = benchmark::Counter(static_cast<double>(allocs) / frames);
  state.counters["requests"] = benchmark::Counter(static_cast<double>(requests) / frames);
  state.SetItemsProcessed(state.iterations() * FrameLayers);
}
BENCHMARK(BM_CelMotionDrawFrame64)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------- loading

constexpr int32_t LoadLayers = 255;
constexpr int32_t LoadKeys = 255;
constexpr int32_t LoadImages = 4;

// One motion of 255 layers x 255 keys and a few small pictures, saved once.
const TBytes& LargeFile() {
  static const TBytes bytes = [] {
    TCelMotion anim(true);
    anim.Data->name = u"large";
    anim.Data->SizeWidth = 640;
    anim.Data->SizeHeight = 480;
    TRng rng{0x9E3779B9u};
    TCMOTMotion10 motion;
    motion.Name = u"all";
    motion.TotalTime = LoadKeys * 33;
    for (int32_t li = 0; li < LoadLayers; ++li) {
      TCMOTLayer10 layer;
      layer.FName = u"layer" + IntToU16(li);
      layer.LayerType = li % 16 == 0 ? atAdd : li % 16 == 15 ? atRelease : atNormal;
      for (int32_t ki = 0; ki < LoadKeys; ++ki) {
        TCMOTKey20 k = MakeKey(rng, ki * 33, ki % 7 == 6 ? amStrBlend : amStrRotBlend, li + ki);
        k.ImageNo1 = (li + ki) % LoadImages;
        layer.Key.push_back(k);
      }
      motion.Layer.push_back(std::move(layer));
    }
    anim.Data->Motion.push_back(std::move(motion));

    for (int32_t i = 0; i < LoadImages; ++i) {
      TARGB8888 picture;
      std::string error;
      TMemoryStream png;
      if (!picture.SetSize(32, 32, 0xFF336699u + static_cast<uint32_t>(i)) ||
          !picture.SavePngToStream(png, 6, false, error))
        return TBytes{};
      auto slot = std::make_unique<TCMOTImageData10>();
      slot->FEditMode = true;
      const std::u16string name = u"image" + IntToU16(i);
      if (!slot->SetFileData(png.Data(), smPng, name, 0, error)) return TBytes{};
      slot->SetName(name);
      anim.Image.Data.push_back(std::move(slot));
    }
    TMemoryStream ss;
    if (!anim.Save(ss)) return TBytes{};
    return ss.Data();
  }();
  return bytes;
}

// Checks a loaded animation has the whole tree.
bool LoadedWhole(const TCelMotion& anim) {
  return anim.Data && anim.Data->FMotionCount() == 1 && anim.Data->Motion[0].FLayerCount() == LoadLayers &&
         anim.Data->Motion[0].Layer.back().KeyCount() == LoadKeys && anim.Image.Count() == LoadImages;
}

// Loads the file once per iteration into a fresh animation; freeing the
// previous animation is not timed.  makeId gives the file ID of iteration n.
template <class MakeId>
void MeasureLoad(benchmark::State& state, bool editMode, MakeId makeId) {
  const TBytes& file = LargeFile();
  if (file.empty()) {
    state.SkipWithError("building the file failed");
    return;
  }
  std::unique_ptr<TCelMotion> anim;
  int64_t n = 0;
  uint64_t allocs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    anim.reset();
    anim = std::make_unique<TCelMotion>(editMode);
    const std::u16string id = makeId(n++);
    std::string error;
    error.reserve(256);
    state.ResumeTiming();
    const uint64_t before = Allocations();
    const bool ok = anim->LoadFromBytes(file, id, 0, error);
    allocs += Allocations() - before;
    if (!ok) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  if (anim && !LoadedWhole(*anim)) state.SkipWithError("the loaded tree is incomplete");
  state.counters["file_bytes"] = benchmark::Counter(static_cast<double>(file.size()));
  state.counters["allocs_per_load"] =
      benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(std::max<int64_t>(1, state.iterations())));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.size()));
}

// Edit mode never uses the shared tree cache: every load parses the whole
// motion tree.  This is the parse cost proper.
void BM_CelMotionLoad255x255Edit(benchmark::State& state) {
  MeasureLoad(state, true, [](int64_t) { return std::u16string(u"large.b"); });
}
BENCHMARK(BM_CelMotionLoad255x255Edit)->Unit(benchmark::kMillisecond);

// Playing mode with a new file ID every time: the cache never holds the
// tree, so each load parses it, plus what playing mode adds (the SHA-256 of
// the packed data for the cache key and entering the tree in the cache).
void BM_CelMotionLoad255x255FreshId(benchmark::State& state) {
  MeasureLoad(state, false, [](int64_t n) { return u"large" + IntToU16(n) + u".b"; });
}
BENCHMARK(BM_CelMotionLoad255x255FreshId)->Unit(benchmark::kMillisecond);

// Playing mode with the same file ID: after the first load the tree comes
// from the cache (for comparison: what a second image object showing the
// same file pays).
void BM_CelMotionLoad255x255Cached(benchmark::State& state) {
  TCelMotion keeper;  // holds the cache entry so it stays between loads
  std::string error;
  if (!keeper.LoadFromBytes(LargeFile(), u"large_cached.b", 0, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  MeasureLoad(state, false, [](int64_t) { return std::u16string(u"large_cached.b"); });
}
BENCHMARK(BM_CelMotionLoad255x255Cached)->Unit(benchmark::kMillisecond);

}  // namespace
