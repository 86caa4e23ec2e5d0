#include "graphics/BlendRows.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kel {

void AlphaBlendRowScalar(uint32_t* d, const uint32_t* s, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t sp = s[i], dp = d[i];
    const int32_t ar = (int32_t(sp >> 24) + 1) >> 1;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const int32_t sv = int32_t((sp >> shift) & 0xFF), dv = int32_t((dp >> shift) & 0xFF);
      // Between the two values: never outside 0..255.
      out |= uint32_t(dv + (((sv - dv) * ar) >> 7)) << shift;
    }
    d[i] = out;
  }
}

#if defined(__SSE2__)
namespace {
// Two pixels as eight 16-bit lanes blended; (s - d) * ar fits 16 bits
// (|s - d| <= 255, ar <= 128) and the arithmetic shift floors as wanted.
inline __m128i BlendHalf(__m128i s, __m128i d) {
  __m128i a = _mm_shufflelo_epi16(s, 0xFF);
  a = _mm_shufflehi_epi16(a, 0xFF);
  const __m128i ar = _mm_srli_epi16(_mm_add_epi16(a, _mm_set1_epi16(1)), 1);
  const __m128i step = _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(s, d), ar), 7);
  return _mm_add_epi16(d, step);
}
}  // namespace

void AlphaBlendRow(uint32_t* d, const uint32_t* s, int32_t n) {
  const __m128i zero = _mm_setzero_si128();
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    const __m128i lo = BlendHalf(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero));
    const __m128i hi = BlendHalf(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(lo, hi));
  }
  AlphaBlendRowScalar(d + i, s + i, n - i);
}
#else
void AlphaBlendRow(uint32_t* d, const uint32_t* s, int32_t n) { AlphaBlendRowScalar(d, s, n); }
#endif

}  // namespace kel
