/*
 * Pins ScrambleBlock, which scrambles or restores a byte range in place under a 32-bit seed. The
 * checks use fixed constants and golden outputs from an independent implementation. Only whole
 * eight-byte blocks change. Restore undoes scramble for every tested length and start offset. Both
 * the seed and the range length change the result.
 */
#include "archive/Scramble.h"

#include <gtest/gtest.h>

#include "archive/CodecConstants.h"
#include "archive/CodecTestData.h"
#include "archive/PackCRC.h"

namespace kel {
namespace {

using codectest::Lcg;
using codectest::Pattern;

// The chosen constants are part of every scrambled file: they never change.
TEST(ScrambleBlock, ConstantsArePinned) {
  // Scrambled data depends on these values, so any change makes earlier data unreadable.
  EXPECT_EQ(codec::ScrambleStart, 0x4B454C42u);
  EXPECT_EQ(codec::ScrambleIncrement, 0x9E3779B9u);
  EXPECT_EQ(codec::ScrambleMask, 0x5A17C3E5u);
  EXPECT_EQ(codec::StringCodeConstant, 0xB7E1u);
  EXPECT_EQ(codec::TextCodeMask, 0x4B000000u);
  // The CRC fixes every byte of the check block, not only the 40 bytes of text compared below.
  EXPECT_EQ(PackCRC(codec::ScrambleCheckBlock.data(), codec::ScrambleCheckBlock.size()), 0xEE080E29u);
  // Reads the first 40 bytes of the check block as text.
  const std::string_view text(reinterpret_cast<const char*>(codec::ScrambleCheckBlock.data()), 40);
  EXPECT_EQ(text, "KELBRIGHT scrambled stream check block 1");
}

// One golden case: Pattern(Length) scrambled under Seed must equal Scrambled.
struct TGolden {
  size_t Length;
  uint32_t Seed;
  TBytes Scrambled;
};

// Pattern(n) scrambled, computed by an independent implementation.
TEST(ScrambleBlock, GoldenVectors) {
  const TGolden table[] = {
      {13, 0x12345678, {0x90, 0x60, 0x0A, 0xDB, 0x04, 0x94, 0xB6, 0xAF, 0x33, 0x58, 0x7D, 0xA2, 0xC7}},
      {40, 0, {0x3D, 0x36, 0x3E, 0xC9, 0xA9, 0xC2, 0x82, 0xBD, 0xD7, 0x17, 0x8A, 0x89, 0xB7, 0x57,
               0x5A, 0x69, 0xF5, 0x11, 0xF6, 0xA2, 0x01, 0xCD, 0xAB, 0x95, 0xBF, 0x23, 0xE3, 0x3E,
               0x5F, 0x7B, 0x92, 0xB1, 0xDD, 0x7C, 0x5E, 0x82, 0x29, 0x99, 0xC2, 0xFE}},
      {40, 0xDEADBEEF, {0x02, 0x89, 0x93, 0x17, 0x96, 0x7D, 0x2F, 0x63, 0xFA, 0x5A, 0xD6, 0xD3, 0x9A, 0x1A,
                        0x06, 0x33, 0xEA, 0xA4, 0x3A, 0x67, 0x3E, 0x88, 0x67, 0xCB, 0xB2, 0xB6, 0xBE, 0x73,
                        0x72, 0x3E, 0xCE, 0xEB, 0xC2, 0xEF, 0x92, 0xF7, 0x36, 0x24, 0x0E, 0x23}},
  };
  for (const auto& g : table) {
    TBytes b = Pattern(g.Length);
    // Scrambles in place, then checks the golden bytes.
    ScrambleBlock(b, TScrambleDirection::sdScramble, g.Seed);
    EXPECT_EQ(b, g.Scrambled) << g.Length << " " << g.Seed;
    // Restoring with the same seed must give back the plain pattern.
    ScrambleBlock(b, TScrambleDirection::sdRestore, g.Seed);
    EXPECT_EQ(b, Pattern(g.Length));
  }
  // The 100000-byte result is checked through its CRC rather than stored byte for byte.
  TBytes big = Lcg(100000, 2);
  ScrambleBlock(big, TScrambleDirection::sdScramble, 0x9E3779B9);
  EXPECT_EQ(PackCRC(big), 0x0D5F088Bu);
}

// Ranges shorter than one 8-byte block are left as they are for any seed.
TEST(ScrambleBlock, ShortRangeUnchanged) {
  for (size_t n = 0; n < 8; ++n) {
    TBytes b = Pattern(n);
    ScrambleBlock(b, TScrambleDirection::sdScramble, 1234);
    EXPECT_EQ(b, Pattern(n));
  }
  // A null pointer with length 0 must be accepted and do nothing.
  ScrambleBlock(nullptr, 0, TScrambleDirection::sdRestore, 0);
}

// 13 = 8 + 5: the first block changes and the five bytes of the tail stay as they were.
TEST(ScrambleBlock, ThirteenBytesKeepTheirLastFive) {
  const TBytes plain = Pattern(13);
  TBytes b = plain;
  ScrambleBlock(b, TScrambleDirection::sdScramble, 99);
  EXPECT_NE(TBytes(b.begin(), b.begin() + 8), TBytes(plain.begin(), plain.begin() + 8));
  EXPECT_EQ(TBytes(b.begin() + 8, b.end()), TBytes(plain.begin() + 8, plain.end()));
}

TEST(ScrambleBlock, RoundTripsEveryLengthAndAlignment) {
  const TBytes source = Lcg(300, 3);
  // Offsets 0 to 7 make the range start at every alignment within the buffer.
  for (size_t offset = 0; offset < 8; ++offset) {
    // Stepping by 7 makes the lengths hit every remainder mod 8.
    for (size_t n = 0; n + offset <= source.size(); n += 7) {
      for (uint32_t seed : {0u, 1u, 0x80000000u, 0xFFFFFFFFu}) {
        TBytes b = source;
        ScrambleBlock(b.data() + offset, n, TScrambleDirection::sdScramble, seed);
        // Only lengths of at least one block must change the buffer.
        if (n >= 8) {
          EXPECT_NE(b, source);
        }
        ScrambleBlock(b.data() + offset, n, TScrambleDirection::sdRestore, seed);
        EXPECT_EQ(b, source) << offset << " " << n << " " << seed;
      }
    }
  }
}

TEST(ScrambleBlock, SeedAndLengthMatter) {
  TBytes a = Pattern(64), b = Pattern(64);
  ScrambleBlock(a, TScrambleDirection::sdScramble, 1);
  ScrambleBlock(b, TScrambleDirection::sdScramble, 2);
  EXPECT_NE(a, b);
  // Restoring with the wrong seed does not give back the plain text.
  ScrambleBlock(a, TScrambleDirection::sdRestore, 2);
  EXPECT_NE(a, Pattern(64));
  // The same bytes as the start of a longer range scramble differently.
  TBytes c = Pattern(72);
  // The first 64 bytes of a 72-byte range scramble differently from a 64-byte range, so the length
  // feeds the result.
  ScrambleBlock(c, TScrambleDirection::sdScramble, 1);
  ScrambleBlock(b = Pattern(64), TScrambleDirection::sdScramble, 1);
  EXPECT_NE(TBytes(c.begin(), c.begin() + 64), b);
}

}  // namespace
}  // namespace kel
