/*
 * Tests PackCRC in two ways: against fixed checksums, and against ReferenceCRC, a plain four-lane
 * implementation kept in this file. The golden tables pin exact values for chosen inputs. The
 * reference comparison covers many lengths and every start offset within an 8-byte block,
 * including lane values at the signed 16-bit extreme.
 */
#include "archive/PackCRC.h"

#include <gtest/gtest.h>

#include <array>

#include "archive/CodecTestData.h"

namespace kel {
namespace {

using codectest::Lcg;
using codectest::Pattern;

// A direct reading of the definition: four 16-bit lanes, one block at a time.
uint32_t ReferenceCRC(const uint8_t* p, size_t length) {
  // A checksum covers only whole 8-byte blocks, so anything shorter yields 0.
  if (length < 8) return 0;
  // a holds the lane accumulators and s the running keys; each block adds k to s before mixing.
  std::array<uint16_t, 4> a{}, s{}, k{0x93A7, 0xA357, 0x93A7, 0xA357};
  for (size_t blk = 0; blk < length / 8; ++blk) {
    for (int l = 0; l < 4; ++l) {
      // Each lane reads a little-endian 16-bit word from its two bytes in the block.
      const uint16_t b = static_cast<uint16_t>(p[8 * blk + 2 * l] | (p[8 * blk + 2 * l + 1] << 8));
      s[l] = static_cast<uint16_t>(s[l] + k[l]);
      a[l] = static_cast<uint16_t>(a[l] + (b ^ s[l]));
    }
    for (int h = 0; h < 2; ++h) {
      // Lanes 0 and 1, then lanes 2 and 3, are joined into a 32-bit value, rotated left by 3 bits,
      // and split back into the two lanes.
      uint32_t v = a[2 * h] | (uint32_t{a[2 * h + 1]} << 16);
      v = (v << 3) | (v >> 29);
      a[2 * h] = static_cast<uint16_t>(v);
      a[2 * h + 1] = static_cast<uint16_t>(v >> 16);
    }
  }
  // Lanes are read as signed 16-bit values and the products are summed in 64 bits. With all lanes
  // at -32768, each product is 2^30 and the sum is 2^31, which would overflow int32. The result
  // keeps the low 32 bits, 0x80000000.
  const int64_t sum = int64_t{int16_t(a[0])} * int16_t(a[2]) + int64_t{int16_t(a[1])} * int16_t(a[3]);
  return static_cast<uint32_t>(sum);
}

struct TGolden {
  size_t Length;
  uint32_t Crc;
};

// Pattern(n) checksums, computed by an independent implementation.
TEST(PackCRC, GoldenPatterns) {
  const TGolden table[] = {{0, 0},           {7, 0},           {8, 0xDFEB6A58},   {9, 0xDFEB6A58},
                           {13, 0xDFEB6A58}, {16, 0xF7A7D68E}, {64, 0xEDFB7332},  {1000, 0x1C4FDD1D},
                           {4099, 0xFC280E28}};
  for (const auto& g : table) {
    const TBytes b = Pattern(g.Length);
    EXPECT_EQ(PackCRC(b.data(), b.size()), g.Crc) << "length " << g.Length;
  }
}

TEST(PackCRC, GoldenOthers) {
  EXPECT_EQ(PackCRC(codectest::SampleText()), 0x22BDC80Au);
  EXPECT_EQ(PackCRC(TBytes(64, 0xFF)), 0x5B1E8CF4u);
  EXPECT_EQ(PackCRC(Lcg(100000, 1)), 0xF5E76E37u);
}

TEST(PackCRC, ShortRangesAreZero) {
  const TBytes b = Pattern(8);
  // Lengths 0 to 7 give 0, and a null pointer with length 0 is accepted.
  for (size_t n = 0; n < 8; ++n) EXPECT_EQ(PackCRC(b.data(), n), 0u) << n;
  EXPECT_EQ(PackCRC(nullptr, 0), 0u);
}

TEST(PackCRC, TrailingBytesIgnored) {
  TBytes b = Pattern(21);
  const uint32_t first16 = PackCRC(b.data(), 16);
  // Lengths 16 to 20 all match the 16-byte result, because bytes past the last whole block are
  // ignored. Flipping byte 20 changes nothing for the same reason.
  for (size_t n = 16; n < 24 && n <= b.size(); ++n) EXPECT_EQ(PackCRC(b.data(), n), first16);
  b[20] ^= 0xFF;
  EXPECT_EQ(PackCRC(b), first16);
}

TEST(PackCRC, MatchesReferenceAtEveryAlignment) {
  const TBytes data = Lcg(4096 + 8, 7);
  // Offsets 0 to 7 start the data at every position within an 8-byte block.
  for (size_t offset = 0; offset < 8; ++offset)
    for (size_t n : {8u, 15u, 16u, 100u, 1001u, 4096u})
      EXPECT_EQ(PackCRC(data.data() + offset, n), ReferenceCRC(data.data() + offset, n)) << offset << " " << n;
}

TEST(PackCRC, ExtremeLanesDoNotOverflow) {
  // Lanes of -32768 make both products 2^30: the sum wraps to 2^31.
  for (uint32_t seed = 0; seed < 64; ++seed) {
    const TBytes b = Lcg(64, seed);
    EXPECT_EQ(PackCRC(b), ReferenceCRC(b.data(), b.size()));
  }
}

}  // namespace
}  // namespace kel
