// Picture files kept beside the tests (tests/graphics/fixtures): the
// files, their reference pixel dumps, and a destination that a failed load
// must leave as it was.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/BinaryStream.h"
#include "graphics/ALSGBitmap.h"

namespace kel::test {

// Malformed and fuzzer-found inputs whose names start with prefix.
inline std::vector<std::string> DamagedFixtures(const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(KEL_GRAPHICS_FIXTURES)) {
    const std::string n = e.path().filename().string();
    if (n.starts_with(prefix)) names.push_back(n);
  }
  return names;
}

inline TBytes ReadFile(const std::string& name) {
  std::ifstream f(std::string(KEL_GRAPHICS_FIXTURES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(f.good()) << name;
  return TBytes(std::istreambuf_iterator<char>(f), {});
}

// Reference dump (made by Pillow, or djpeg for JPEG): u32 width, u32
// height, then 0xAARRGGBB pixels top down.
inline void ExpectEqualsReference(const TALSGBitmap& b, const std::string& name) {
  const TBytes ref = ReadFile(name + ".ref");
  TBinaryReader r(ref);
  const int32_t w = r.I32(), h = r.I32();
  ASSERT_EQ(b.Width(), w) << name;
  ASSERT_EQ(b.Height(), h) << name;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t want = r.U32();
      ASSERT_EQ(b.Pixel(x, y), want) << name << " at " << x << "," << y;
    }
  ASSERT_TRUE(r.Ok() && r.AtEnd()) << name;
}

// A destination that a failed load must leave as it was.
inline TALSGBitmap Sentinel() {
  TALSGBitmap b;
  EXPECT_TRUE(b.SetSize(3, 2));
  b.SetPixel(1, 1, 0x80ABCDEF);
  b.AlphaCheck();
  return b;
}

inline void ExpectSentinel(const TALSGBitmap& b) {
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(b.Height(), 2);
  EXPECT_EQ(b.Pixel(1, 1), 0x80ABCDEFu);
  EXPECT_NE(b.AlphaFlag(), afNoAlpha);
}

}  // namespace kel::test
