#include "graphics/BlendModes.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace kel {
namespace {

std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", v);
  return b;
}

// Worked by hand from the formulas, lane by lane (B, G, R, A).
TEST(BlendModes, EveryModeOverOneDestination) {
  struct TCase {
    TALSGBlendMode Mode;
    uint32_t S, D, Expected;
  };
  const uint32_t opaque = 0xFFC86432, half = 0x80C86432, d = 0xFF50A0F0;
  const TCase cases[] = {
      {bmNoAlpha, opaque, d, 0xFFC86432},
      {bmAlpha, opaque, d, 0xFFC86432},
      {bmAlpha, half, d, 0xBF8C8291},
      {bmLuminanceAlpha, opaque, d, 0x3250A0F0},
      {bmCopyAlpha, half, d, 0x8050A0F0},
      {bmScreen, opaque, d, 0xFFDAC6F4},
      {bmModulate, opaque, d, 0xFF3E3E2E},
      {bmModulate, half, d, 0xBE476E8D},
      {bmAbs, opaque, d, 0x00783CBE},
      {bmHigh, opaque, d, 0xFFC8A0F0},
      {bmLow, opaque, d, 0xFF506432},
      {bmAdd, opaque, d, 0xFFFFFFFF},
      {bmAdd, half, d, 0xFFB4D2FF},
      {bmSub, opaque, d, 0x00003CBE},
      {bmSubNot, opaque, d, 0x00190523},
      {bmOverlay, opaque, d, 0xFF7D8DE9},
      {bmHardlight, opaque, d, 0xFFB57D5D},
      {bmExclusion, opaque, d, 0x029C88C6},
      {bmLinearlight, opaque, d, 0xFFE16955},
      {bmPinLight, opaque, d, 0xFF91A064},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Hex(BlendPixel(c.Mode, c.S, c.D)), Hex(c.Expected)) << "mode " << int(c.Mode) << " s " << Hex(c.S);
}

TEST(BlendModes, AlphaBlendEdges) {
  // Full alpha writes the texel exactly, whatever lies below.
  for (uint32_t dst : {0x00000000u, 0xFFFFFFFFu, 0x7F102030u})
    EXPECT_EQ(BlendPixel(bmAlpha, 0xFF123456, dst), 0xFF123456u);
  // Alpha 1 moves a darker destination lane up by at most one step.
  for (int32_t s = 0; s < 256; s += 5)
    for (int32_t dv = 0; dv <= s; dv += 3) {
      const TLanes r = Unpack(BlendPixel(bmAlpha, 0x01000000u | uint32_t(s), uint32_t(dv)));
      EXPECT_GE(r[LaneB] - dv, 0) << s << " " << dv;
      EXPECT_LE(r[LaneB] - dv, 1) << s << " " << dv;
    }
}

TEST(BlendModes, ColourStage) {
  // 254 and 255 both mean "unchanged".
  EXPECT_TRUE(TColorStage(0xFFFFFF, 0, 254).MulAll128);
  EXPECT_TRUE(TColorStage(0xFFFFFF, 0, 255).MulAll128);
  // An alpha of 256 stays full instead of wrapping to nothing.
  TLanes s = Unpack(0xFF808080);
  ApplyPipeline(s, -1, TColorStage(0xFFFFFF, 0, 256));
  EXPECT_EQ(Pack(s), 0xFF808080u);
  // Multiply by half grey and half alpha, then add to blue only.
  s = Unpack(0xFFC86432);
  ApplyPipeline(s, -1, TColorStage(0x808080, 0x000010, 128));
  EXPECT_EQ(Hex(Pack(s)), Hex(0x81653229));
  // The add never reaches alpha, and saturates.
  s = Unpack(0x10F0F0F0);
  ApplyPipeline(s, -1, TColorStage(0xFFFFFF, 0xFF202020, 255));
  EXPECT_EQ(Pack(s), 0x10FFFFFFu);
  // The mask's blue byte scales alpha: 255 keeps it, 0 clears it, 128 halves.
  for (const auto& [mask, alpha] : {std::pair{255, 200}, {0, 0}, {128, 100}}) {
    s = Unpack(0xC8000000);
    ApplyPipeline(s, mask, TColorStage(0xFFFFFF, 0, 255));
    EXPECT_EQ(s[LaneA], alpha) << mask;
  }
}

TEST(BlendModes, TwoTextureCombinations) {
  const TLanes t1 = Unpack(0xFFFFFFFF), t2black = Unpack(0x00000000);
  // A black mask at full strength leaves almost no alpha.
  EXPECT_EQ(Hex(Pack(CombineTexels(mbMask, t1, t2black, 255, 0))), Hex(0x01FEFEFE));
  // A white mask keeps it within a step (B, G, R pass through 255 * c >> 8).
  EXPECT_EQ(Hex(Pack(CombineTexels(mbMask, t1, Unpack(0xFFFFFFFF), 255, 0))), Hex(0xFEFEFEFE));
  // Cross-fade at 255 comes within two steps of the second texel.
  EXPECT_EQ(Hex(Pack(CombineTexels(mbBlend, Unpack(0x00000000), Unpack(0xFFFFFFFF), 255, 0))), Hex(0xFDFDFDFD));
  // Overlap takes the colour by the second texel's alpha and keeps alpha.
  EXPECT_EQ(Hex(Pack(CombineTexels(mbOverlap, Unpack(0x40000000), Unpack(0xFFFFFFFF), 255, 0))), Hex(0x40FDFDFD));
  // A rule fade shows nothing at progress 0 and everything at 255, for any
  // rule value and softness; reversing the rule swaps which pixels go first.
  for (int32_t soft : {0, 3, 7, 15, 0x80 | 4})
    for (int32_t rule = 0; rule < 256; rule += 17) {
      const TLanes t2 = Unpack(uint32_t(rule));
      EXPECT_EQ(CombineTexels(mbFade, Unpack(0xFF336699), t2, 0, soft)[LaneA], 0) << soft << " " << rule;
      EXPECT_EQ(CombineTexels(mbFade, Unpack(0xFF336699), t2, 255, soft)[LaneA], 255) << soft << " " << rule;
    }
  // Half way with the hardest edge: bright rule pixels are in, dark are out.
  EXPECT_EQ(CombineTexels(mbFade, t1, Unpack(0x000000F0), 128, 7)[LaneA], 255);
  EXPECT_EQ(CombineTexels(mbFade, t1, Unpack(0x00000010), 128, 7)[LaneA], 0);
  EXPECT_EQ(CombineTexels(mbFade, t1, Unpack(0x000000F0), 128, 0x87)[LaneA], 0);
}

}  // namespace
}  // namespace kel
