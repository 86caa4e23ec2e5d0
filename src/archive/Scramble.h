// The seeded block scrambler: a reversible in-place transform of a byte range
// under a 32-bit seed, used for hash-table file bodies, the pack trailer's
// check text and the scrambled stream.
//
// The range is taken as 8-byte blocks of two independent little-endian 32-bit
// lanes.  Bytes after the last whole block are left as they are; a range
// shorter than 8 bytes is left unchanged.  Per block, lane-wise:
//   d = c xor (d + increment);  out = in xor d;  c = the plain block
// with d starting at the start word and c at (length + seed) xor mask, where
// length is the range's length in bytes taken modulo 2^32.  The constants
// are in CodecConstants.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kel {

enum class TScrambleDirection : uint8_t { sdScramble, sdRestore };

void ScrambleBlock(void* data, size_t length, TScrambleDirection direction, uint32_t seed);
inline void ScrambleBlock(std::span<uint8_t> data, TScrambleDirection direction, uint32_t seed) {
  ScrambleBlock(data.data(), data.size(), direction, seed);
}

}  // namespace kel
