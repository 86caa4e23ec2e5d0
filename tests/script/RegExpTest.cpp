/*
 * Tests TRegExp through its public calls, where Compile must succeed before Match, MatchAll, Split
 * or Replace can do any work. Each call reports failure by returning false and setting ErrorText.
 * The tests fix how UTF-16 subjects are handled: a surrogate pair counts as one character, and
 * lone halves are tolerated. They also fix where empty matches may fall, how $ references in a
 * replacement resolve, and that global work and backtracking stay bounded.
 */
#include "script/RegExp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kel {
namespace {

using Texts = std::vector<std::u16string>;

TEST(RegExp, RefusesBadPatterns) {
  TRegExp re;
  EXPECT_FALSE(re.Compile(u"(a"));
  EXPECT_FALSE(re.Compiled());
  // A compile error's text is expected to mention the offset within the pattern.
  EXPECT_NE(re.ErrorText().find(u"offset"), std::u16string::npos);
  EXPECT_FALSE(re.Compile(u"a\\Cb"));            // \C could split a character
  EXPECT_FALSE(re.Compile(u"x\xD800"));          // lone surrogate in the pattern
  EXPECT_FALSE(re.Compile(std::u16string(TRegExp::MaxPatternLength + 1, u'a')));
  // found starts true so the test can see that a failing Match clears it.
  bool found = true;
  EXPECT_FALSE(re.Match(u"a", found));  // nothing compiled
  EXPECT_FALSE(found);
}

TEST(RegExp, MatchGivesGroups) {
  TRegExp re;
  ASSERT_TRUE(re.Compile(u"(\\d+)-(x)?(\\w+)"));
  bool found = false;
  Texts groups;
  ASSERT_TRUE(re.Match(u"ab 12-cd", found, &groups));
  EXPECT_TRUE(found);
  // Entry 0 is the whole match, then one entry per group in order; the unmatched optional (x)?
  // still takes its place as an empty string.
  EXPECT_EQ(groups, (Texts{u"12-cd", u"12", u"", u"cd"}));
  // A miss is still a successful call: Match returns true and only found reports it.
  ASSERT_TRUE(re.Match(u"none", found, &groups));
  EXPECT_FALSE(found);
  // Case-sensitive; Unicode-aware classes.
  ASSERT_TRUE(re.Compile(u"^\\w+$"));
  // \w accepts the hiragana U+3042 U+3044, so word classes reach beyond ASCII.
  ASSERT_TRUE(re.Match(u"\u3042\u3044", found));
  EXPECT_TRUE(found);
  ASSERT_TRUE(re.Compile(u"ABC"));
  ASSERT_TRUE(re.Match(u"abc", found));
  EXPECT_FALSE(found);
}

TEST(RegExp, TakesSurrogatePairsAsOneCharacterAndSurvivesLoneOnes) {
  TRegExp re;
  ASSERT_TRUE(re.Compile(u"^.$"));
  bool found = false;
  // The emoji is two UTF-16 units, yet ^.$ matches it, so . takes the whole pair.
  ASSERT_TRUE(re.Match(u"\U0001F600", found));
  EXPECT_TRUE(found);
  ASSERT_TRUE(re.Compile(u"b"));
  ASSERT_TRUE(re.Match(u"a\xDC00" u"b", found));
  EXPECT_TRUE(found);
  std::u16string out;
  // Every lone half, whether in the subject or in the replacement, comes out as U+FFFD: D800 gives
  // FFFD, b gives c plus FFFD, and DC00 gives FFFD.
  ASSERT_TRUE(re.Replace(u"\xD800" u"b\xDC00", u"c\xDC00", out));
  EXPECT_EQ(out, u"\uFFFD" u"c\uFFFD\uFFFD");
  // The pattern matches U+FFFD, but the expected groups hold the subject's own \xDC00 unit, not
  // U+FFFD.
  ASSERT_TRUE(re.Compile(u"\uFFFD(.)"));
  std::vector<std::u16string> groups;
  ASSERT_TRUE(re.Match(u"a\xDC00" u"b", found, &groups));
  EXPECT_EQ(groups, (Texts{u"\xDC00" u"b", u"b"}));
}

TEST(RegExp, MatchAllAndSplit) {
  const struct {
    std::u16string Pattern, Subject;
    Texts All, Pieces;
  } cases[] = {
      {u",", u"a,b,,c", {u",", u",", u","}, {u"a", u"b", u"", u"c"}},
      {u",", u",a,", {u",", u","}, {u"", u"a", u""}},
      {u"x", u"abc", {}, {u"abc"}},
      {u"x", u"", {}, {}},
      // Empty matches split only between characters.
      {u"x*", u"abc", {u"", u"", u"", u""}, {u"a", u"b", u"c"}},
      {u"", u"\U0001F600a", {u"", u"", u""}, {u"\U0001F600", u"a"}},
      {u"\\s*", u"a b", {u"", u" ", u"", u""}, {u"a", u"b"}},
  };
  // Each case gets a fresh object. An empty subject gives no pieces at all, while a delimiter at
  // either end gives an empty piece there.
  for (const auto& c : cases) {
    TRegExp re;
    ASSERT_TRUE(re.Compile(c.Pattern));
    Texts all, pieces;
    ASSERT_TRUE(re.MatchAll(c.Subject, all));
    ASSERT_TRUE(re.Split(c.Subject, pieces));
    EXPECT_EQ(all, c.All) << "pattern " << std::string(c.Pattern.begin(), c.Pattern.end());
    EXPECT_EQ(pieces, c.Pieces) << "pattern " << std::string(c.Pattern.begin(), c.Pattern.end());
  }
}

TEST(RegExp, ReplacesEveryMatchWithGroupReferences) {
  const struct {
    std::u16string Pattern, Subject, Replacement, Out;
  } cases[] = {
      {u"(\\w)(\\d)", u"a1 b2", u"$2$1", u"1a 2b"},
      {u"(?<w>o)", u"foo", u"[${w}]", u"f[o][o]"},
      {u"o", u"foo", u"$$", u"f$$"},
      {u"(a)|(b)", u"ab", u"<$2>", u"<><b>"},  // unset group: empty
      {u"a", u"aaa", u"$9", u""},             // unknown group: empty
      {u"x*", u"ab", u"-", u"-a-b-"},
      {u"z", u"abc", u"-", u"abc"},
  };
  // In the $$ case each of the two o's becomes one dollar sign, giving f$$; x* on ab matches empty
  // at 0, 1 and 2, giving -a-b-.
  for (const auto& c : cases) {
    TRegExp re;
    ASSERT_TRUE(re.Compile(c.Pattern));
    std::u16string out;
    ASSERT_TRUE(re.Replace(c.Subject, c.Replacement, out)) << std::string(c.Pattern.begin(), c.Pattern.end());
    EXPECT_EQ(out, c.Out) << std::string(c.Pattern.begin(), c.Pattern.end());
  }
}

TEST(RegExp, GlobalOperationsStayLinear) {
  // 200,000 matches in one subject: a per-search scan of the whole subject
  // would take minutes.
  std::u16string subject;
  for (int i = 0; i < 200000; ++i) subject += u"a,";
  TRegExp re;
  ASSERT_TRUE(re.Compile(u","));
  Texts all, pieces;
  std::u16string out;
  ASSERT_TRUE(re.MatchAll(subject, all));
  ASSERT_TRUE(re.Split(subject, pieces));
  ASSERT_TRUE(re.Replace(subject, u";", out));
  // 200000 commas give 200000 matches and 200001 pieces, the last being the empty text after the
  // final comma.
  EXPECT_EQ(all.size(), 200000u);
  EXPECT_EQ(pieces.size(), 200001u);
  // Each one-unit comma becomes a one-unit semicolon, so the length is unchanged.
  EXPECT_EQ(out.size(), subject.size());
}

TEST(RegExp, LimitsEndRunawayWork) {
  TRegExp re;
  // Nested quantifiers over a subject that almost matches: exponential
  // backtracking without a limit.
  ASSERT_TRUE(re.Compile(u"^(\\w+\\s?)*$"));
  const std::u16string subject = std::u16string(40, u'a') + u"!";
  bool found = true;
  // Hitting the work limit is a failure (false), not a miss.
  EXPECT_FALSE(re.Match(subject, found));
  EXPECT_FALSE(found);
  EXPECT_FALSE(re.ErrorText().empty());
  // The outputs are pre-filled so the test can see that failed calls leave them as they were.
  Texts pieces{u"kept"};
  EXPECT_FALSE(re.Split(subject, pieces));
  EXPECT_EQ(pieces, Texts{u"kept"});
  std::u16string out = u"kept";
  EXPECT_FALSE(re.Replace(subject, u"x", out));
  EXPECT_EQ(out, u"kept");

  // A result beyond the length limit is refused, not built.
  ASSERT_TRUE(re.Compile(u""));
  const std::u16string wide(300, u'r');
  // With L = MaxResultLength/300 + 10 units, the empty pattern matches L+1 times, so the result
  // would be L + 300*(MaxResultLength/300 + 11) units, over the limit by at least 3000.
  EXPECT_FALSE(re.Replace(std::u16string(TRegExp::MaxResultLength / 300 + 10, u's'), wide, out));
  EXPECT_EQ(out, u"kept");
}

}  // namespace
}  // namespace kel
