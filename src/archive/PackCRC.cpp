/*
 * Computes the pack checksum with lane arithmetic: four 16-bit lanes in one 64-bit word, added
 * lane-wise by Add16, rotated per 32-bit half, then folded into 32 bits by signed lane products.
 */
#include "archive/PackCRC.h"

#include "archive/LittleEndian.h"

namespace kel {

namespace {

constexpr uint64_t LaneHigh = 0x8000800080008000ull;

// Lane-wise 16-bit addition, wrapping inside each lane.
inline uint64_t Add16(uint64_t a, uint64_t b) {
  // Clearing each lane's top bit keeps carries from crossing lanes; the xor then puts back the top
  // bit as the carry-free sum of both tops.
  return ((a & ~LaneHigh) + (b & ~LaneHigh)) ^ ((a ^ b) & LaneHigh);
}

// Rotates each 32-bit half left by 3.
inline uint64_t Rotl3Halves(uint64_t a) {
  return ((a << 3) & 0xFFFFFFF8FFFFFFF8ull) | ((a >> 29) & 0x0000000700000007ull);
}

}  // namespace

uint32_t PackCRC(const void* data, size_t length) {
  if (length < 8) return 0;
  const auto* p = static_cast<const uint8_t*>(data);
  const size_t blocks = length / 8;
  uint64_t a = 0, s = 0;
  for (size_t i = 0; i < blocks; ++i) {
    s = Add16(s, PackCRCStep);
    a = Rotl3Halves(Add16(a, LoadLE64(p + 8 * i) ^ s));
  }
  const auto a0 = static_cast<int16_t>(a), a1 = static_cast<int16_t>(a >> 16);
  const auto a2 = static_cast<int16_t>(a >> 32), a3 = static_cast<int16_t>(a >> 48);
  const int64_t sum = int64_t{a0} * a2 + int64_t{a1} * a3;
  return static_cast<uint32_t>(sum);
}

}  // namespace kel
