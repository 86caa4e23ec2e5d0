/*
 * Holds the table that pairs each filter kind's name with its factory, plus the parameter parsing,
 * denormal mode guard and wet-gain helpers the filters share.
 */
#include "sound/FilterBase.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define KEL_HAVE_MXCSR 1
#endif

#include "archive/TextUtil.h"
#include "sound/Filter3BandEQ.h"
#include "sound/FilterAGC.h"
#include "sound/FilterEcho.h"
#include "sound/FilterLevel.h"
#include "sound/FilterNoise.h"
#include "sound/FilterPitchShift.h"

namespace kel {

namespace {

// Each factory returns a filter with its defaults already applied, so a filter that is never given
// parameters is ready to process.
template <class T>
std::unique_ptr<TODFilterBase> Make() {
  auto f = std::make_unique<T>();
  f->SetDefault();
  f->Apply();
  return f;
}

struct TODFilterKind {
  std::u16string_view Name;
  std::unique_ptr<TODFilterBase> (*Create)();
};

constexpr TODFilterKind kKinds[] = {
    {u"3bandeq", &Make<TODFilter3BandEQ>},     {u"noise", &Make<TODFilterWhiteNoise>},
    {u"mono", &Make<TODFilterMono>},           {u"echo", &Make<TODFilterEcho>},
    {u"reverb", &Make<TODFilterReverb>},       {u"chorus", &Make<TODFilterChorus>},
    {u"volume", &Make<TODFilterVolume>},       {u"distortion", &Make<TODFilterDistortion>},
    {u"pitchshift", &Make<TODFilterPitchShift>}, {u"timescale", &Make<TODFilterTimeScale>},
    {u"agc", &Make<TODFilterAGC>},
};

}  // namespace

std::unique_ptr<TODFilterBase> CreateODFilter(std::u16string_view name) {
  for (const auto& kind : kKinds)
    if (kind.Name == name) return kind.Create();
  return nullptr;
}

int32_t FilterParamInt(std::u16string_view value, int32_t fallback, int32_t lo, int32_t hi) {
  int32_t v = 0;
  // The fallback is clamped like any other value. With fallback 100 and range 10..400, "abc" gives
  // 100 and "5" gives 10.
  if (!TryParseIntHex(value, v)) v = fallback;
  return v < lo ? lo : v > hi ? hi : v;
}

TDenormalGuard::TDenormalGuard() {
#ifdef KEL_HAVE_MXCSR
  // The previous control word is saved so the destructor can restore it exactly.
  FSaved = _mm_getcsr();
  // FTZ (bit 15) and DAZ (bit 6).
  _mm_setcsr(FSaved | 0x8040u);
#endif
}

TDenormalGuard::~TDenormalGuard() {
#ifdef KEL_HAVE_MXCSR
  _mm_setcsr(FSaved);
#endif
}

TODFilterMix ParseFilterMix(std::u16string_view value) {
  if (value == u"stereo") return TODFilterMix::Stereo;
  if (value == u"left") return TODFilterMix::Left;
  if (value == u"right") return TODFilterMix::Right;
  return TODFilterMix::Normal;
}

TODWetGains WetGains(TODFilterMix mix, int32_t wet88) {
  switch (mix) {
    // Stereo inverts the right channel's wet gain: wet88 128 gives 128 and -128.
    case TODFilterMix::Stereo: return {wet88, -wet88};
    case TODFilterMix::Left: return {wet88, 0};
    case TODFilterMix::Right: return {0, wet88};
    case TODFilterMix::Normal: break;
  }
  // Normal, and any value outside the enum, uses the same gain on both channels.
  return {wet88, wet88};
}

}  // namespace kel
