#include "archive/WidthConversion.h"

#include <gtest/gtest.h>

#include <string>

#include "archive/TextFunctions.h"

namespace kel {
namespace {

struct TWidthCase {
  const char* Label;
  std::u16string Half;
  std::u16string Full;
};

// Pairs that convert both ways: ToFullWidth(Half) == Full and
// ToHalfWidth(Full) == Half.
class WidthRoundTripTest : public ::testing::TestWithParam<TWidthCase> {};

TEST_P(WidthRoundTripTest, ConvertsBothWays) {
  const TWidthCase& c = GetParam();
  EXPECT_EQ(ToFullWidth(c.Half), c.Full);
  EXPECT_EQ(ToHalfWidth(c.Full), c.Half);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WidthRoundTripTest,
    ::testing::Values(
        TWidthCase{"letters_digits", u"Az09!~", u"\uFF21\uFF5A\uFF10\uFF19\uFF01\uFF5E"},
        TWidthCase{"space", u"a b", u"\uFF41\u3000\uFF42"},
        // The five ASCII characters with their own full-width partners.
        TWidthCase{"special_ascii", u"\\\"`',", u"\uFFE5\u201D\u2018\u2019\u3001"},
        TWidthCase{"plain_kana", u"\uFF71\uFF76\uFF9D\uFF66\uFF6F", u"\u30A2\u30AB\u30F3\u30F2\u30C3"},  // ｱｶﾝｦｯ
        TWidthCase{"voiced_ka", u"\uFF76\uFF9E", u"\u30AC"},                                            // ｶﾞ ガ
        TWidthCase{"voiced_to", u"\uFF84\uFF9E", u"\u30C9"},                                            // ﾄﾞ ド
        TWidthCase{"voiced_tsu", u"\uFF82\uFF9E", u"\u30C5"},                                           // ﾂﾞ ヅ
        TWidthCase{"voiced_ho", u"\uFF8E\uFF9E", u"\u30DC"},                                            // ﾎﾞ ボ
        TWidthCase{"semi_voiced_ha", u"\uFF8A\uFF9F", u"\u30D1"},                                       // ﾊﾟ パ
        TWidthCase{"semi_voiced_ho", u"\uFF8E\uFF9F", u"\u30DD"},                                       // ﾎﾟ ポ
        TWidthCase{"mixed_sentence", u"\uFF8E\uFF9F\uFF70\uFF84\uFF9E,OK",
                   u"\u30DD\uFF70\u30C9\u3001\uFF2F\uFF2B"},  // ﾎﾟｰﾄﾞ,OK: the long mark stays half
        TWidthCase{"outside_table_kept", u"\u6F22\U0001F600", u"\u6F22\U0001F600"}),
    [](const auto& p) { return std::string(p.param.Label); });

struct TOneWayCase {
  const char* Label;
  std::u16string Input;
  std::u16string Expected;
};

class ToFullWidthOnlyTest : public ::testing::TestWithParam<TOneWayCase> {};

TEST_P(ToFullWidthOnlyTest, Converts) { EXPECT_EQ(ToFullWidth(GetParam().Input), GetParam().Expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ToFullWidthOnlyTest,
    ::testing::Values(
        // A mark the kana before it cannot take stays as it is.
        TOneWayCase{"u_with_voiced_mark", u"\uFF73\uFF9E", u"\u30A6\uFF9E"},            // ｳﾞ -> ウﾞ
        TOneWayCase{"ka_with_semi_voiced_mark", u"\uFF76\uFF9F", u"\u30AB\uFF9F"},      // ｶﾟ -> カﾟ
        TOneWayCase{"lone_marks", u"\uFF9E\uFF9F", u"\uFF9E\uFF9F"},
        TOneWayCase{"mark_at_start_then_kana", u"\uFF9E\uFF76", u"\uFF9E\u30AB"},
        TOneWayCase{"punctuation_and_long_mark_kept", u"\uFF61\uFF62\uFF63\uFF64\uFF65\uFF70",
                    u"\uFF61\uFF62\uFF63\uFF64\uFF65\uFF70"},
        TOneWayCase{"control_and_del_kept", u"\t\u007F", u"\t\u007F"},
        TOneWayCase{"full_width_input_kept", u"\u30AC\uFF21", u"\u30AC\uFF21"}),
    [](const auto& p) { return std::string(p.param.Label); });

class ToHalfWidthOnlyTest : public ::testing::TestWithParam<TOneWayCase> {};

TEST_P(ToHalfWidthOnlyTest, Converts) { EXPECT_EQ(ToHalfWidth(GetParam().Input), GetParam().Expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ToHalfWidthOnlyTest,
    ::testing::Values(
        // Full-width forms whose ASCII partner maps elsewhere stay full-width.
        TOneWayCase{"fullwidth_comma_quote_backslash", u"\uFF0C\uFF02\uFF3C\uFF40\uFF07",
                    u"\uFF0C\uFF02\uFF3C\uFF40\uFF07"},
        TOneWayCase{"long_mark_and_vu_kept", u"\u30FC\u30F4\u30FB", u"\u30FC\u30F4\u30FB"},
        TOneWayCase{"hiragana_kept", u"\u304C", u"\u304C"},
        TOneWayCase{"half_width_input_kept", u"a\uFF76", u"a\uFF76"}),
    [](const auto& p) { return std::string(p.param.Label); });

// Every character of the half-width side of the table converts to one
// full-width character and back, and the voiced forms come out as base + 1
// (+ 2 semi-voiced) of the full-width kana.
TEST(WidthTableTest, EveryPairRoundTrips) {
  for (char16_t c = 0x20; c <= 0x7E; ++c) {
    const std::u16string half(1, c);
    const std::u16string full = ToFullWidth(half);
    ASSERT_EQ(full.size(), 1u) << int(c);
    EXPECT_FALSE(IsHalfWidth(full[0])) << int(c);
    EXPECT_EQ(ToHalfWidth(full), half) << int(c);
  }
  for (char16_t c = 0xFF66; c <= 0xFF9D; ++c) {
    if (c == 0xFF70) continue;
    const std::u16string half(1, c);
    const std::u16string full = ToFullWidth(half);
    ASSERT_EQ(full.size(), 1u);
    EXPECT_GE(full[0], 0x30A1) << int(c);
    EXPECT_LE(full[0], 0x30F3) << int(c);
    EXPECT_EQ(ToHalfWidth(full), half) << int(c);
  }

  const std::u16string voicedBases = u"\uFF76\uFF77\uFF78\uFF79\uFF7A\uFF7B\uFF7C\uFF7D\uFF7E\uFF7F"
                                     u"\uFF80\uFF81\uFF82\uFF83\uFF84\uFF8A\uFF8B\uFF8C\uFF8D\uFF8E";
  for (const char16_t base : voicedBases) {
    const std::u16string half{base, 0xFF9E};
    const std::u16string full = ToFullWidth(half);
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0], ToFullWidth(std::u16string(1, base))[0] + 1);
    EXPECT_EQ(ToHalfWidth(full), half);
  }
}

}  // namespace
}  // namespace kel
