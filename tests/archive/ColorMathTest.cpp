/*
 * Runs table-driven checks of helpers that work on packed 32-bit colours. MixColor blends two
 * colours by a weight, and the binary helpers multiply, add, subtract, take the minimum or take
 * the maximum per channel. The Label of each case becomes its test name.
 */
#include "archive/ColorMath.h"

#include <gtest/gtest.h>

#include <string>

namespace kel {
namespace {

struct TMixCase {
  const char* Label;
  uint32_t A, B;
  // Weight of B out of 255: 0 or less gives A, and 255 or more gives B.
  int32_t C;
  uint32_t Expected;
};

class MixColorTest : public ::testing::TestWithParam<TMixCase> {};

TEST_P(MixColorTest, MixesEveryChannel) {
  const TMixCase& c = GetParam();
  EXPECT_EQ(MixColor(c.A, c.B, c.C), c.Expected);
}

// Alpha uses the same weight as the other channels. With a weight of 51, channel 0xFF mixed toward
// 0x00 gives 0xCC, and 0x00 mixed toward 0xFF gives 0x33.
INSTANTIATE_TEST_SUITE_P(
    Cases, MixColorTest,
    ::testing::Values(TMixCase{"half_black_white", 0xFF000000, 0xFFFFFFFF, 128, 0xFF808080},
                      TMixCase{"alpha_mixes_too", 0x00000000, 0xFF000000, 128, 0x80000000},
                      TMixCase{"zero_gives_a", 0x12345678, 0x9ABCDEF0, 0, 0x12345678},
                      TMixCase{"full_gives_b", 0x12345678, 0x9ABCDEF0, 255, 0x9ABCDEF0},
                      TMixCase{"above_full_gives_b", 0x12345678, 0x9ABCDEF0, 1000, 0x9ABCDEF0},
                      // A negative weight would push channels below zero and
                      // into each other; it counts as zero.
                      TMixCase{"negative_gives_a", 0x10203040, 0xFFFFFFFF, -50, 0x10203040},
                      TMixCase{"rounds_down", 0x000000FF, 0x00000000, 1, 0x000000FE},
                      TMixCase{"channels_independent", 0xFF00FF00, 0x00FF00FF, 51, 0xCC33CC33}),
    [](const auto& p) { return std::string(p.param.Label); });

// Expected results of all five helpers for the same pair of colours.
struct TBinaryCase {
  const char* Label;
  uint32_t A, B;
  uint32_t Mul, Add, Sub, Min, Max;
};

class ColorArithmeticTest : public ::testing::TestWithParam<TBinaryCase> {};

TEST_P(ColorArithmeticTest, WorksPerChannel) {
  const TBinaryCase& c = GetParam();
  EXPECT_EQ(MulColor(c.A, c.B), c.Mul);
  EXPECT_EQ(AddColor(c.A, c.B), c.Add);
  EXPECT_EQ(SubColor(c.A, c.B), c.Sub);
  EXPECT_EQ(MinColor(c.A, c.B), c.Min);
  EXPECT_EQ(MaxColor(c.A, c.B), c.Max);
}

// In saturates_per_channel, 0xF0+0x20 clamps to 0xFF while the next channel still gives
// 0x10+0x20=0x30. 0x10-0x20 clamps to 0x00 and 0x0F-0x02 gives 0x0D.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColorArithmeticTest,
    ::testing::Values(
        // White is neutral for multiply and min, black for add, sub and max.
        TBinaryCase{"with_white", 0x80402010, 0xFFFFFFFF, 0x80402010, 0xFFFFFFFF, 0x00000000, 0x80402010, 0xFFFFFFFF},
        TBinaryCase{"with_black", 0x80402010, 0x00000000, 0x00000000, 0x80402010, 0x80402010, 0x00000000, 0x80402010},
        // Saturation in one channel never carries or borrows into the next.
        TBinaryCase{"saturates_per_channel", 0xF0100F01, 0x20200202, 0x1E020000, 0xFF301103, 0xD0000D00, 0x20100201,
                    0xF0200F02},
        TBinaryCase{"mul_rounds_down", 0x80808080, 0x80808080, 0x40404040, 0xFFFFFFFF, 0x00000000, 0x80808080,
                    0x80808080}),
    [](const auto& p) { return std::string(p.param.Label); });

}  // namespace
}  // namespace kel
