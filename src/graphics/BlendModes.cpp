/*
 * Out-of-line parts of the raster arithmetic. TColorStage turns a draw's multiply colour, add
 * colour and alpha into per-lane factors for ApplyPipeline. BlendLanes maps a runtime mode to its
 * BlendT instantiation. CombineTexels merges two texels before the pipeline.
 */
#include "graphics/BlendModes.h"


namespace kel {

TColorStage::TColorStage(uint32_t mulCol, uint32_t addCol, int32_t alp) {
  const uint32_t m = (mulCol & 0xFFFFFF) | (uint32_t(std::clamp(alp, 0, 255)) << 24);
  for (size_t i = 0; i < 4; ++i) {
    const int32_t c = int32_t((m >> (8 * i)) & 0xFF);
    // Maps 0..255 to 0..128, where 128 means 1: c=255 gives 127+1=128, c=128 gives 64+1=65, and
    // c=0 gives 0.
    Mul[i] = (c >> 1) + (c >> 7);
    if (Mul[i] != 128) MulAll128 = false;
    // The alpha addend is forced to 0, so the add colour never changes alpha. The flags drop as
    // soon as any lane differs, which lets ApplyPipeline skip a stage.
    Add[i] = i == size_t(LaneA) ? 0 : int32_t((addCol >> (8 * i)) & 0xFF);
    if (Add[i] != 0) AddNone = false;
  }
}

uint32_t BlendLanes(TALSGBlendMode mode, const TLanes& s, uint32_t d) {
  switch (mode) {
    case bmNoAlpha: return BlendT<bmNoAlpha>(s, d);
    case bmAlpha: return BlendT<bmAlpha>(s, d);
    case bmLuminanceAlpha: return BlendT<bmLuminanceAlpha>(s, d);
    case bmCopyAlpha: return BlendT<bmCopyAlpha>(s, d);
    case bmScreen: return BlendT<bmScreen>(s, d);
    case bmModulate: return BlendT<bmModulate>(s, d);
    case bmAbs: return BlendT<bmAbs>(s, d);
    case bmHigh: return BlendT<bmHigh>(s, d);
    case bmLow: return BlendT<bmLow>(s, d);
    case bmAdd: return BlendT<bmAdd>(s, d);
    case bmSub: return BlendT<bmSub>(s, d);
    case bmSubNot: return BlendT<bmSubNot>(s, d);
    case bmOverlay: return BlendT<bmOverlay>(s, d);
    case bmHardlight: return BlendT<bmHardlight>(s, d);
    case bmExclusion: return BlendT<bmExclusion>(s, d);
    case bmLinearlight: return BlendT<bmLinearlight>(s, d);
    case bmPinLight: return BlendT<bmPinLight>(s, d);
  }
  // A value outside the enum returns d unchanged.
  return d;
}

TLanes CombineTexels(TALSGMultiBlend mode, const TLanes& t1, const TLanes& t2, int32_t alp2, int32_t alp3) {
  TLanes r = t1;
  switch (mode) {
    case mbNone: break;
    case mbMask: {
      // The weight is alp2 halved to 0..127. Alpha moves from t1's alpha toward t1A*t2B/256 by
      // w/128, and the colour lanes shrink slightly (255 becomes 254).
      const int32_t w = (alp2 >> 1) & 0xFF;
      for (size_t i = 0; i < 3; ++i) r[i] = (255 * t1[i]) >> 8;
      r[LaneA] = t1[LaneA] + (((((t2[LaneB] * t1[LaneA]) >> 8) - t1[LaneA]) * w) >> 7);
      break;
    }
    case mbFade: {
      alp2 = std::clamp(alp2, 0, 255);
      // The low nibble of alp3, capped at 7, sets the slope S, and T is a threshold swept by alp2.
      // With k=0: S=1 and q=256, alp2=0 gives T=255 and alp2=255 gives T=-256. Bit 0x80 inverts
      // the rule, and v (0..255) then scales t1's alpha.
      const int32_t k = std::min(alp3 & 15, 7);
      const int32_t S = 1 << k;
      const int32_t q = 256 / S;
      const int32_t T = ((q + 255) * (255 - alp2)) / 255 - q;
      const int32_t rule = (alp3 & 0x80) ? 255 - t2[LaneB] : t2[LaneB];
      const int32_t v = std::clamp((rule - T) * S, 0, 255);
      r[LaneA] = (t1[LaneA] * ((v >> 1) + (v >> 7))) >> 7;
      break;
    }
    case mbBlend:
      for (size_t i = 0; i < 4; ++i) r[i] = t1[i] + (((t2[i] - t1[i]) * (alp2 >> 1)) >> 7);
      break;
    case mbOverlap: {
      // The weight is t2's alpha scaled by alp2. Only the colour lanes move; the alpha stays t1's.
      const int32_t w = ((t2[LaneA] * alp2) >> 8) >> 1;
      for (size_t i = 0; i < 3; ++i) r[i] = t1[i] + (((t2[i] - t1[i]) * w) >> 7);
      break;
    }
  }
  return r;
}

}  // namespace kel
