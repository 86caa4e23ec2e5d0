#include "archive/ColorMath.h"

#include <algorithm>

namespace kel {

namespace {

// Applies f to each of the four channels of a and b.
template <typename F>
uint32_t PerChannel(uint32_t a, uint32_t b, F f) {
  uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t x = (a >> shift) & 0xFF;
    const uint32_t y = (b >> shift) & 0xFF;
    result |= (uint32_t(f(x, y)) & 0xFF) << shift;
  }
  return result;
}

}  // namespace

uint32_t MixColor(uint32_t a, uint32_t b, int32_t c) {
  // A negative weight would push channels out of 0..255; it means "all a".
  if (c <= 0) return a;
  if (c >= 255) return b;
  const uint32_t w = uint32_t(c);
  return PerChannel(a, b, [w](uint32_t x, uint32_t y) { return (x * (255 - w) + y * w) / 255; });
}

uint32_t MulColor(uint32_t a, uint32_t b) {
  return PerChannel(a, b, [](uint32_t x, uint32_t y) { return x * y / 255; });
}

uint32_t AddColor(uint32_t a, uint32_t b) {
  return PerChannel(a, b, [](uint32_t x, uint32_t y) { return std::min<uint32_t>(x + y, 255); });
}

uint32_t SubColor(uint32_t a, uint32_t b) {
  return PerChannel(a, b, [](uint32_t x, uint32_t y) { return x > y ? x - y : 0; });
}

uint32_t MinColor(uint32_t a, uint32_t b) {
  return PerChannel(a, b, [](uint32_t x, uint32_t y) { return std::min(x, y); });
}

uint32_t MaxColor(uint32_t a, uint32_t b) {
  return PerChannel(a, b, [](uint32_t x, uint32_t y) { return std::max(x, y); });
}

}  // namespace kel
