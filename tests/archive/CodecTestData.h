// Deterministic inputs shared by the codec tests (the same formulas generated
// their golden vectors).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/BinaryStream.h"

namespace kel::codectest {

// Byte i is (i * mul + add) mod 256.
inline TBytes Pattern(size_t n, uint32_t mul = 37, uint32_t add = 11) {
  TBytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * mul + add);
  return b;
}

// Bits 16..23 of the C library's classic linear congruential generator.
inline TBytes Lcg(size_t n, uint32_t seed) {
  TBytes b(n);
  uint32_t s = seed;
  for (size_t i = 0; i < n; ++i) {
    s = s * 1103515245u + 12345u;
    b[i] = static_cast<uint8_t>(s >> 16);
  }
  return b;
}

inline TBytes Masked(TBytes b, uint8_t mask) {
  for (auto& x : b) x &= mask;
  return b;
}

inline TBytes Bytes(std::string_view s) { return TBytes(s.begin(), s.end()); }

inline const TBytes& SampleText() {
  static const TBytes text = [] {
    std::string s;
    for (int i = 0; i < 4; ++i) s += "It was a bright cold day in April, and the clocks were striking thirteen. ";
    s += "KELBRIGHT KELBRIGHT KELBRIGHT";
    return Bytes(s);
  }();
  return text;
}

// Text-like words, random bytes and runs, interleaved in blocks of a few KB.
inline TBytes Mixed(size_t n, uint32_t seed = 1) {
  static const char* const Words[] = {"the ", "clock ", "struck ", "thirteen ", "and ", "KELBRIGHT ", "window ",
                                      "message ", "\\t,\"", "@@top ", "save ", "load ", "\r\n"};
  TBytes out;
  out.reserve(n);
  uint32_t s = seed;
  auto next = [&s] { return s = s * 1103515245u + 12345u, s >> 8; };
  while (out.size() < n) {
    const uint32_t kind = next() % 3, len = 1024 + next() % 4096;
    for (uint32_t i = 0; i < len && out.size() < n; ) {
      if (kind == 0) {
        for (const char* w = Words[next() % 13]; *w && out.size() < n; ++w, ++i) out.push_back(uint8_t(*w));
      } else if (kind == 1) {
        out.push_back(static_cast<uint8_t>(next()));
        ++i;
      } else {
        const uint8_t v = static_cast<uint8_t>(next());
        for (uint32_t k = 0, r = 16 + next() % 200; k < r && out.size() < n; ++k, ++i) out.push_back(v);
      }
    }
  }
  return out;
}

}  // namespace kel::codectest
