#include "graphics/BlendModes.h"

#include <cstdlib>

namespace kel {

TColorStage::TColorStage(uint32_t mulCol, uint32_t addCol, int32_t alp) {
  const uint32_t m = (mulCol & 0xFFFFFF) | (uint32_t(std::clamp(alp, 0, 255)) << 24);
  for (size_t i = 0; i < 4; ++i) {
    const int32_t c = int32_t((m >> (8 * i)) & 0xFF);
    Mul[i] = (c >> 1) + (c >> 7);
    if (Mul[i] != 128) MulAll128 = false;
    Add[i] = i == size_t(LaneA) ? 0 : int32_t((addCol >> (8 * i)) & 0xFF);
    if (Add[i] != 0) AddNone = false;
  }
}

namespace {

// Source weighted by its alpha on a 0..256 scale.
inline int32_t Weighted(int32_t s, int32_t a8) { return (s * a8) >> 8; }
// Source pulled toward 255 (white) as alpha falls.
inline int32_t TowardWhite(int32_t s, int32_t a7) { return 255 + (((s - 255) * a7) >> 7); }
// Source pulled toward 128 (neutral grey) as alpha falls.
inline int32_t TowardGrey(int32_t s, int32_t a7) { return 128 + (((s - 128) * a7) >> 7); }

inline int32_t Overlay(int32_t g, int32_t d, bool light) {
  return light ? std::max(0, 2 * (g + d - ((g * d) >> 8)) - 255) : (2 * g * d) >> 8;
}

}  // namespace

uint32_t BlendLanes(TALSGBlendMode mode, const TLanes& s, uint32_t dp) {
  const TLanes d = Unpack(dp);
  const int32_t A = s[LaneA];
  const int32_t a8 = A + (A >> 7), a7 = (A >> 1) + (A >> 7), ar = (A + 1) >> 1;
  TLanes r{};
  switch (mode) {
    case bmNoAlpha: return Pack(s);
    case bmAlpha:
      for (size_t i = 0; i < 4; ++i) r[i] = d[i] + (((s[i] - d[i]) * ar) >> 7);
      return Pack(r);
    case bmLuminanceAlpha: return (dp & 0xFFFFFF) | (uint32_t(std::clamp(s[LaneB], 0, 255)) << 24);
    case bmCopyAlpha: return (dp & 0xFFFFFF) | (uint32_t(std::clamp(A, 0, 255)) << 24);
    default: break;
  }
  for (size_t i = 0; i < 4; ++i) {
    const int32_t si = s[i], di = d[i];
    switch (mode) {
      case bmScreen: {
        const int32_t p = Weighted(si, a8);
        r[i] = std::max(0, p + di - ((p * di) >> 8));
        break;
      }
      case bmModulate: {
        const int32_t q = TowardWhite(si, a7);
        r[i] = (di * (q + (q >> 7))) >> 8;
        break;
      }
      case bmAbs: r[i] = std::abs(Weighted(si, a8) - di); break;
      case bmHigh: r[i] = std::max(Weighted(si, a8), di); break;
      case bmLow: r[i] = std::min(TowardWhite(si, a7), di); break;
      case bmAdd: r[i] = std::min(255, Weighted(si, a8) + di); break;
      case bmSub: r[i] = std::max(0, di - Weighted(si, a8)); break;
      case bmSubNot: r[i] = std::max(0, di - Weighted(i == size_t(LaneA) ? si : 255 - si, a8)); break;
      case bmOverlay: r[i] = Overlay(TowardGrey(si, a7), di, di > 128); break;
      case bmHardlight: {
        const int32_t g = TowardGrey(si, a7);
        r[i] = Overlay(g, di, g > 128);
        break;
      }
      case bmExclusion: {
        const int32_t p = Weighted(si, a8);
        r[i] = std::max(0, p + di - 2 * ((p * di) >> 8));
        break;
      }
      case bmLinearlight: r[i] = std::clamp(di + 2 * TowardGrey(si, a7) - 255, 0, 255); break;
      case bmPinLight: {
        const int32_t g = std::clamp(TowardGrey(si, a7), 0, 255);
        r[i] = g > 128 ? std::max(2 * g - 255, di) : std::min(2 * g, di);
        break;
      }
      default: r[i] = di; break;
    }
  }
  return Pack(r);
}

TLanes CombineTexels(TALSGMultiBlend mode, const TLanes& t1, const TLanes& t2, int32_t alp2, int32_t alp3) {
  TLanes r = t1;
  switch (mode) {
    case mbNone: break;
    case mbMask: {
      const int32_t w = (alp2 >> 1) & 0xFF;
      for (size_t i = 0; i < 3; ++i) r[i] = (255 * t1[i]) >> 8;
      r[LaneA] = t1[LaneA] + (((((t2[LaneB] * t1[LaneA]) >> 8) - t1[LaneA]) * w) >> 7);
      break;
    }
    case mbFade: {
      alp2 = std::clamp(alp2, 0, 255);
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
      const int32_t w = ((t2[LaneA] * alp2) >> 8) >> 1;
      for (size_t i = 0; i < 3; ++i) r[i] = t1[i] + (((t2[i] - t1[i]) * w) >> 7);
      break;
    }
  }
  return r;
}

}  // namespace kel
