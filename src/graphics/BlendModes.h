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

// The blend of texel s (after the pipeline) over destination pixel d.
uint32_t BlendLanes(TALSGBlendMode mode, const TLanes& s, uint32_t d);
inline uint32_t BlendPixel(TALSGBlendMode mode, uint32_t s, uint32_t d) { return BlendLanes(mode, Unpack(s), d); }

// Two texels made one, before the pipeline (mbNone answers t1).
TLanes CombineTexels(TALSGMultiBlend mode, const TLanes& t1, const TLanes& t2, int32_t alp2, int32_t alp3);

}  // namespace kel
