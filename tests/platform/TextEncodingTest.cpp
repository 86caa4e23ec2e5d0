#include "platform/TextEncoding.h"

#include <gtest/gtest.h>

namespace kel {
namespace {

TEST(TextEncodingTest, DetectBom) {
  struct TCase {
    std::string Bytes;
    std::optional<TTextEncoding> Encoding;
    size_t Length;
  };
  const TCase cases[] = {
      {"\xEF\xBB\xBFx", TTextEncoding::teUtf8, 3},
      {"\xFF\xFEx\0", TTextEncoding::teUtf16LE, 2},
      {"\xFE\xFF\0x", TTextEncoding::teUtf16BE, 2},
      {"\xEF\xBB", std::nullopt, 0},
      {"\x93\xFA", std::nullopt, 0},
      {"", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const auto bom = DetectBom(c.Bytes);
    ASSERT_EQ(bom.has_value(), c.Encoding.has_value());
    if (bom) {
      EXPECT_EQ(bom->Encoding, *c.Encoding);
      EXPECT_EQ(bom->Length, c.Length);
    }
  }
}

TEST(TextEncodingTest, DecodeUtf16BothOrdersDropsOddByte) {
  EXPECT_EQ(DecodeText(std::string("A\0\xE5\x65\x7F", 5), TTextEncoding::teUtf16LE), u"A日");
  EXPECT_EQ(DecodeText(std::string("\0A\x65\xE5", 4), TTextEncoding::teUtf16BE), u"A日");
  EXPECT_EQ(DecodeText("a\xFF" "b", TTextEncoding::teUtf8), u"a\uFFFDb");
}

class Cp932Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveCp932()) GTEST_SKIP() << "this system's iconv has no CP932";
  }
};

TEST_F(Cp932Test, Decode) {
  struct TCase {
    std::string Bytes;
    std::u16string Text;
  };
  const TCase cases[] = {
      {"\x5C~", u"\\~"},                           // backslash and tilde, not yen and overline
      {"\x93\xFA\x96\x7B", u"日本"},                // double-byte kanji
      {"\x82\xA0\x83\x41", u"あア"},
      {"\xB1\xDD", u"\uFF71\uFF9D"},                // half-width katakana
      {"\x87\x40", u"\u2460"},                      // NEC special row (circled 1)
      {"a\x93", u"a\uFFFD"},                        // lead byte cut off at the end
      {"\x81\x20z", u"\uFFFD z"},                   // lead byte with no valid trail
      {"\xFF" "abc", u"\uFFFDabc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Bytes);
    EXPECT_EQ(DecodeText(c.Bytes, TTextEncoding::teCp932), c.Text);
  }
  // Longer than one conversion buffer.
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "\x93\xFA";
  const auto text = DecodeText(many + "\x93", TTextEncoding::teCp932);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, std::u16string(5000, u'日') + u"\uFFFD");
}

TEST_F(Cp932Test, Encode) {
  EXPECT_EQ(EncodeCp932(u"日本\\~ｱ"), "\x93\xFA\x96\x7B\\~\xB1");
  // Characters code page 932 lacks become one '?' each, surrogate pairs
  // included; a lone surrogate too.
  EXPECT_EQ(EncodeCp932(u"a\u00E9b"), "a?b");
  EXPECT_EQ(EncodeCp932(u"x\U0001F600y"), "x?y");
  EXPECT_EQ(EncodeCp932(std::u16string(u"x") + char16_t(0xD800) + u"y"), "x?y");
  EXPECT_EQ(EncodeCp932(std::u16string(u"x") + char16_t(0xD800)), "x?");
  // Round trip through a long text.
  std::u16string longText;
  for (int i = 0; i < 3000; ++i) longText += u"あa日\\";
  const auto bytes = EncodeCp932(longText);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(DecodeText(*bytes, TTextEncoding::teCp932), longText);
}

}  // namespace
}  // namespace kel
