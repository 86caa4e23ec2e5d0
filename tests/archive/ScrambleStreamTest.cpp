/*
 * Tests stream scrambling and text scrambling by their visible results. Mode 0 copies the source
 * whatever the seed. Mode 1 puts a 64-byte check block before the payload and scrambles both under
 * a seed, and RestoreStream must refuse any other mode, seed or length. ScrambleText turns a
 * UTF-16 string, a code number and a key into upper-case hexadecimal: a four-digit header, then
 * four digits per character, which RestoreText reads back. Golden values fix the exact output, so
 * data written earlier stays readable.
 */
#include "archive/ScrambleStream.h"

#include <gtest/gtest.h>

#include "archive/CodecConstants.h"
#include "archive/CodecTestData.h"

namespace kel {
namespace {

using codectest::Bytes;
using codectest::Lcg;

// ---------------------------------------------------------------- streams

TEST(ScrambleStream, ModeZeroCopies) {
  TMemoryStream src(Bytes("plain data"));
  // The source position is moved on purpose: copying still takes the whole Data, and the copy
  // starts at position 0.
  src.Seek(3);
  // Seeds 0, 7 and all-ones give the same copy, so mode 0 ignores the seed.
  for (uint32_t seed : {0u, 7u, 0xFFFFFFFFu}) {
    auto s = ScrambleStream(&src, 0, seed);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Data(), src.Data());
    EXPECT_EQ(s->Position(), 0u);
    // Restoring in mode 0 with a different seed still copies unchanged.
    auto r = RestoreStream(&src, 0, seed ^ 0x55);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Data(), src.Data());
  }
}

// Pins the exact 67 bytes, 64 of check block plus the three payload bytes, for seed 7.
TEST(ScrambleStream, ModeOneGolden) {
  // The check block and "abc", scrambled under seed 7 (independent implementation).
  const TBytes expected = {
      0x1F, 0x43, 0x27, 0xF1, 0x06, 0x4F, 0x2C, 0xFB, 0x12, 0xE5, 0x9D, 0x70, 0x2D, 0xA8, 0x88, 0x7B, 0xC7, 0x7B,
      0x31, 0xF1, 0x19, 0x56, 0x02, 0xBF, 0x69, 0x90, 0xC8, 0x2C, 0x38, 0x8D, 0xB6, 0x76, 0x80, 0x79, 0x6C, 0xE2,
      0x02, 0x6C, 0x4E, 0xE6, 0x79, 0xF6, 0x59, 0x47, 0x7C, 0xE2, 0x88, 0x51, 0x10, 0x47, 0xC8, 0x71, 0xDE, 0x15,
      0xD2, 0x2C, 0xF4, 0xC6, 0xC4, 0x82, 0xDB, 0xB3, 0x74, 0x6E, 0x61, 0x62, 0x63};
  TMemoryStream src(Bytes("abc"));
  auto s = ScrambleStream(&src, 1, 7);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Data(), expected);
  // RestoreStream reads the scrambled stream itself and returns only the payload, positioned at 0.
  auto r = RestoreStream(s.get(), 1, 7);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Data(), Bytes("abc"));
  EXPECT_EQ(r->Position(), 0u);
}

TEST(ScrambleStream, ModeOneRoundTrips) {
  // The lengths straddle the 8-byte block size and the 64-byte check block, and include 0 and one
  // large input.
  for (size_t n : {0u, 1u, 7u, 8u, 63u, 64u, 65u, 1000u, 100000u}) {
    TMemoryStream src(Lcg(n, uint32_t(n)));
    auto s = ScrambleStream(&src, 1, 0xC0FFEE);
    ASSERT_TRUE(s);
    // Mode 1 adds exactly the 64-byte check block for every tested length.
    EXPECT_EQ(s->Size(), n + 64);
    auto r = RestoreStream(s.get(), 1, 0xC0FFEE);
    ASSERT_TRUE(r) << n;
    EXPECT_EQ(r->Data(), src.Data());
  }
}

TEST(ScrambleStream, RestoreRefusals) {
  TMemoryStream src(Lcg(500, 1));
  auto s = ScrambleStream(&src, 1, 42);
  ASSERT_TRUE(s);
  // Each refusal gives an empty result rather than wrongly restored bytes.
  EXPECT_FALSE(RestoreStream(s.get(), 1, 43));           // another seed
  EXPECT_FALSE(RestoreStream(s.get(), 2, 42));           // another mode
  // A negative mode is refused like an unknown positive one.
  EXPECT_FALSE(RestoreStream(s.get(), -1, 42));
  // 63 bytes is one short of the check block, so the check block cannot even be read.
  TMemoryStream shortOne(TBytes(s->Data().begin(), s->Data().begin() + 63));
  EXPECT_FALSE(RestoreStream(&shortOne, 1, 42));          // under 64 bytes
  TMemoryStream damaged(s->Data());
  // Byte 10 lies inside the check block, and a single flipped bit there is detected.
  damaged.Data()[10] ^= 1;
  EXPECT_FALSE(RestoreStream(&damaged, 1, 42));
  TMemoryStream grown(s->Data());
  // Appending one zero byte makes restore fail, because the length takes part in the scrambling.
  grown.Data().push_back(0);  // the length is part of the key
  EXPECT_FALSE(RestoreStream(&grown, 1, 42));
  // Scrambling also refuses mode 2, not only restoring.
  EXPECT_FALSE(ScrambleStream(&src, 2, 42));
  EXPECT_FALSE(ScrambleStream(nullptr, 0, 0));
  EXPECT_FALSE(RestoreStream(nullptr, 0, 0));
}

// An empty source still gives a stream, made of the check block alone, and it restores to zero
// bytes.
TEST(ScrambleStream, CheckBlockAlone) {
  TMemoryStream empty;
  auto s = ScrambleStream(&empty, 1, 9);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Size(), 64u);
  auto r = RestoreStream(s.get(), 1, 9);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Size(), 0u);
}

// ---------------------------------------------------------------- texts

TEST(ScrambleText, Golden) {
  // Independent implementation.
  EXPECT_EQ(ScrambleText(u"", 0, u""), u"0000");
  // Five characters give 4 + 4 × 5 = 24 hexadecimal digits.
  EXPECT_EQ(ScrambleText(u"\u3053\u3093\u306B\u3061\u306F", 12345, u"key"), u"0500DC021353FCDB3D1C8A1E");
  EXPECT_EQ(ScrambleText(u"consumer-secret-XYZ", 0x7FFFFFFF, u""),
            u"130010EB5B9253C8F578BAFA750D049FD831DEC34F56E0E8AD7A650D059FDD31DFC36356DDE8977A");
}

// "0000" is a zero-length header, so it restores to empty whatever the code and key.
TEST(ScrambleText, EdgeCases) {
  EXPECT_EQ(RestoreText(u"0000", 0, u""), u"");
  EXPECT_EQ(RestoreText(u"0000", 99, u"key"), u"");
  EXPECT_EQ(RestoreText(u"", 0, u""), u"");
  // A last odd digit is ignored; lower case is read; a pair that is not
  // hexadecimal is the byte 0.
  const std::u16string hex = ScrambleText(u"odd", 5, u"k");
  // Hex digits are read in pairs, so the extra single "F" is never used.
  EXPECT_EQ(RestoreText(hex + u"F", 5, u"k"), u"odd");
  std::u16string lower = hex;
  // Adding 32 turns 'A'–'F' into 'a'–'f'.
  for (auto& c : lower)
    if (c >= u'A' && c <= u'F') c = static_cast<char16_t>(c + 32);
  EXPECT_EQ(RestoreText(lower, 5, u"k"), u"odd");
  // "zz" is read as byte 0, so with "00" the header still means length 0.
  EXPECT_EQ(RestoreText(u"zz00", 5, u"k"), u"");  // length 0
  // The header "0100" promises more than the following "zz" can give, so the result is empty.
  EXPECT_EQ(RestoreText(u"0100zz", 5, u"k"), u"");  // cut short
  // A header of "FFFF" counts as a negative length and restores to empty.
  EXPECT_EQ(RestoreText(u"FFFF", 5, u""), u"");   // negative length
  // The mask joins the code number: numbers differing only in its bits match.
  EXPECT_EQ(ScrambleText(u"abc", 1, u""), ScrambleText(u"abc", 1 | codec::TextCodeMask, u""));
  // Codes 1 and 2 differ outside the mask bits, so their outputs differ.
  EXPECT_NE(ScrambleText(u"abc", 1, u""), ScrambleText(u"abc", 2, u""));
}

TEST(ScrambleText, RoundTripTable) {
  // The keys include an empty key, a non-ASCII character and a single NUL, so a NUL inside the key
  // is kept as a character.
  const std::u16string keys[] = {u"", u"k", u"a longer key text", u"\u9375", std::u16string(1, u'\0')};
  // The codes cover zero, the sign bit and all-ones.
  const uint32_t codes[] = {0, 1, 12345, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  std::vector<std::u16string> texts = {u"", u"a", u"hello world", u"\u3053\u3093\u306B\u3061\u306F\U0001F600",
                                       std::u16string(5, u'\0')};
  std::u16string longest;
  // Multiplying by 7919 and keeping 16 bits spreads the values over the whole UTF-16 range,
  // surrogates included. The 32767 characters are the longest text tested.
  for (size_t i = 0; i < 32767; ++i) longest.push_back(static_cast<char16_t>(i * 7919u));
  texts.push_back(longest);
  for (const auto& t : texts)
    for (uint32_t n : codes)
      for (const auto& k : keys) {
        const std::u16string hex = ScrambleText(t, n, k);
        // Length counts UTF-16 units, so the emoji's surrogate pair takes eight digits.
        EXPECT_EQ(hex.size(), 4 + 4 * t.size());
        EXPECT_EQ(RestoreText(hex, n, k), t);
        // CodeText with a direction is also tested directly: scrambling and then restoring gives
        // back the input.
        EXPECT_EQ(CodeText(CodeText(t, n, k, TTextDirection::tdScramble), n, k, TTextDirection::tdRestore), t);
      }
}

TEST(ScrambleText, MixKeyText) {
  EXPECT_EQ(MixKeyText(u"abc", u""), u"abc");
  // Worked example: 'a' (0x61) XOR 1 = 0x60, 'b' (0x62) XOR 2 = 0x60, and the key wraps round, so
  // 'c' (0x63) XOR 1 = 0x62.
  EXPECT_EQ(MixKeyText(u"abc", std::u16string(u"\x01\x02", 2)), std::u16string(u"\x60\x60\x62", 3));
  // Mixing twice with the same key gives back the text.
  EXPECT_EQ(MixKeyText(MixKeyText(u"some text", u"key"), u"key"), u"some text");
}

}  // namespace
}  // namespace kel
