/*
 * Routes AlphaBlendRow and PipelineBlendRow to one of three implementations of the same per-byte
 * arithmetic: scalar, SSE2 and AVX2. The processor's best form is detected on first use and
 * cached. gForm holds an override from SetBlendRowForm and is read on every row call. Each vector
 * form blends whole groups of four (SSE2) or eight (AVX2) pixels and hands the leftover pixels to
 * the scalar loop, so a row of any length is finished.
 */
#include "graphics/BlendRows.h"

#include <atomic>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kel {

// ---------------------------------------------------------------- choosing a form

namespace {

// The running processor is asked about AVX2 only in x86 builds made with GCC or Clang. Otherwise
// the result comes from the build flags alone: SSE2 when the compiler targets it.
TBlendRowForm BestForm() {
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
  // Sets up the data __builtin_cpu_supports reads, even if this first runs during static
  // initialisation.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return brAvx2;
#endif
#if defined(__SSE2__)
  return brSse2;
#else
  return brScalar;
#endif
}

// The processor's best, found once.
TBlendRowForm Best() {
  // A function-local static: BestForm runs once, and concurrent first callers wait for it.
  static const TBlendRowForm best = BestForm();
  return best;
}

// -1 until a form is chosen; then the form (read by every drawing worker).
std::atomic<int> gForm{-1};

}  // namespace

bool BlendRowFormSupported(TBlendRowForm form) {
  switch (form) {
    case brScalar: return true;
    // Relies on the enum order brScalar < brSse2 < brAvx2, so a processor with AVX2 also counts as
    // having SSE2.
    case brSse2: return Best() >= brSse2;
    case brAvx2: return Best() == brAvx2;
  }
  return false;
}

TBlendRowForm BlendRowForm() {
  const int f = gForm.load(std::memory_order_relaxed);
  return f < 0 ? Best() : TBlendRowForm(f);
}

bool SetBlendRowForm(TBlendRowForm form) {
  if (!BlendRowFormSupported(form)) return false;
  gForm.store(int(form), std::memory_order_relaxed);
  return true;
}

void AlphaBlendRow(uint32_t* d, const uint32_t* s, int32_t n) {
  switch (BlendRowForm()) {
    case brAvx2: return AlphaBlendRowAvx2(d, s, n);
    case brSse2: return AlphaBlendRowSse2(d, s, n);
    case brScalar: break;
  }
  AlphaBlendRowScalar(d, s, n);
}

void PipelineBlendRow(uint32_t* d, const uint32_t* s, int32_t n, const TColorStage& c, TALSGBlendMode mode) {
  switch (BlendRowForm()) {
    case brAvx2: return PipelineBlendRowAvx2(d, s, n, c, mode);
    case brSse2: return PipelineBlendRowSse2(d, s, n, c, mode);
    case brScalar: break;
  }
  PipelineBlendRowScalar(d, s, n, c, mode);
}

void AlphaBlendRowAvx2(uint32_t* d, const uint32_t* s, int32_t n) {
  // The kernel returns a multiple of eight. For example, n = 21 gives done = 16 and the scalar
  // loop blends the last 5 pixels; for n below 8 the scalar loop does the whole row.
  const int32_t done = avx2::AlphaBlendRows(d, s, n);
  AlphaBlendRowScalar(d + done, s + done, n - done);
}

void PipelineBlendRowAvx2(uint32_t* d, const uint32_t* s, int32_t n, const TColorStage& c, TALSGBlendMode mode) {
  int32_t done = 0;
  // For any other mode done stays 0 and the scalar pipeline does the whole row.
  if (PipelineRowMode(mode)) {
    avx2::TRowStage k{};
    for (size_t i = 0; i < 4; ++i) k.Mul[i] = int16_t(c.Mul[i]), k.Add[i] = int16_t(c.Add[i]);
    // MulAll128 means every multiplier is 128, which (s * 128) >> 7 would leave unchanged, so the
    // kernel skips the multiply; AddNone likewise skips the add.
    k.DoMul = !c.MulAll128, k.DoAdd = !c.AddNone;
    done = avx2::PipelineRows(d, s, n, k, mode);
  }
  PipelineBlendRowScalar(d + done, s + done, n - done, c, mode);
}

// ---------------------------------------------------------------- scalar

void AlphaBlendRowScalar(uint32_t* d, const uint32_t* s, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t sp = s[i], dp = d[i];
    // ar maps alpha 0..255 to 0..128. Alpha 255 gives 128, so the step lands exactly on the
    // source; alpha 0 keeps the destination. Example: sv 200, dv 100, alpha 128 gives ar 64 and
    // 100 + (6400 >> 7) = 150.
    const int32_t ar = (int32_t(sp >> 24) + 1) >> 1;
    uint32_t out = 0;
    // All four bytes, the alpha byte included, use the source's ar.
    for (int shift = 0; shift < 32; shift += 8) {
      const int32_t sv = int32_t((sp >> shift) & 0xFF), dv = int32_t((dp >> shift) & 0xFF);
      // Between the two values: never outside 0..255.
      out |= uint32_t(dv + (((sv - dv) * ar) >> 7)) << shift;
    }
    d[i] = out;
  }
}

// The six modes that have SSE2 and AVX2 kernels.
bool PipelineRowMode(TALSGBlendMode mode) {
  switch (mode) {
    case bmNoAlpha:
    case bmAlpha:
    case bmScreen:
    case bmModulate:
    case bmAdd:
    case bmSub: return true;
    default: return false;
  }
}

void PipelineBlendRowScalar(uint32_t* d, const uint32_t* s, int32_t n, const TColorStage& c, TALSGBlendMode mode) {
  for (int32_t i = 0; i < n; ++i) {
    // Each pixel is unpacked into lanes, passed through the colour stage c, then blended into the
    // destination by mode.
    TLanes t = Unpack(s[i]);
    ApplyPipeline(t, -1, c);
    d[i] = BlendLanes(mode, t, d[i]);
  }
}

// ---------------------------------------------------------------- SSE2

#if defined(__SSE2__)
namespace {
// Two pixels as eight 16-bit lanes blended; (s - d) * ar fits 16 bits
// (|s - d| <= 255, ar <= 128) and the arithmetic shift floors as wanted.
inline __m128i BlendHalf(__m128i s, __m128i d) {
  // Control 0xFF copies lane 3 of each group of four (that pixel's alpha byte) to all four lanes.
  // The low and high 64 bits each need their own shuffle.
  __m128i a = _mm_shufflelo_epi16(s, 0xFF);
  a = _mm_shufflehi_epi16(a, 0xFF);
  const __m128i ar = _mm_srli_epi16(_mm_add_epi16(a, _mm_set1_epi16(1)), 1);
  const __m128i step = _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(s, d), ar), 7);
  return _mm_add_epi16(d, step);
}
}  // namespace

void AlphaBlendRowSse2(uint32_t* d, const uint32_t* s, int32_t n) {
  const __m128i zero = _mm_setzero_si128();
  int32_t i = 0;
  // Four pixels per iteration. Loads and stores are unaligned, so d and s need no particular
  // alignment.
  for (; i + 4 <= n; i += 4) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    // Unpacking with zero widens bytes to 16-bit lanes: lo holds pixels 0 and 1, hi pixels 2 and
    // 3.
    const __m128i lo = BlendHalf(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero));
    const __m128i hi = BlendHalf(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero));
    // packus saturates each lane to 0..255 and rejoins the halves in pixel order.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(lo, hi));
  }
  AlphaBlendRowScalar(d + i, s + i, n - i);
}
namespace {

// Two pixels (eight 16-bit lanes, values 0..255) through the colour stage
// and the blend of mode M.  Every product stays within 16 bits: signed
// where a difference is multiplied by at most 128, unsigned where two
// values of at most 256 are.
template <TALSGBlendMode M>
inline __m128i PipelineHalf(__m128i s, __m128i d, __m128i mul, __m128i add, bool doMul, bool doAdd) {
  const __m128i k255 = _mm_set1_epi16(255);
  // Computes (s * mul) >> 7, so mul 128 is unity and mul 64 halves (200 becomes 100). The add that
  // follows is capped at 255.
  if (doMul) s = _mm_srli_epi16(_mm_mullo_epi16(s, mul), 7);
  if (doAdd) s = _mm_min_epi16(_mm_add_epi16(s, add), k255);
  // bmNoAlpha ignores d: the staged source replaces the destination.
  if constexpr (M == bmNoAlpha) {
    return s;
  } else {
    __m128i a = _mm_shufflelo_epi16(s, 0xFF);
    a = _mm_shufflehi_epi16(a, 0xFF);
    if constexpr (M == bmAlpha) {
      const __m128i ar = _mm_srli_epi16(_mm_add_epi16(a, _mm_set1_epi16(1)), 1);
      return _mm_add_epi16(d, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(s, d), ar), 7));
    } else if constexpr (M == bmModulate) {
      const __m128i a7 = _mm_add_epi16(_mm_srli_epi16(a, 1), _mm_srli_epi16(a, 7));
      // a7 maps alpha 255 to 128. q then moves from 255 towards s by alpha: alpha 255 gives q = s,
      // and alpha 0 gives q = 255, which leaves d unchanged.
      const __m128i q = _mm_add_epi16(k255, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(s, k255), a7), 7));
      // q + (q >> 7) turns 255 into 256, so d * 256 >> 8 returns d. For example, q 128 becomes
      // 129, and d 200 gives 25800 >> 8 = 100.
      return _mm_srli_epi16(_mm_mullo_epi16(d, _mm_add_epi16(q, _mm_srli_epi16(q, 7))), 8);
    } else {
      // a8 maps alpha 255 to 256, so p, the source scaled by its alpha, equals s for an opaque
      // source.
      const __m128i a8 = _mm_add_epi16(a, _mm_srli_epi16(a, 7));
      const __m128i p = _mm_srli_epi16(_mm_mullo_epi16(s, a8), 8);
      // Screen is p + d - (p * d >> 8), e.g. p = d = 128 gives 192. bmSub's unsigned saturating
      // subtract stops d - p at 0.
      if constexpr (M == bmScreen)
        return _mm_sub_epi16(_mm_add_epi16(p, d), _mm_srli_epi16(_mm_mullo_epi16(p, d), 8));
      else if constexpr (M == bmAdd)
        return _mm_add_epi16(p, d);  // saturates when packed
      else
        return _mm_subs_epu16(d, p);
    }
  }
}

template <TALSGBlendMode M>
void PipelineRow(uint32_t* d, const uint32_t* s, int32_t n, const TColorStage& c) {
  const __m128i zero = _mm_setzero_si128();
  // Mul[i] and Add[i] go to lane i of both pixels in the register, i.e. byte i of every pixel.
  const __m128i mul = _mm_setr_epi16(int16_t(c.Mul[0]), int16_t(c.Mul[1]), int16_t(c.Mul[2]), int16_t(c.Mul[3]),
                                     int16_t(c.Mul[0]), int16_t(c.Mul[1]), int16_t(c.Mul[2]), int16_t(c.Mul[3]));
  const __m128i add = _mm_setr_epi16(int16_t(c.Add[0]), int16_t(c.Add[1]), int16_t(c.Add[2]), int16_t(c.Add[3]),
                                     int16_t(c.Add[0]), int16_t(c.Add[1]), int16_t(c.Add[2]), int16_t(c.Add[3]));
  const bool doMul = !c.MulAll128, doAdd = !c.AddNone;
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    const __m128i lo =
        PipelineHalf<M>(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero), mul, add, doMul, doAdd);
    const __m128i hi =
        PipelineHalf<M>(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero), mul, add, doMul, doAdd);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(lo, hi));
  }
  PipelineBlendRowScalar(d + i, s + i, n - i, c, M);
}

}  // namespace

// One template instance per mode, so the mode is fixed at compile time rather than tested per
// pixel.
void PipelineBlendRowSse2(uint32_t* d, const uint32_t* s, int32_t n, const TColorStage& c, TALSGBlendMode mode) {
  switch (mode) {
    case bmNoAlpha: return PipelineRow<bmNoAlpha>(d, s, n, c);
    case bmAlpha: return PipelineRow<bmAlpha>(d, s, n, c);
    case bmScreen: return PipelineRow<bmScreen>(d, s, n, c);
    case bmModulate: return PipelineRow<bmModulate>(d, s, n, c);
    case bmAdd: return PipelineRow<bmAdd>(d, s, n, c);
    case bmSub: return PipelineRow<bmSub>(d, s, n, c);
    default: return PipelineBlendRowScalar(d, s, n, c, mode);
  }
}
#else
// Never chosen without SSE2 (BlendRowFormSupported says no); kept callable.
void AlphaBlendRowSse2(uint32_t* d, const uint32_t* s, int32_t n) { AlphaBlendRowScalar(d, s, n); }
void PipelineBlendRowSse2(uint32_t* d, const uint32_t* s, int32_t n, const TColorStage& c, TALSGBlendMode mode) {
  PipelineBlendRowScalar(d, s, n, c, mode);
}
#endif

}  // namespace kel
