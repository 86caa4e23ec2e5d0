// Per-channel arithmetic on 32-bit colours 0xAARRGGBB.
//
// Every function treats the four 8-bit channels alike, alpha included, and
// never lets one channel spill into the next.
#pragma once

#include <cstdint>

namespace kel {

// a for c <= 0, b for c >= 255, otherwise per channel
// (a * (255 - c) + b * c) div 255.
uint32_t MixColor(uint32_t a, uint32_t b, int32_t c);
// Per channel a * b div 255.
uint32_t MulColor(uint32_t a, uint32_t b);
// Per channel a + b, at most 255.
uint32_t AddColor(uint32_t a, uint32_t b);
// Per channel a - b, at least 0.
uint32_t SubColor(uint32_t a, uint32_t b);
// Per channel minimum / maximum.
uint32_t MinColor(uint32_t a, uint32_t b);
uint32_t MaxColor(uint32_t a, uint32_t b);

}  // namespace kel
