/*
 * Tests the JSON line helpers: escaping and quoting of UTF-16 text, writers that append one
 * key/value line at a time to a TJsonLines list, comma and close handling, compaction into a
 * single line, and the IsJsonText checker. Most tests compare exact expected lines. Others also
 * run the output through TStrictJson, a separate parser in the tests, so that the output is
 * checked both by value and by parsing. The writers are meant to be called in sequence: each
 * writer appends a line, JsonAddComma changes the last line, and JsonClose ends a container. The
 * final test builds a nested document in exactly that order.
 */
#include "archive/JsonLines.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "StrictJson.h"

namespace kel {
namespace {

using testing::TStrictJson;

// One escape case: Label becomes the test name, Text is the input, and Expected is the escaped
// form without surrounding quotes.
struct TEscapeCase {
  const char* Label;
  std::u16string Text;
  std::u16string Expected;
};

class JsonEscapeTest : public ::testing::TestWithParam<TEscapeCase> {};

TEST_P(JsonEscapeTest, EscapesForAJsonString) {
  const TEscapeCase& c = GetParam();
  EXPECT_EQ(JsonEscape(c.Text), c.Expected);
  std::string why;
  // The exact form is not enough on its own: the quoted result, converted to UTF-8, must also
  // parse as a JSON string. This catches an Expected value that is itself invalid JSON.
  EXPECT_TRUE(TStrictJson::Check(Utf16ToUtf8(JsonQuote(c.Text, true)), &why)) << why;
}

// The name generator uses Label, so labels must be unique and contain only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonEscapeTest,
    ::testing::Values(
        TEscapeCase{"plain", u"abc \u3042", u"abc \u3042"},
        TEscapeCase{"backslash_then_quote", u"\\\"", u"\\\\\\\""},  // three backslashes and a quote
        TEscapeCase{"slash", u"a/b", u"a\\/b"},
        TEscapeCase{"short_forms", u"\t\n\r\b\f", u"\\t\\n\\r\\b\\f"},
        TEscapeCase{"other_controls", std::u16string(u"\x01\x1F", 2) + std::u16string(1, u'\0'), u"\\u0001\\u001f\\u0000"},
        TEscapeCase{"del_and_line_separator_kept", u"\u007F\u2028", u"\u007F\u2028"}),
    [](const auto& p) { return std::string(p.param.Label); });

// With true, the inner quote is escaped. With false, the text is only wrapped in quotes, so the
// caller must pass text that is already escaped.
TEST(JsonQuoteTest, QuotesWithOrWithoutEscaping) {
  EXPECT_EQ(JsonQuote(u"", true), u"\"\"");
  EXPECT_EQ(JsonQuote(u"a\"b", true), u"\"a\\\"b\"");
  EXPECT_EQ(JsonQuote(u"a\\u0041", false), u"\"a\\u0041\"");  // already escaped text stays as it is
}

// An empty name writes the value alone. A non-empty name becomes a quoted, escaped key followed by
// a colon. JsonAddRaw writes its value unquoted, while JsonAddString quotes its value even when it
// is a bracket.
TEST(JsonAddTest, WritesPairsWithQuotedKeys) {
  TJsonLines lines;
  JsonAddRaw(lines, u"  ", u"obj", u"{");
  JsonAddRaw(lines, u"", u"", u"raw");
  JsonAddRaw(lines, u"", u"123", u"{}");     // a digit key is quoted too
  JsonAddString(lines, u" ", u"k\"ey", u"v");  // keys are escaped
  JsonAddString(lines, u"", u"arr", u"[");
  JsonAddString(lines, u"", u"", u"{");       // no name: always a string
  // -9007199254740993 is one past -2^53 and cannot be held exactly by a double, yet the expected
  // line keeps every digit.
  JsonAddInteger(lines, u"", u"i", -9007199254740993LL);
  JsonAddInteger(lines, u"", u"", 7);
  EXPECT_EQ(lines, (TJsonLines{u"  \"obj\":{", u"raw", u"\"123\":{}", u" \"k\\\"ey\":\"v\"", u"\"arr\":[", u"\"{\"",
                               u"\"i\":-9007199254740993", u"7"}));
}

TEST(JsonAddTest, FloatsHaveThreeDecimalsAndNoLocale) {
  // The current name is copied into a std::string because later setlocale calls may overwrite the
  // buffer it returns. A null result falls back to "C".
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = old ? old : "C";
  // A locale with a decimal comma, when the system has one.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  TJsonLines lines;
  // 1/3 is expected as 0.333: three decimals and a dot, even when the locale uses a comma.
  JsonAddFloat(lines, u"", u"a", 1.0 / 3);
  JsonAddFloat(lines, u"", u"b", -2.5);
  // 1e20 is expected in fixed notation with all 21 integer digits and no exponent.
  JsonAddFloat(lines, u"", u"", 1e20);
  // NaN and infinity have no JSON form, and both are expected as null.
  JsonAddFloat(lines, u"", u"n", std::nan(""));
  JsonAddFloat(lines, u"", u"inf", -std::numeric_limits<double>::infinity());
  // The locale is restored right after the writes, so the comparison and later tests run under the
  // saved setting.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(lines, (TJsonLines{u"\"a\":0.333", u"\"b\":-2.500", u"100000000000000000000.000", u"\"n\":null",
                               u"\"inf\":null"}));
}

TEST(JsonAddTest, StringArrays) {
  TJsonLines lines;
  // The key and "[" go on the first line. Each element goes on its own line, indented two spaces
  // more, with a comma after every element except the last. The "]" returns to the given indent.
  // An empty list becomes "[]" on the key's line.
  JsonAddStringArray(lines, u"  ", u"list", {u"a", u"b\nc"});
  // The comma lands on the array's closing line, giving "  ],".
  JsonAddComma(lines);
  JsonAddStringArray(lines, u"  ", u"none", {});
  EXPECT_EQ(lines, (TJsonLines{u"  \"list\":[", u"    \"a\",", u"    \"b\\nc\"", u"  ],", u"  \"none\":[]"}));
}

TEST(JsonAddTest, CommaAndClose) {
  TJsonLines lines;
  JsonAddComma(lines);  // nothing to append to
  EXPECT_TRUE(lines.empty());
  // With no previous line, the close becomes a new line carrying its indent.
  JsonClose(lines, u" ", u"}");
  EXPECT_EQ(lines, TJsonLines{u" }"});

  lines = {u"{"};
  // The expected results show that a close right after an opener joins the opener's line as "{}".
  // A comma requested before a close leaves no comma in the output, so callers can add a comma
  // after each item without tracking which item is last.
  JsonAddComma(lines);
  JsonClose(lines, u"", u"}");
  EXPECT_EQ(lines, TJsonLines{u"{}"});

  lines = {u"[", u"1"};
  JsonAddComma(lines);
  JsonClose(lines, u"", u"]");
  EXPECT_EQ(lines, (TJsonLines{u"[", u"1", u"]"}));
}

// All lines are joined into one, and spaces and tabs are dropped outside strings but kept inside
// them. The escaped quote in "q\" x" must not end the key, and the escaped backslash before the
// value's closing quote must not hide that quote.
TEST(JsonCompactTest, DropsBlanksOutsideStrings) {
  TJsonLines lines{u"{", u"  \"a b\" : [ 1 ,\t2 ],", u"  \"q\\\" x\" : \" \\\\ \"", u"}"};
  JsonCompact(lines);
  EXPECT_EQ(lines, TJsonLines{u"{\"a b\":[1,2],\"q\\\" x\":\" \\\\ \"}"});
  TJsonLines none;
  // An empty list compacts to one empty line, not to no lines.
  JsonCompact(none);
  EXPECT_EQ(none, TJsonLines{u""});
}

struct TCheckCase {
  const char* Label;
  std::u16string Text;
  bool Valid;
};

class IsJsonTextTest : public ::testing::TestWithParam<TCheckCase> {};

// The runtime's checker and the independent one in the tests agree.
TEST_P(IsJsonTextTest, AgreesWithAStrictParser) {
  const TCheckCase& c = GetParam();
  EXPECT_EQ(IsJsonText(c.Text), c.Valid);
  EXPECT_EQ(TStrictJson::Check(Utf16ToUtf8(c.Text)), c.Valid);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IsJsonTextTest,
    ::testing::Values(TCheckCase{"object", u" {\"a\": [1, -2.5e+3, true, false, null, \"x\\u00e9\"]}\r\n", true},
                      TCheckCase{"scalar", u"0", true}, TCheckCase{"empty", u"", false},
                      TCheckCase{"bare_key", u"{a:1}", false}, TCheckCase{"trailing_comma", u"[1,]", false},
                      TCheckCase{"two_values", u"1 2", false}, TCheckCase{"leading_zero", u"01", false},
                      TCheckCase{"bare_dot", u"1.", false}, TCheckCase{"raw_newline_in_string", u"\"a\nb\"", false},
                      TCheckCase{"bad_escape", u"\"\\x\"", false}, TCheckCase{"short_unicode", u"\"\\u12\"", false},
                      TCheckCase{"unclosed", u"{\"a\":[1}", false}, TCheckCase{"single_quotes", u"'a'", false},
                      TCheckCase{"escaped_pair", u"\"\\ud83d\\ude00\"", true},
                      TCheckCase{"escaped_lone_high", u"\"\\ud83dx\"", false},
                      TCheckCase{"escaped_lone_low", u"\"\\ude00\"", false}),
    [](const auto& p) { return std::string(p.param.Label); });

TEST(IsJsonTextTest, LimitsNesting) {
  // 500 nesting levels pass but 100000 fail, so the checker's depth limit lies between those two
  // values.
  EXPECT_TRUE(IsJsonText(std::u16string(500, u'[') + std::u16string(500, u']')));
  EXPECT_FALSE(IsJsonText(std::u16string(100000, u'[') + std::u16string(100000, u']')));
}

// A document built with every writer, with hostile text in keys and values,
// is valid JSON as written and after compacting.
TEST(JsonDocumentTest, BuiltDocumentIsValid) {
  // The string holds a quote, backslash, slash, tab, newline, CR, NUL, ESC and a non-ASCII letter.
  // The explicit length 12 and the separate NUL are needed because a bare literal constructor
  // stops at the first NUL.
  const std::u16string hostile = std::u16string(u"q\"b\\s/t\tn\nr\r", 12) + std::u16string(1, u'\0') + u"\x1B\u3042";
  TJsonLines lines;
  JsonAddRaw(lines, u"", u"", u"{");
  JsonAddString(lines, u"  ", hostile, hostile);
  JsonAddComma(lines);
  JsonAddString(lines, u"  ", u"0digit", u"{");
  JsonAddInteger(lines, u"    ", u"9", 42);
  JsonAddComma(lines);
  JsonAddFloat(lines, u"    ", u"f", std::nan(""));
  JsonAddComma(lines);
  // The hostile text is both the array's key and one of its elements, next to an empty string.
  JsonAddStringArray(lines, u"    ", hostile, {hostile, u""});
  JsonAddComma(lines);
  JsonClose(lines, u"  ", u"}");
  // Each inner close is followed by a comma request, exercising the comma-before-close rule inside
  // a nested document.
  JsonAddComma(lines);
  JsonAddString(lines, u"  ", u"empty", u"[");
  JsonClose(lines, u"  ", u"]");
  JsonClose(lines, u"", u"}");

  std::string why;
  EXPECT_TRUE(TStrictJson::CheckLines(lines, &why)) << why;
  JsonCompact(lines);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(TStrictJson::CheckLines(lines, &why)) << why;
  EXPECT_NE(lines[0].find(JsonEscape(hostile)), std::u16string::npos);  // compacting kept the strings whole
}

}  // namespace
}  // namespace kel
