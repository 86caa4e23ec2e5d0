// Per-pixel raster arithmetic: the colour pipeline, the seventeen blend
// modes and the ways two texels combine.
//
// A pixel is 0xAARRGGBB with straight alpha.  The arithmetic unpacks it
// into four signed lanes (B, G, R, A), works on all four alike unless a
// mode says otherwise, and packs back with saturation to 0..255.  ">>" on a
// negative lane is a floor shift, as the formulas want.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace kel {

enum TALSGBlendMode : uint8_t {
  bmNoAlpha,
  bmAlpha,
  bmLuminanceAlpha,
  bmCopyAlpha,
  bmScreen,
  bmModulate,
  bmAbs,
  bmHigh,
  bmLow,
  bmAdd,
  bmSub,
  bmSubNot,
  bmOverlay,
  bmHardlight,
  bmExclusion,
  bmLinearlight,
  bmPinLight
};
inline constexpr int32_t BlendModeCount = 17;

enum TALSGMultiBlend : uint8_t { mbNone, mbMask, mbFade, mbBlend, mbOverlap };

// Lanes in memory order: 0 blue, 1 green, 2 red, 3 alpha.
using TLanes = std::array<int32_t, 4>;
inline constexpr int LaneB = 0, LaneG = 1, LaneR = 2, LaneA = 3;

inline TLanes Unpack(uint32_t p) {
  return {int32_t(p & 0xFF), int32_t((p >> 8) & 0xFF), int32_t((p >> 16) & 0xFF), int32_t(p >> 24)};
}
inline uint32_t Pack(const TLanes& l) {
  uint32_t p = 0;
  for (int i = 0; i < 4; ++i) p |= uint32_t(std::clamp(l[size_t(i)], 0, 255)) << (8 * i);
  return p;
}

// The colour stage of a draw, made once per draw from its parameters.
struct TColorStage {
  // Alp is limited to 0..255 first (256 would otherwise wrap to nothing).
  TColorStage(uint32_t mulCol, uint32_t addCol, int32_t alp);
  std::array<int32_t, 4> Mul{};  // per lane factor, 128 = 1
  bool MulAll128 = true;         // the multiply changes nothing
  std::array<int32_t, 4> Add{};  // per lane addend (alpha's is 0)
  bool AddNone = true;
};

// The pipeline of a draw up to the blend: the mask's blue byte (maskBlue
// < 0: no mask) attenuates alpha, then the colour multiply and add.
inline void ApplyPipeline(TLanes& s, int32_t maskBlue, const TColorStage& c) {
  if (maskBlue >= 0) s[LaneA] = (s[LaneA] * (maskBlue + (maskBlue >> 7))) >> 8;
  if (!c.MulAll128)
    for (size_t i = 0; i < 4; ++i) s[i] = (s[i] * c.Mul[i]) >> 7;
  if (!c.AddNone)
    for (size_t i = 0; i < 4; ++i) s[i] = std::min(255, s[i] + c.Add[i]);
}

// The blend of texel s (after the pipeline) over destination pixel d, one
// mode at a time (for loops that choose the mode once).
template <TALSGBlendMode M>
inline uint32_t BlendT(const TLanes& s, uint32_t dp) {
  const int32_t A = s[LaneA];
  if constexpr (M == bmNoAlpha) {
    return Pack(s);
  } else if constexpr (M == bmLuminanceAlpha) {
    return (dp & 0xFFFFFF) | (uint32_t(std::clamp(s[LaneB], 0, 255)) << 24);
  } else if constexpr (M == bmCopyAlpha) {
    return (dp & 0xFFFFFF) | (uint32_t(std::clamp(A, 0, 255)) << 24);
  } else {
    const TLanes d = Unpack(dp);
    const int32_t a8 = A + (A >> 7), a7 = (A >> 1) + (A >> 7), ar = (A + 1) >> 1;
    TLanes r{};
    for (size_t i = 0; i < 4; ++i) {
      const int32_t si = s[i], di = d[i];
      // p: source weighted by alpha (0..256); q: pulled toward white; g:
      // pulled toward neutral grey.
      if constexpr (M == bmAlpha) {
        r[i] = di + (((si - di) * ar) >> 7);
      } else if constexpr (M == bmScreen) {
        const int32_t p = (si * a8) >> 8;
        r[i] = std::max(0, p + di - ((p * di) >> 8));
      } else if constexpr (M == bmModulate) {
        const int32_t q = 255 + (((si - 255) * a7) >> 7);
        r[i] = (di * (q + (q >> 7))) >> 8;
      } else if constexpr (M == bmAbs) {
        const int32_t p = (si * a8) >> 8;
        r[i] = p > di ? p - di : di - p;
      } else if constexpr (M == bmHigh) {
        r[i] = std::max((si * a8) >> 8, di);
      } else if constexpr (M == bmLow) {
        r[i] = std::min(255 + (((si - 255) * a7) >> 7), di);
      } else if constexpr (M == bmAdd) {
        r[i] = std::min(255, ((si * a8) >> 8) + di);
      } else if constexpr (M == bmSub) {
        r[i] = std::max(0, di - ((si * a8) >> 8));
      } else if constexpr (M == bmSubNot) {
        r[i] = std::max(0, di - (((i == size_t(LaneA) ? si : 255 - si) * a8) >> 8));
      } else if constexpr (M == bmOverlay || M == bmHardlight) {
        const int32_t g = 128 + (((si - 128) * a7) >> 7);
        const bool light = M == bmOverlay ? di > 128 : g > 128;
        r[i] = light ? std::max(0, 2 * (g + di - ((g * di) >> 8)) - 255) : (2 * g * di) >> 8;
      } else if constexpr (M == bmExclusion) {
        const int32_t p = (si * a8) >> 8;
        r[i] = std::max(0, p + di - 2 * ((p * di) >> 8));
      } else if constexpr (M == bmLinearlight) {
        r[i] = std::clamp(di + 2 * (128 + (((si - 128) * a7) >> 7)) - 255, 0, 255);
      } else if constexpr (M == bmPinLight) {
        const int32_t g = std::clamp(128 + (((si - 128) * a7) >> 7), 0, 255);
        r[i] = g > 128 ? std::max(2 * g - 255, di) : std::min(2 * g, di);
      }
    }
    return Pack(r);
  }
}

uint32_t BlendLanes(TALSGBlendMode mode, const TLanes& s, uint32_t d);
inline uint32_t BlendPixel(TALSGBlendMode mode, uint32_t s, uint32_t d) { return BlendLanes(mode, Unpack(s), d); }

// Two texels made one, before the pipeline (mbNone answers t1).
TLanes CombineTexels(TALSGMultiBlend mode, const TLanes& t1, const TLanes& t2, int32_t alp2, int32_t alp3);

}  // namespace kel
