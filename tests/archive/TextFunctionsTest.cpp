/*
 * Tests the text helpers in one place: a case-insensitive and an exact replace-all, a word code
 * built from the first four units, code-point counting, copying and searching that treat a
 * surrogate pair as one character, a display width that counts half-width characters as 1 and the
 * rest as 2, a range copy that trims spaces, and a true/false parser. Most checks are
 * parameterised tables whose Label field names each generated test case.
 */
#include "archive/TextFunctions.h"

#include <gtest/gtest.h>

#include <string>

namespace kel {
namespace {

// U+1F600 as a surrogate pair.
const std::u16string kSmile = u"\U0001F600";

// One input with the expected result of each function: ReplaceAllText matches ASCII letters in any
// case, ReplaceAllStr matches exactly, as the "cat Cat CAT" row shows.
struct TReplaceCase {
  const char* Label;
  std::u16string Text, Old, New;
  std::u16string ExpectedText;  // ReplaceAllText
  std::u16string ExpectedStr;   // ReplaceAllStr
};

class ReplaceTest : public ::testing::TestWithParam<TReplaceCase> {};

// Both functions run on the same row, so each case states how the two differ or agree.
TEST_P(ReplaceTest, ReplacesByTheRule) {
  const TReplaceCase& c = GetParam();
  EXPECT_EQ(ReplaceAllText(c.Text, c.Old, c.New), c.ExpectedText);
  EXPECT_EQ(ReplaceAllStr(c.Text, c.Old, c.New), c.ExpectedStr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceTest,
    ::testing::Values(
        TReplaceCase{"every_occurrence", u"cat Cat CAT", u"cat", u"dog", u"dog dog dog", u"dog Cat CAT"},
        // The new text contains the old one: only the first occurrence goes,
        // so the replacement cannot feed on itself.
        TReplaceCase{"first_only_when_new_contains_old", u"cat cat", u"cat", u"wildcat", u"wildcat cat", u"wildcat cat"},
        TReplaceCase{"containment_ignores_case", u"Cat cat", u"cat", u"WildCAT", u"WildCAT cat", u"Cat WildCAT"},
        TReplaceCase{"never_rescans_inserted_text", u"aaa", u"a", u"b", u"bbb", u"bbb"},
        TReplaceCase{"overlapping_taken_left_to_right", u"aaaa", u"aa", u"x", u"xx", u"xx"},
        TReplaceCase{"empty_old_changes_nothing", u"abc", u"", u"x", u"abc", u"abc"},
        TReplaceCase{"empty_new_deletes", u"a-b-c", u"-", u"", u"abc", u"abc"},
        TReplaceCase{"not_found", u"abc", u"z", u"y", u"abc", u"abc"},
        TReplaceCase{"non_ascii_case_not_folded", u"\u00C4\u00E4", u"\u00E4", u"x", u"\u00C4x", u"\u00C4x"}),
    [](const auto& p) { return std::string(p.param.Label); });

// The first unit goes into the lowest byte: "now" gives n 0x6E, o 0x6F, w 0x77, which is 0x776F6E.
TEST(WordCodeTest, PacksLowSevenBitsOfFourUnits) {
  EXPECT_EQ(WordCode(u"now"), 0x776F6E);
  EXPECT_EQ(WordCode(u"?now"), 0x776F6E3F);
  EXPECT_EQ(WordCode(u"?nowait"), 0x776F6E3F);  // only four units count
  EXPECT_EQ(WordCode(u""), 0);
  // Bit 7 and above are dropped: U+00E1 (0xE1) gives 0x61, like 'a'.
  EXPECT_EQ(WordCode(u"\u00E1"), WordCode(u"a"));
  // U+30A2 keeps only its low seven bits: 0xA2 & 0x7F is 0x22, repeated for all four units.
  EXPECT_EQ(WordCode(u"\u30A2\u30A2\u30A2\u30A2"), 0x22222222);
}

// Count is the number of code points; Width counts half-width characters as 1 and all others as 2,
// so "Aｱア" is 1 + 1 + 2 = 4.
struct TCodePointCase {
  const char* Label;
  std::u16string Text;
  int32_t Count;
  int32_t Width;
};

class CodePointCountTest : public ::testing::TestWithParam<TCodePointCase> {};

// Each row checks the count and the width of the same text.
TEST_P(CodePointCountTest, CountsAndMeasures) {
  const TCodePointCase& c = GetParam();
  EXPECT_EQ(CodePointCount(c.Text), c.Count);
  EXPECT_EQ(DisplayWidth(c.Text), c.Width);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CodePointCountTest,
    ::testing::Values(TCodePointCase{"empty", u"", 0, 0},
                      TCodePointCase{"mixed_widths", u"A\uFF71\u30A2", 3, 4},  // "Aｱア"
                      TCodePointCase{"pair_and_letter", kSmile + u"x", 2, 3},
                      TCodePointCase{"half_width_specials", u"\u00A5\u203E\uFF61\uFF9F", 4, 4},
                      TCodePointCase{"just_outside_half_width", u"\u00A6\uFF60\uFFA0", 3, 6},
                      // Any surrogate starts a pair, even a lone low one.
                      TCodePointCase{"lone_low_surrogate_takes_next", std::u16string(u"\xDC00") + u"ab", 2, 3},
                      TCodePointCase{"lone_high_surrogate_at_end", std::u16string(u"a\xD800"), 2, 3}),
    [](const auto& p) { return std::string(p.param.Label); });

// Start is a 1-based code point position and Count is a number of code points; Start below 1 is
// taken as 1.
struct TCopyCase {
  const char* Label;
  std::u16string Text;
  int32_t Start, Count;
  std::u16string Expected;
};

class CodePointCopyTest : public ::testing::TestWithParam<TCopyCase> {};

TEST_P(CodePointCopyTest, CopiesWholeCodePoints) {
  const TCopyCase& c = GetParam();
  EXPECT_EQ(CodePointCopy(c.Text, c.Start, c.Count), c.Expected);
}

// In "a😀bc", position 2 is the pair, which counts once, so two code points from there give the
// pair and "b".
INSTANTIATE_TEST_SUITE_P(
    Cases, CodePointCopyTest,
    ::testing::Values(TCopyCase{"pair_counts_once", u"a" + kSmile + u"bc", 2, 2, kSmile + u"b"},
                      TCopyCase{"from_pair_to_end", u"a" + kSmile + u"b", 2, 100, kSmile + u"b"},
                      TCopyCase{"start_below_one", u"abc", -5, 2, u"ab"},
                      TCopyCase{"start_zero", u"abc", 0, 1, u"a"},
                      TCopyCase{"past_the_end", u"abc", 4, 1, u""},
                      TCopyCase{"zero_count", u"abc", 1, 0, u""},
                      TCopyCase{"negative_count", u"abc", 1, -1, u""},
                      TCopyCase{"no_overflow", u"abc", 2, INT32_MAX, u"bc"},
                      TCopyCase{"dangling_high_surrogate", std::u16string(u"a\xD800"), 2, 1, std::u16string(u"\xD800")}),
    [](const auto& p) { return std::string(p.param.Label); });

// The result is the 1-based code point position of the first match: after two pairs (four units)
// "b" is at 3, not 5; no match, an empty pattern or a pattern longer than the text gives 0.
TEST(CodePointPosTest, NumbersCodePointsNotUnits) {
  EXPECT_EQ(CodePointPos(u"b", kSmile + kSmile + u"b"), 3);
  EXPECT_EQ(CodePointPos(kSmile, u"a" + kSmile), 2);
  EXPECT_EQ(CodePointPos(u"a", u"xa a"), 2);  // the first occurrence
  EXPECT_EQ(CodePointPos(u"z", u"abc"), 0);
  EXPECT_EQ(CodePointPos(u"", u"abc"), 0);
  EXPECT_EQ(CodePointPos(u"abcd", u"abc"), 0);
  // Position and copy agree: copying from the position gives the match.
  const std::u16string text = u"x" + kSmile + u"y" + kSmile + u"zz";
  // CodePointPos and CodePointCopy use the same numbering, so a position found by one can be
  // passed to the other.
  const int32_t at = CodePointPos(u"y" + kSmile, text);
  EXPECT_EQ(CodePointCopy(text, at, 2), u"y" + kSmile);
}

// Start and Count pick the range first and only then are spaces trimmed from both ends; only
// U+0020 is trimmed, tabs stay.
struct TCopyTrimCase {
  const char* Label;
  std::u16string Text;
  int32_t Start, Count;
  std::u16string Expected;
};

class CopyTrimTest : public ::testing::TestWithParam<TCopyTrimCase> {};

TEST_P(CopyTrimTest, CopiesAndTrimsSpaces) {
  const TCopyTrimCase& c = GetParam();
  EXPECT_EQ(CopyTrim(c.Text, c.Start, c.Count), c.Expected);
}

// In " abc" with Start 0 and Count 3, Start is raised to 1, the range is " ab", and trimming
// leaves "ab".
INSTANTIATE_TEST_SUITE_P(
    Cases, CopyTrimTest,
    ::testing::Values(TCopyTrimCase{"trims_both_ends", u"  ab c  ", 1, 8, u"ab c"},
                      TCopyTrimCase{"range_then_trim", u"ab  cd", 2, 3, u"b"},
                      TCopyTrimCase{"only_spaces", u"a   b", 2, 3, u""},
                      TCopyTrimCase{"tabs_are_kept", u"\ta \t", 1, 4, u"\ta \t"},
                      TCopyTrimCase{"count_clamped", u" abc", 1, 100, u"abc"},
                      TCopyTrimCase{"start_beyond", u"abc", 4, 2, u""},
                      TCopyTrimCase{"start_below_one", u" abc", 0, 3, u"ab"},
                      TCopyTrimCase{"no_overflow", u"abc ", 2, INT32_MAX, u"bc"}),
    [](const auto& p) { return std::string(p.param.Label); });

// "true" and "false" in any case give 1 and 0; any other text, including one with a leading space
// or an empty one, returns the given default.
TEST(TextToFlagTest, ReadsTrueAndFalseOnly) {
  EXPECT_EQ(TextToFlag(u"TRUE", 7), 1);
  EXPECT_EQ(TextToFlag(u"False", 7), 0);
  EXPECT_EQ(TextToFlag(u"1", 7), 7);
  EXPECT_EQ(TextToFlag(u" true", 7), 7);  // nothing is trimmed
  EXPECT_EQ(TextToFlag(u"", -1), -1);
}

}  // namespace
}  // namespace kel
