// The pack checksum: the CRC field of pack entries and envelopes, also used
// to condense a key block into a key number.
//
// Over L bytes: 0 when L < 8; otherwise only the first L div 8 eight-byte
// blocks count (trailing bytes are ignored).  A and S are four 16-bit lanes,
// both starting at 0; per block B (little-endian 64-bit):
//   S += 0xA35793A7A35793A7 (lane-wise);  A += B xor S (lane-wise);
//   each 32-bit half of A rotates left by 3.
// The result is a0*a2 + a1*a3 over A's lanes read as signed (a0 lowest),
// modulo 2^32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kel {

inline constexpr uint64_t PackCRCStep = 0xA35793A7A35793A7ull;

uint32_t PackCRC(const void* data, size_t length);
inline uint32_t PackCRC(std::span<const uint8_t> data) { return PackCRC(data.data(), data.size()); }

}  // namespace kel
