#include <gtest/gtest.h>

#include <string>

#include "archive/StringHash.h"

namespace kel {
namespace {

using namespace std::string_literals;

// Reference: the unit at 1-based position i shifted by (i and 7), summed in
// 64 bits and reduced modulo 2^30 at the end.
int32_t ReferenceHash(const std::u16string& s) {
  uint64_t h = 0;
  for (size_t i = 0; i < s.size(); ++i) h += uint64_t(s[i]) << ((i + 1) & 7);
  return int32_t(h & 0x3FFFFFFF);
}

TEST(StringHash, KnownValues) {
  const struct {
    std::u16string text;
    int32_t hash;
  } cases[] = {
      {u"", 0},
      {u"a", 194},
      {u"ab", 586},
      {u"abcdefghi", 26236},
      // The eighth unit is not shifted, the ninth is shifted by 1 again.
      {u"\u0000\u0000\u0000\u0000\u0000\u0000\u0000\u0001"s, 1},
      {u"\u0000\u0000\u0000\u0000\u0000\u0000\u0000\u0000\u0001"s, 2},
      {u"\u0000\u0000\u0000\u0000\u0000\u0000\u0001"s, 128},
  };
  for (const auto& c : cases) EXPECT_EQ(StringHash(c.text), c.hash) << c.text.size();
}

TEST(StringHash, WrapsAtThirtyBitsForLongHighUnits) {
  // 0xFFFF shifted by 7 is close to 2^23; a few thousand of them pass 2^30
  // many times over.  The running mask must equal the final reduction.
  std::u16string s(20000, u'\uFFFF');
  for (size_t i = 0; i < s.size(); i += 7) s[i] = char16_t(0x8000 + i % 0x7FFF);
  const int32_t h = StringHash(s);
  EXPECT_EQ(h, ReferenceHash(s));
  EXPECT_GE(h, 0);
  EXPECT_LT(h, 1 << 30);
}

TEST(StringHash, IsCaseSensitive) { EXPECT_NE(StringHash(u"ABC"), StringHash(u"abc")); }

}  // namespace
}  // namespace kel
