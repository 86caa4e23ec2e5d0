// AVX2 forms of the whole-row blends: eight pixels (sixteen 16-bit lanes)
// at a time, the same arithmetic as the SSE2 forms in BlendRows.cpp.
//
// This unit alone is built with AVX2 enabled and only runs after the
// processor was found to have it.  It therefore calls no inline or
// template function that other units also use (the linker could keep this
// unit's copy for everyone): the intrinsics and its own functions with
// internal linkage only.  The caller finishes the tail of each row.
#include "graphics/BlendRows.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace kel::avx2 {

#if defined(__AVX2__)
namespace {

// Each pixel's alpha lane copied to its four lanes.
inline __m256i AlphaLanes(__m256i s) { return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, 0xFF), 0xFF); }

// Four pixels (within each 128-bit half: two) as 16-bit lanes, blended;
// (s - d) * ar fits 16 bits (|s - d| <= 255, ar <= 128) and the arithmetic
// shift floors.
inline __m256i AlphaHalf(__m256i s, __m256i d) {
  const __m256i ar = _mm256_srli_epi16(_mm256_add_epi16(AlphaLanes(s), _mm256_set1_epi16(1)), 1);
  return _mm256_add_epi16(d, _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(s, d), ar), 7));
}

// The colour stage and the blend of mode M on lanes of values 0..255;
// every product stays within 16 bits (see the SSE2 form).
template <TALSGBlendMode M>
inline __m256i PipelineHalf(__m256i s, __m256i d, __m256i mul, __m256i add, bool doMul, bool doAdd) {
  const __m256i k255 = _mm256_set1_epi16(255);
  if (doMul) s = _mm256_srli_epi16(_mm256_mullo_epi16(s, mul), 7);
  if (doAdd) s = _mm256_min_epi16(_mm256_add_epi16(s, add), k255);
  if constexpr (M == bmNoAlpha) {
    return s;
  } else {
    const __m256i a = AlphaLanes(s);
    if constexpr (M == bmAlpha) {
      const __m256i ar = _mm256_srli_epi16(_mm256_add_epi16(a, _mm256_set1_epi16(1)), 1);
      return _mm256_add_epi16(d, _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(s, d), ar), 7));
    } else if constexpr (M == bmModulate) {
      const __m256i a7 = _mm256_add_epi16(_mm256_srli_epi16(a, 1), _mm256_srli_epi16(a, 7));
      const __m256i q =
          _mm256_add_epi16(k255, _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(s, k255), a7), 7));
      return _mm256_srli_epi16(_mm256_mullo_epi16(d, _mm256_add_epi16(q, _mm256_srli_epi16(q, 7))), 8);
    } else {
      const __m256i a8 = _mm256_add_epi16(a, _mm256_srli_epi16(a, 7));
      const __m256i p = _mm256_srli_epi16(_mm256_mullo_epi16(s, a8), 8);
      if constexpr (M == bmScreen)
        return _mm256_sub_epi16(_mm256_add_epi16(p, d), _mm256_srli_epi16(_mm256_mullo_epi16(p, d), 8));
      else if constexpr (M == bmAdd)
        return _mm256_add_epi16(p, d);  // saturates when packed
      else
        return _mm256_subs_epu16(d, p);
    }
  }
}

// Unpacking within 128-bit halves gives pixels 0, 1, 4, 5 (low) and 2, 3,
// 6, 7 (high); packing within halves puts them back in order.
template <TALSGBlendMode M>
int32_t PipelineRowsT(uint32_t* d, const uint32_t* s, int32_t n, const TRowStage& c) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i mul = _mm256_setr_epi16(c.Mul[0], c.Mul[1], c.Mul[2], c.Mul[3], c.Mul[0], c.Mul[1], c.Mul[2],
                                        c.Mul[3], c.Mul[0], c.Mul[1], c.Mul[2], c.Mul[3], c.Mul[0], c.Mul[1],
                                        c.Mul[2], c.Mul[3]);
  const __m256i add = _mm256_setr_epi16(c.Add[0], c.Add[1], c.Add[2], c.Add[3], c.Add[0], c.Add[1], c.Add[2],
                                        c.Add[3], c.Add[0], c.Add[1], c.Add[2], c.Add[3], c.Add[0], c.Add[1],
                                        c.Add[2], c.Add[3]);
  const bool doMul = c.DoMul, doAdd = c.DoAdd;
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
    const __m256i lo =
        PipelineHalf<M>(_mm256_unpacklo_epi8(sv, zero), _mm256_unpacklo_epi8(dv, zero), mul, add, doMul, doAdd);
    const __m256i hi =
        PipelineHalf<M>(_mm256_unpackhi_epi8(sv, zero), _mm256_unpackhi_epi8(dv, zero), mul, add, doMul, doAdd);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_packus_epi16(lo, hi));
  }
  return i;
}

}  // namespace

int32_t AlphaBlendRows(uint32_t* d, const uint32_t* s, int32_t n) {
  const __m256i zero = _mm256_setzero_si256();
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
    const __m256i lo = AlphaHalf(_mm256_unpacklo_epi8(sv, zero), _mm256_unpacklo_epi8(dv, zero));
    const __m256i hi = AlphaHalf(_mm256_unpackhi_epi8(sv, zero), _mm256_unpackhi_epi8(dv, zero));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_packus_epi16(lo, hi));
  }
  return i;
}

int32_t PipelineRows(uint32_t* d, const uint32_t* s, int32_t n, const TRowStage& c, TALSGBlendMode mode) {
  switch (mode) {
    case bmNoAlpha: return PipelineRowsT<bmNoAlpha>(d, s, n, c);
    case bmAlpha: return PipelineRowsT<bmAlpha>(d, s, n, c);
    case bmScreen: return PipelineRowsT<bmScreen>(d, s, n, c);
    case bmModulate: return PipelineRowsT<bmModulate>(d, s, n, c);
    case bmAdd: return PipelineRowsT<bmAdd>(d, s, n, c);
    case bmSub: return PipelineRowsT<bmSub>(d, s, n, c);
    default: return 0;
  }
}
#else
// Built without AVX2 (another processor family): never chosen, nothing done.
int32_t AlphaBlendRows(uint32_t*, const uint32_t*, int32_t) { return 0; }
int32_t PipelineRows(uint32_t*, const uint32_t*, int32_t, const TRowStage&, TALSGBlendMode) { return 0; }
#endif

}  // namespace kel::avx2
