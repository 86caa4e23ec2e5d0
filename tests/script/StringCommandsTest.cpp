/*
 * Tests the text helpers behind the script's string commands: search, copy, length and width,
 * ASCII-only case and trimming, integer reading, replacement, full/half-width conversion,
 * splitting, one-value printf-style formatting, and regular-expression commands. Several helpers
 * have a form that counts UTF-16 units and a form where a surrogate pair is one character, and
 * kPair with its halves shows where they differ. Failing calls return false and leave their output
 * arguments untouched, except ReplaceRegExp, which empties its output.
 */
#include "script/StringCommands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "archive/TextFunctions.h"
#include "archive/TextUtil.h"
#include "archive/WidthConversion.h"

namespace kel {
namespace {

using Texts = std::vector<std::u16string>;

std::string Show(std::u16string_view s) { return Utf16ToUtf8(s); }

// A surrogate pair (U+1F600) and its two halves.
const std::u16string kPair = u"\U0001F600";
const std::u16string kHigh = u"\xD83D";
const std::u16string kLow = u"\xDE00";

// kMax probes start and count values whose sum would overflow int32.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

TEST(StringCommands, PositionsCountUnitsOrCharacters) {
  struct Case {
    std::u16string Sub, Text;
    int32_t Pos, CharPos;
  };
  const Case cases[] = {
      {u"B", u"abc", 2, 0},  // '\pos' ignores case, '\epos' does not
      {u"b", u"abc", 2, 2},
      {u"BC", u"aBc", 2, 0},
      {u"x", u"abc", 0, 0},
      {u"", u"abc", 0, 0},
      {u"abcd", u"abc", 0, 0},
      {u"c", kPair + u"c", 3, 2},  // the pair is two units, one character
      {u"\u00C4", u"\u00E4\u00C4", 2, 2},  // only ASCII letters fold
  };
  // Positions are 1-based with 0 for none, and an empty Sub finds nothing. CodePointPos is
  // case-sensitive and counts the pair once, so c after the pair is unit 3 but character 2.
  for (const Case& c : cases) {
    EXPECT_EQ(PosIgnoreAsciiCase(c.Sub, c.Text), c.Pos) << Show(c.Sub) << " in " << Show(c.Text);
    EXPECT_EQ(CodePointPos(c.Sub, c.Text), c.CharPos) << Show(c.Sub) << " in " << Show(c.Text);
  }
}

TEST(StringCommands, CopiesByUnitsAndCharacters) {
  struct Case {
    std::u16string Text;
    int32_t Start, Count;
    std::u16string Units, Characters;
  };
  const Case cases[] = {
      {u"abcdef", 0, 0, u"abcdef", u"abcdef"},  // count below 1: the whole length
      {u"abcdef", 3, 2, u"cd", u"cd"},
      {u"abcdef", 3, -1, u"cdef", u"cdef"},
      {u"abcdef", -5, 2, u"ab", u"ab"},
      {u"abcdef", 5, 100, u"ef", u"ef"},
      {u"abcdef", 7, 1, u"", u""},
      {u"abc", 2, kMax, u"bc", u"bc"},
      {u"abc", kMax, kMax, u"", u""},
      {u"", 1, 0, u"", u""},
      // Units may cut the pair; characters never do.
      {u"a" + kPair + u"b", 2, 1, kHigh, kPair},
      {u"a" + kPair + u"b", 3, 0, kLow + u"b", u"b"},
  };
  // Start is 1-based and counts from there, with a start below 1 acting as 1: start -5, count 2
  // gives ab. A start past the end gives empty text, and kMax plus kMax must not wrap.
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.Text) + " " + std::to_string(c.Start) + "," + std::to_string(c.Count));
    // In a, pair, b, unit 2 is the high half alone, while character 2 is the whole pair; from unit
    // 3 the copy begins with the low half, but character 3 is b.
    EXPECT_EQ(CopyUnits(c.Text, c.Start, c.Count), c.Units);
    EXPECT_EQ(CopyCharacters(c.Text, c.Start, c.Count), c.Characters);
  }
}

TEST(StringCommands, LengthsInUnitsCharactersAndWidth) {
  struct Case {
    std::u16string Text;
    int32_t Characters, Width;
  };
  const Case cases[] = {
      {u"\uFF71a", 2, 2},        // half-width katakana + letter
      {u"\u30A2a", 2, 3},        // full-width katakana + letter
      {kPair + u"a", 2, 3},      // a pair is one character of width 2
      {u"\u00A5\u203E\uFF61\uFF9F", 4, 4},
      {u"\u00E9\uFF60\uFFA0", 3, 6},  // just outside the half-width ranges
      {u"", 0, 0},
  };
  // Half-width characters count 1 and others 2: ｱa = 1+1 = 2, アa = 2+1 = 3, pair plus a = 2+1 = 3.
  for (const Case& c : cases) {
    EXPECT_EQ(CodePointCount(c.Text), c.Characters) << Show(c.Text);
    EXPECT_EQ(DisplayWidth(c.Text), c.Width) << Show(c.Text);
  }
}

TEST(StringCommands, CaseAndTrimTouchOnlyAscii) {
  // Only a-z and A-Z change; neighbours such as @ [ ` { and non-ASCII letters like ä and fullwidth
  // ａ stay.
  EXPECT_EQ(UpperAscii(u"abz AZ@[`{ \u00E4\uFF41"), u"ABZ AZ@[`{ \u00E4\uFF41");
  EXPECT_EQ(LowerAscii(std::u16string_view(u"ABZ az \u00C4")), u"abz az \u00C4");
  // Controls and space up to U+0020 go from both ends only; the inner space stays, and U+3000 and
  // U+00A0 are not trimmed.
  EXPECT_EQ(TrimControls(u"\t\r\n\x01 a b \x1F "), u"a b");
  EXPECT_EQ(TrimControls(u"\u3000a\u00A0"), u"\u3000a\u00A0");
}

TEST(StringCommands, CharTextBuildsOneCharacter) {
  struct Case {
    int32_t Code;
    std::u16string Text;
  };
  const Case cases[] = {
      {65, u"A"},      {0x3042, u"\u3042"}, {0xFFFF, u"\uFFFF"}, {0x1F600, kPair},
      {0xD83D, kHigh},  // halves pass, so that two results make a pair
      {0, u""},        {-1, u""},           {0x110000, u""},     {std::numeric_limits<int32_t>::min(), u""},
  };
  // One code point gives one or two units; 0, negatives and values above 0x10FFFF give empty text.
  for (const Case& c : cases) EXPECT_EQ(CharText(c.Code), c.Text) << c.Code;
  EXPECT_EQ(CharText(0xD83D) + CharText(0xDE00), kPair);
}

TEST(StringCommands, ReadsIntegerSpellings) {
  struct Case {
    std::u16string Text;
    bool Ok;
    int32_t Value;
  };
  const Case cases[] = {
      {u"12", true, 12},
      {u" -7 ", true, -7},
      {u"+5", true, 5},
      {u"007", true, 7},
      {u"$1f", true, 31},
      {u"-$10", true, -16},
      {u"$FFFFFFFF", true, -1},
      {u"2147483647", true, kMax},
      {u"-2147483648", true, std::numeric_limits<int32_t>::min()},
      {u"2147483648", false, 0},
      {u"$100000000", false, 0},
      {u"0x10", false, 0},
      {u"12a", false, 0},
      {u"1 2", false, 0},
      {u"", false, 0},
      {u"-", false, 0},
      {u"$", false, 0},
      {u"\uFF11", false, 0},  // full-width digit
  };
  for (const Case& c : cases) {
    // v starts at 99 so a failed read can be seen to leave it alone.
    int32_t v = 99;
    // $ introduces hex and the sign may come before it, so -$10 is -16. $FFFFFFFF wraps to -1,
    // while a decimal value must fit int32.
    EXPECT_EQ(ReadIntegerText(c.Text, v), c.Ok) << Show(c.Text);
    EXPECT_EQ(v, c.Ok ? c.Value : 99) << Show(c.Text);
  }
}

TEST(StringCommands, ReplaceIgnoresCaseAndStopsWhenOldIsInNew) {
  struct Case {
    std::u16string Text, Old, New, Result;
  };
  const Case cases[] = {
      {u"aXa", u"a", u"ba", u"baXa"},   // old inside new: first occurrence only
      {u"aaa", u"a", u"A", u"Aaa"},     // ... ignoring case there too
      {u"AxaX", u"a", u"-", u"-x-X"},   // every occurrence, either case
      {u"abcabc", u"BC", u"", u"aa"},
      {u"abc", u"", u"x", u"abc"},
  };
  // When New contains Old, ignoring ASCII case, only the first occurrence is replaced, so aaa with
  // a to A gives Aaa. Otherwise every occurrence in either case is replaced, and an empty Old
  // changes nothing.
  for (const Case& c : cases) EXPECT_EQ(ReplaceAllText(c.Text, c.Old, c.New), c.Result) << Show(c.Text);
}

TEST(StringCommands, WidthConversionFollowsTheTables) {
  struct Case {
    std::u16string Half, Full;
  };
  // Pairs that convert both ways.
  const Case pairs[] = {
      {u"\uFF76\uFF9E", u"\u30AC"},            // ｶﾞ - ガ
      {u"\uFF8A\uFF9F\uFF8A\uFF9E", u"\u30D1\u30D0"},  // ﾊﾟﾊﾞ - パバ
      {u"\uFF66\uFF6F\uFF9D", u"\u30F2\u30C3\u30F3"},  // ｦｯﾝ - ヲッン
      {u"Az 09", u"\uFF21\uFF5A\u3000\uFF10\uFF19"},
      {u"\\\"`',.-~", u"\uFFE5\u201D\u2018\u2019\u3001\uFF0E\uFF0D\uFF5E"},
  };
  // A half-width kana followed by a voiced or semi-voiced mark becomes one full-width kana, and
  // ToHalfWidth splits it back into two units.
  for (const Case& c : pairs) {
    EXPECT_EQ(ToFullWidth(c.Half), c.Full) << Show(c.Half);
    EXPECT_EQ(ToHalfWidth(c.Full), c.Half) << Show(c.Full);
  }
  // Outside the tables nothing changes.
  EXPECT_EQ(ToFullWidth(u"\uFF73\uFF9E\uFF70\uFF9F"), u"\u30A6\uFF9E\uFF70\uFF9F");
  EXPECT_EQ(ToHalfWidth(u"\uFF0C\uFF3C\u30F4\u3042"), u"\uFF0C\uFF3C\u30F4\u3042");
}

TEST(StringCommands, DivideSplitsAtTheFirstSeparatorCharacter) {
  struct Case {
    std::u16string Sep, Text;
    bool Blank, Plain;
    Texts Pieces;
  };
  const Case cases[] = {
      {u",", u"1,2,,3", false, false, {u"1", u"2", u"", u"3"}},
      {u",", u"a,(b,c)", false, false, {u"a", u"(b,c)"}},
      {u",", u"a,(b,c)", false, true, {u"a", u"(b", u"c)"}},
      {u",", u"x,[a,{b,c}],\"d,e\"", false, false, {u"x", u"[a,{b,c}]", u"\"d,e\""}},
      {u",", u"\"a(\",b", false, false, {u"\"a(\"", u"b"}},  // brackets in quotes do not count
      {u",", u"a),b", false, false, {u"a)", u"b"}},           // a stray bracket does not block splitting
      {u",", u"a,b,", false, false, {u"a", u"b"}},            // no final empty piece
      {u",", u",", false, false, {u""}},
      {u",", u"", false, false, {}},
      {u",", u"a\r\nb,c", false, false, {u"a", u"b", u"c"}},
      {u",", u"(a\r\nb),c", false, false, {u"(a", u"b)", u"c"}},  // CR LF ends a piece at any depth
      {u",", u"a\r\n\r\nb\r\n", false, false, {u"a", u"", u"b"}},
      {u",", u"a\rb\nc", false, false, {u"a\rb\nc"}},
      {u",", u" a , b\t,\u00A0c ", true, false, {u"a", u"b", u"c"}},
      {u",", u" a , b\t", false, false, {u" a ", u" b\t"}},
      {u",", u"\"a b\",c", true, false, {u"\"ab\"", u"c"}},  // blanks go inside quotes too
      {u";,", u"a;b,c", false, false, {u"a", u"b,c"}},
      {u"", u"a,b\r\nc", false, false, {u"a,b", u"c"}},
      {kPair, u"a" + kPair + u"b", false, false, {u"a", u"b"}},
  };
  // Only the first character of Sep splits, so a;b,c splits only at ; and an empty Sep still
  // splits at CR LF. Lone CR or LF do not split, and no empty piece follows a final separator or
  // CR LF. Blank strips spaces, tabs and U+00A0 even inside quotes, and Plain makes brackets
  // ordinary.
  for (const Case& c : cases) {
    EXPECT_EQ(DivideText(c.Sep, c.Text, c.Blank, c.Plain), c.Pieces)
        << Show(c.Sep) << " | " << Show(c.Text) << " blank " << c.Blank << " plain " << c.Plain;
  }
}

TEST(StringCommands, FormatsOneValue) {
  struct Case {
    std::u16string Format;
    TReturnValue Value;
    std::u16string Result;
  };
  const Case cases[] = {
      {u"%d", TReturnValue::Int(42), u"42"},
      {u"Score: [%5d] 100%%", TReturnValue::Int(42), u"Score: [   42] 100%"},
      {u"%-5d|", TReturnValue::Int(42), u"42   |"},
      {u"%05d", TReturnValue::Int(-42), u"-0042"},
      {u"%-05d|", TReturnValue::Int(7), u"7    |"},
      {u"%08.3d", TReturnValue::Int(7), u"     007"},  // a precision turns zero padding off
      {u"%+d", TReturnValue::Int(7), u"+7"},
      {u"% d", TReturnValue::Int(7), u" 7"},
      {u"%.0d|", TReturnValue::Int(0), u"|"},
      {u"%d", TReturnValue::Int(std::numeric_limits<int32_t>::min()), u"-2147483648"},
      {u"%u", TReturnValue::Int(-1), u"4294967295"},
      {u"%x %%", TReturnValue::Int(-1), u"ffffffff %"},
      {u"%#06X", TReturnValue::Int(255), u"0X00FF"},
      {u"%#x", TReturnValue::Int(0), u"0"},
      {u"%#o", TReturnValue::Int(8), u"010"},
      {u"%ld %%", TReturnValue::Int(3), u"3 %"},
      {u"%lld", TReturnValue::Int(3), u"3"},
      {u"%hhx", TReturnValue::Int(300), u"12c"},  // length letters are ignored
      {u"%c", TReturnValue::Int(0x3042), u"\u3042"},
      {u"%3c", TReturnValue::Int(0x1F600), u"  " + kPair},
      {u"%s", TReturnValue::Str(u"abc"), u"abc"},
      {u"<%5s>", TReturnValue::Str(u"ab"), u"<   ab>"},
      {u"<%-4s>", TReturnValue::Str(u"ab"), u"<ab  >"},
      {u"%.2s", TReturnValue::Str(kPair + u"bc"), kPair + u"b"},  // characters, not units
      {u"%3s", TReturnValue::Str(kPair), u"  " + kPair},
      {u"%.0s|", TReturnValue::Str(u"abc"), u"|"},
      // The other form of the value serves a conversion of the other kind.
      {u"%03d", TReturnValue::Str(u"5"), u"005"},
      {u"%d", TReturnValue::Str(u"abc"), u"0"},
      {u"%s!", TReturnValue::Int(5), u"5!"},
      {u"%s", TReturnValue::Object(u"button1"), u"button1"},
      {u"no conversion", TReturnValue::Int(5), u"no conversion"},
  };
  for (const Case& c : cases) {
    std::u16string out;
    // A format takes printf-like flags, width, precision and one conversion; h and l letters are
    // ignored. %05d of -42 puts the sign before zeros to width 5, giving -0042, and %#06X of 255
    // counts the 0X prefix toward 6, giving 0X00FF.
    EXPECT_TRUE(FormatValue(c.Format, c.Value, out)) << Show(c.Format);
    EXPECT_EQ(out, c.Result) << Show(c.Format);
  }
}

TEST(StringCommands, FormatRefusesUnsafeOrBrokenFormats) {
  const std::u16string refused[] = {
      u"%n", u"%p", u"%f", u"%e", u"%a", u"%S", u"%qd", u"%Ld",  // kinds not offered
      u"%s%s", u"%d%n", u"%d %d",                                        // a second conversion
      u"%*d", u"%.*d", u"%-*s",                                          // width from an argument
      u"%99999999d", u"%.99999999d", u"%1025d", u"%.1025s", u"%99999999999999999999d",
      u"%", u"abc%", u"%-", u"%5", u"%5.", u"%l", u"%5%", u"%1$d",
  };
  // Each refused format is tried with an integer and a string value, and out must keep its earlier
  // text both times.
  for (const std::u16string& format : refused) {
    for (const TReturnValue& value : {TReturnValue::Int(1), TReturnValue::Str(u"x")}) {
      std::u16string out = u"kept";
      EXPECT_FALSE(FormatValue(format, value, out)) << Show(format);
      EXPECT_EQ(out, u"kept") << Show(format);
    }
  }
  std::u16string out;
  EXPECT_FALSE(FormatValue(u"%d", TReturnValue::Error(), out));
  EXPECT_FALSE(FormatValue(u"%c", TReturnValue::Int(0), out));  // no such character
  // A width of 1024 is accepted while 1025 is refused.
  ASSERT_TRUE(FormatValue(u"%1024d", TReturnValue::Int(1), out));
  EXPECT_EQ(out.size(), 1024u);
  ASSERT_TRUE(FormatValue(u"%.1024d", TReturnValue::Int(-1), out));
  // Precision 1024 of -1 gives 1024 digits plus the minus sign, 1025 units, so the sign comes on
  // top of the precision.
  EXPECT_EQ(out.size(), 1025u);
}

TEST(StringCommands, RegularExpressionCommands) {
  Texts items;
  // With all set, every whole match is returned; without it, the first match and then its groups,
  // with an unset group as empty text. No match gives an empty list either way.
  ASSERT_TRUE(MatchItems(u"a1b22c333", u"\\d+", true, items));
  EXPECT_EQ(items, (Texts{u"1", u"22", u"333"}));
  ASSERT_TRUE(MatchItems(u"x key=val", u"(\\w+)=(\\w+)(;)?", false, items));
  EXPECT_EQ(items, (Texts{u"key=val", u"key", u"val", u""}));
  ASSERT_TRUE(MatchItems(u"none", u"(\\d)", false, items));
  EXPECT_TRUE(items.empty());
  ASSERT_TRUE(MatchItems(u"none", u"\\d", true, items));
  EXPECT_TRUE(items.empty());

  ASSERT_TRUE(SplitItems(u"a, b,c", u",\\s*", items));
  EXPECT_EQ(items, (Texts{u"a", u"b", u"c"}));

  std::u16string out;
  // The argument order is pattern, replacement, subject; $2 and ${1} name groups and $$ gives one
  // dollar sign.
  ASSERT_TRUE(ReplaceRegExp(u"(\\w+)@(\\w+)", u"$2 at ${1}, $$", u"me@home", out));
  EXPECT_EQ(out, u"home at me, $");
  ASSERT_TRUE(ReplaceRegExp(u"a", u"b", u"aXa", out));
  EXPECT_EQ(out, u"bXb");
}

TEST(StringCommands, RegularExpressionFailuresLeaveNothingBehind) {
  // A pattern that does not compile, and one whose backtracking explodes on
  // a subject that almost matches.
  const std::u16string runaway = u"^(\\w+\\s?)*$";
  const std::u16string subject = std::u16string(40, u'a') + u"!";
  struct Case {
    std::u16string Pattern, Text;
  };
  const Case cases[] = {{u"(a", u"abc"}, {runaway, subject}};
  // Each failing case goes through every command with pre-filled outputs, and each must also fill
  // in the error text.
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.Pattern));
    for (const bool all : {false, true}) {
      Texts items{u"kept"};
      std::u16string error;
      EXPECT_FALSE(MatchItems(c.Text, c.Pattern, all, items, &error));
      EXPECT_EQ(items, Texts{u"kept"});
      EXPECT_FALSE(error.empty());
    }
    Texts items{u"kept"};
    std::u16string error;
    EXPECT_FALSE(SplitItems(c.Text, c.Pattern, items, &error));
    EXPECT_EQ(items, Texts{u"kept"});
    EXPECT_FALSE(error.empty());
    std::u16string out = u"kept";
    error.clear();
    EXPECT_FALSE(ReplaceRegExp(c.Pattern, u"x", c.Text, out, &error));
    // Unlike MatchItems and SplitItems, ReplaceRegExp empties its output on failure instead of
    // keeping it.
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace kel
