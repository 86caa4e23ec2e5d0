/*
 * Applies the lane-wise chained xor in place over whole 8-byte blocks, with one loop for each
 * direction.
 */
#include "archive/Scramble.h"

#include "archive/CodecConstants.h"
#include "archive/LittleEndian.h"

namespace kel {

void ScrambleBlock(void* data, size_t length, TScrambleDirection direction, uint32_t seed) {
  if (length < 8) return;
  auto* p = static_cast<uint8_t*>(data);
  const size_t blocks = length / 8;
  // The length is cut to 32 bits here, and the same bytes restored under another length get a
  // different key stream.
  const uint32_t c0 = (static_cast<uint32_t>(length) + seed) ^ codec::ScrambleMask;
  uint32_t dLo = codec::ScrambleStart, dHi = codec::ScrambleStart;
  uint32_t cLo = c0, cHi = c0;
  if (direction == TScrambleDirection::sdScramble) {
    for (size_t i = 0; i < blocks; ++i, p += 8) {
      const uint32_t lo = LoadLE32(p), hi = LoadLE32(p + 4);
      dLo = cLo ^ (dLo + codec::ScrambleIncrement);
      dHi = cHi ^ (dHi + codec::ScrambleIncrement);
      StoreLE32(p, lo ^ dLo);
      StoreLE32(p + 4, hi ^ dHi);
      // The chain continues from the plain block, saved before it was overwritten, so restoring
      // can rebuild the same d values from the block it has just recovered.
      cLo = lo;
      cHi = hi;
    }
  } else {
    for (size_t i = 0; i < blocks; ++i, p += 8) {
      dLo = cLo ^ (dLo + codec::ScrambleIncrement);
      dHi = cHi ^ (dHi + codec::ScrambleIncrement);
      cLo = LoadLE32(p) ^ dLo;
      cHi = LoadLE32(p + 4) ^ dHi;
      StoreLE32(p, cLo);
      StoreLE32(p + 4, cHi);
    }
  }
}

}  // namespace kel
