// The blend modes at full alpha over an opaque destination next to pixman's
// operators of the same name: colour channels within 2 levels.  Overlay,
// hard light and exclusion double a product divided by 256, which puts them
// up to 4 levels from the exact value; they get 4.  (The alpha
// lane follows our own formulas, which apply every mode to alpha as well,
// so it is not compared.)
#include <gtest/gtest.h>
#include <pixman.h>

#include <random>
#include <vector>

#include "graphics/BlendModes.h"

namespace kel {
namespace {

TEST(BlendModesPixman, FullAlphaOverOpaqueMatchesPixman) {
  const std::pair<TALSGBlendMode, pixman_op_t> modes[] = {
      {bmAlpha, PIXMAN_OP_OVER},        {bmScreen, PIXMAN_OP_SCREEN},       {bmModulate, PIXMAN_OP_MULTIPLY},
      {bmHigh, PIXMAN_OP_LIGHTEN},      {bmLow, PIXMAN_OP_DARKEN},          {bmAdd, PIXMAN_OP_ADD},
      {bmAbs, PIXMAN_OP_DIFFERENCE},    {bmOverlay, PIXMAN_OP_OVERLAY},     {bmHardlight, PIXMAN_OP_HARD_LIGHT},
      {bmExclusion, PIXMAN_OP_EXCLUSION}};
  // Every value of one channel against a spread of the other, plus noise.
  constexpr int kN = 256 * 17 + 1000;
  std::vector<uint32_t> src(kN), dst(kN);
  std::mt19937 rng(3);
  for (int i = 0; i < kN; ++i) {
    const uint32_t s = i < 256 * 17 ? uint32_t(i % 256) : rng() & 0xFF;
    const uint32_t d = i < 256 * 17 ? uint32_t(i / 256 * 15) : rng() & 0xFF;
    src[size_t(i)] = 0xFF000000u | s << 16 | (255 - s) << 8 | (rng() & 0xFF);
    dst[size_t(i)] = 0xFF000000u | d << 16 | d << 8 | (255 - d);
  }
  for (const auto& [mode, op] : modes) {
    const int32_t tolerance = mode == bmOverlay || mode == bmHardlight || mode == bmExclusion ? 4 : 2;
    std::vector<uint32_t> theirs = dst;
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kN, 1, src.data(), kN * 4);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kN, 1, theirs.data(), kN * 4);
    pixman_image_composite32(op, s, nullptr, d, 0, 0, 0, 0, 0, 0, kN, 1);
    pixman_image_unref(s);
    pixman_image_unref(d);
    for (int i = 0; i < kN; ++i) {
      const TLanes ours = Unpack(BlendPixel(mode, src[size_t(i)], dst[size_t(i)]));
      const TLanes ref = Unpack(theirs[size_t(i)]);
      for (int lane = 0; lane < 3; ++lane)
        ASSERT_LE(std::abs(ours[size_t(lane)] - ref[size_t(lane)]), tolerance)
            << "mode " << int(mode) << " lane " << lane << " source " << std::hex << src[size_t(i)] << " over "
            << dst[size_t(i)];
    }
  }
}

}  // namespace
}  // namespace kel
