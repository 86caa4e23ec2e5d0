/*
 * Tests TSectionStringList, which sorts lines into named sections, starting with a root section.
 * It answers lookups by section and name, both matched without regard to case. Parameterized cases
 * fix the parsing rules: what makes a header, comment cutting and trimming, token replacement, and
 * removal of empty lines at section ends. Other tests cover key=value lookup, whole-line
 * existence, DeleteEmptyLine, very large inputs, and how SplitTextLines handles line breaks.
 */
#include "archive/SectionStringList.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kel {
namespace {

using Lines = std::vector<std::u16string>;
using Sections = std::vector<std::pair<std::u16string, Lines>>;

// Turns the list into plain name/lines pairs, so one EXPECT_EQ compares every section, their order
// included.
Sections Flatten(const TSectionStringList& list) {
  Sections out;
  for (const auto& s : list.SectionList()) out.emplace_back(s.Name, s.Lines);
  return out;
}

struct TParseCase {
  const char* Label;
  Lines Source;
  // Passed to the constructor as its second argument; when false, "//" comments stay in the lines.
  bool CommentCut;
  // Third constructor argument; when false, leading and trailing blanks stay.
  bool Triming;
  Sections Expected;
};

class SectionParseTest : public ::testing::TestWithParam<TParseCase> {};

TEST_P(SectionParseTest, GivesTheSections) {
  const TParseCase& c = GetParam();
  // Builds the list from the case's source with its two options and compares the whole result.
  EXPECT_EQ(Flatten(TSectionStringList(c.Source, c.CommentCut, c.Triming)), c.Expected);
}

// Each Label is used as the test name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SectionParseTest,
    ::testing::Values(
        // A header naming an existing section (any case) continues it.
        TParseCase{"continued_section", {u"a=1", u"[X]", u"b=2", u"[x]", u"c=3"}, true, true,
                   {{u"root", {u"a=1"}}, {u"X", {u"b=2", u"c=3"}}}},
        TParseCase{"explicit_root", {u"a=1", u"[jp]", u"b=2", u"[ROOT]", u"c=3"}, true, true,
                   {{u"root", {u"a=1", u"c=3"}}, {u"jp", {u"b=2"}}}},
        TParseCase{"empty_text", {}, true, true, {{u"root", {}}}},
        // Comments go first, then blanks; ":s:" and ":none:" are replaced last.
        TParseCase{"tokens_and_comments", {u"k=a:s::s:b", u"k=x:none:", u"k=1 // note", u"  \tk=2\x01 "}, true, true,
                   {{u"root", {u"k=a//b", u"k=x", u"k=1", u"k=2"}}}},
        TParseCase{"tokens_are_case_sensitive", {u"k=:S::NONE:"}, true, true, {{u"root", {u"k=:S::NONE:"}}}},
        TParseCase{"header_with_comment_and_blanks", {u"  [jp] // Japanese", u"k=v"}, true, true,
                   {{u"root", {}}, {u"jp", {u"k=v"}}}},
        TParseCase{"options_off", {u" k=1 // note ", u" [x]"}, false, false,
                   {{u"root", {u" k=1 // note ", u" [x]"}}}},
        // What makes a header: more than 2 characters, "[" first, a "]" after it;
        // every bracket is dropped from the name.
        TParseCase{"not_headers", {u"[]", u"[ab", u"x[a]", u"]a]"}, true, true,
                   {{u"root", {u"[]", u"[ab", u"x[a]", u"]a]"}}}},
        TParseCase{"brackets_dropped_from_name", {u"[[a]b]", u"k=v"}, true, true, {{u"root", {}}, {u"ab", {u"k=v"}}}},
        TParseCase{"empty_name_is_an_empty_line", {u"[s]", u"a", u"[]]", u"b"}, true, true,
                   {{u"root", {}}, {u"s", {u"a", u"", u"b"}}}},
        // Empty lines at both ends of a section go, those inside stay.
        TParseCase{"edge_empty_lines", {u"", u"[s]", u"", u"a", u"", u"b", u"", u"", u"", u"[t]"}, true, true,
                   {{u"root", {}}, {u"s", {u"a", u"", u"b"}}, {u"t", {}}}},
        TParseCase{"comment_only_lines_are_empty", {u"[s]", u"// c", u"a", u"// c"}, true, true,
                   {{u"root", {}}, {u"s", {u"a"}}}}),
    [](const auto& p) { return std::string(p.param.Label); });

// Edge empty lines are removed only up to a limit.
TEST(SectionStringListTest, EdgeEmptyLinesAreRemovedUpToTheLimit) {
  Lines source{u"[s]", u"a"};
  // 5000 empty lines follow the only real line.
  source.insert(source.end(), 5000, u"");
  const TSectionStringList list(source, true, true);
  // Worked number: 4097 of the 5000 are removed, leaving "a" plus 903 empty lines, 904 in all.
  EXPECT_EQ(list.Sections(u"s")->size(), 1u + 5000u - 4097u);
}

class SectionLookupTest : public ::testing::Test {
 protected:
  // Holds keyed lines, a line with no "=", a value that itself holds "=", an empty value and an
  // empty name.
  TSectionStringList List{{u"[Sec]", u"Key=first", u"plain line", u"key=second", u"eq=a=b", u"empty=", u"=nameless"},
                          true, true};
};

// Section and name are matched without regard to case, and the value is everything after the first
// "=".
TEST_F(SectionLookupTest, ValuesTakesTheFirstMatchingLine) {
  EXPECT_EQ(List.Values(u"sec", u"KEY"), u"first");
  EXPECT_EQ(List.LastValues(u"SEC", u"key"), u"second");
  EXPECT_EQ(List.Values(u"Sec", u"eq"), u"a=b");
  // An empty name matches the line that starts with "=".
  EXPECT_EQ(List.Values(u"Sec", u""), u"nameless");
}

// Every kind of miss gives an empty string, the same result as a key whose value is empty.
TEST_F(SectionLookupTest, MissingSectionsAndNamesGiveEmpty) {
  EXPECT_EQ(List.Values(u"none", u"key"), u"");
  EXPECT_EQ(List.Values(u"Sec", u"missing"), u"");
  // A line without "=" has no name, so even its whole text is not found as a name.
  EXPECT_EQ(List.Values(u"Sec", u"plain line"), u"");
  EXPECT_EQ(List.Values(u"Sec", u"empty"), u"");
  EXPECT_EQ(List.LastValues(u"none", u"key"), u"");
  // Sections gives nullptr for a missing section, while Values gives empty text.
  EXPECT_EQ(List.Sections(u"none"), nullptr);
}

TEST_F(SectionLookupTest, ExistsComparesWholeLines) {
  // Exists compares the whole line without regard to case.
  EXPECT_TRUE(List.Exists(u"sec", u"PLAIN LINE"));
  EXPECT_FALSE(List.Exists(u"sec", u"plain"));
  EXPECT_FALSE(List.Exists(u"sec", u"key"));
  EXPECT_FALSE(List.Exists(u"none", u"plain line"));
}

TEST(SectionStringListTest, DeleteEmptyLineEmptiesOnlyThatSection) {
  TSectionStringList list({u"[s]", u"a", u"", u"b", u"[t]", u"c", u"", u"d"}, true, true);
  // The section name is matched without regard to case, and only that section loses its empty
  // lines.
  list.DeleteEmptyLine(u"S");
  // A missing section is ignored.
  list.DeleteEmptyLine(u"missing");
  EXPECT_EQ(*list.Sections(u"s"), (Lines{u"a", u"b"}));
  EXPECT_EQ(*list.Sections(u"t"), (Lines{u"c", u"", u"d"}));
}

// Large inputs must still parse.
TEST(SectionStringListTest, ManyHeadersAndLongLinesParse) {
  // A damaged file: a hundred thousand distinct headers and one huge line.
  Lines source;
  for (int i = 0; i < 100000; ++i) {
    const std::string n = std::to_string(i);
    source.push_back(u"[s" + std::u16string(n.begin(), n.end()) + u"]");
  }
  // One line of 1048576 colons, which the ":s:" and ":none:" replacement must scan.
  source.push_back(std::u16string(1 << 20, u':'));
  const TSectionStringList list(source, true, true);
  // 100000 distinct headers plus root give 100001 sections.
  EXPECT_EQ(list.SectionList().size(), 100001u);
  // The last section holds only the huge line, and the lookup of "S99999" ignores case.
  EXPECT_EQ(list.Sections(u"S99999")->size(), 1u);
}

struct TSplitCase {
  const char* Label;
  std::u16string Text;
  Lines Expected;
};

class SplitTextLinesTest : public ::testing::TestWithParam<TSplitCase> {};

// CR LF is one break, while LF CR is two. A break at the end adds no empty line, and empty text
// gives no lines.
TEST_P(SplitTextLinesTest, SplitsAtEveryLineBreak) {
  EXPECT_EQ(SplitTextLines(GetParam().Text), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitTextLinesTest,
                         ::testing::Values(TSplitCase{"mixed", u"a\r\nb\nc\rd", {u"a", u"b", u"c", u"d"}},
                                           TSplitCase{"final_break", u"a\r\n", {u"a"}},
                                           TSplitCase{"empty_lines", u"\n\r\n\r", {u"", u"", u""}},
                                           TSplitCase{"lf_cr_is_two_breaks", u"a\n\rb", {u"a", u"", u"b"}},
                                           TSplitCase{"empty", u"", {}}),
                         [](const auto& p) { return std::string(p.param.Label); });

}  // namespace
}  // namespace kel
