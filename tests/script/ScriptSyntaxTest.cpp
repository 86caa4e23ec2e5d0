/*
 * Tests the line-level syntax helpers a script reader uses. CleanScriptLine drops comments and
 * tabs while carrying block-comment state from line to line, and TrimScriptLine and
 * ClassifyScriptLine sort trimmed lines into labels, includes and text. StatementEnd and
 * SplitArguments cut a line into statements and then arguments, and CommandCode and the file-name
 * helpers turn names into comparable keys. The local Clean and Statements helpers call the first
 * and third helpers the way a reader walks a file.
 */
#include "script/ScriptSyntax.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kel {
namespace {

using Lines = std::vector<std::u16string>;

// Cleans lines in order, carrying the block-comment state as a file does.
Lines Clean(const Lines& in) {
  Lines out;
  // One flag is threaded through all lines in order; resetting it per line would break every case
  // whose comment spans lines.
  bool inComment = false;
  for (const auto& line : in) {
    std::u16string cleaned;
    CleanScriptLine(line, inComment, cleaned);
    out.push_back(cleaned);
  }
  return out;
}

struct TCleanCase {
  const char* Label;
  Lines In, Out;
};

class CleanScriptLineTest : public ::testing::TestWithParam<TCleanCase> {};

TEST_P(CleanScriptLineTest, StoresTheCleanedLines) { EXPECT_EQ(Clean(GetParam().In), GetParam().Out); }

// The last argument names each instance after its case's Label, so failures show which case broke.
INSTANTIATE_TEST_SUITE_P(
    Cases, CleanScriptLineTest,
    ::testing::Values(
        TCleanCase{"line_comment", {u"text // note"}, {u"text "}},
        TCleanCase{"quoted_line_comment_kept", {u"x \"//\""}, {u"x \"//\""}},
        TCleanCase{"tabs_dropped_everywhere", {u"\t\\t,\"a\tb\"\t"}, {u"\\t,\"ab\""}},
        TCleanCase{"lone_slash_at_end", {u"a/"}, {u"a/"}},
        TCleanCase{"block_comment_inline", {u"a/*b*/c"}, {u"ac"}},
        // Everything between the markers goes, label lines included.
        TCleanCase{"block_comment_over_lines",
                   {u"\\a /* start", u"@@hidden", u"end */ \\b", u"\\c"},
                   {u"\\a ", u"", u" \\b", u"\\c"}},
        // A quote inside a comment still toggles, hiding the "*/" after it;
        // the quote state ends with the line, the comment does not.
        TCleanCase{"quote_in_comment_hides_end",
                   {u"/* \" */ still", u"*/ x"},
                   {u"", u" x"}},
        TCleanCase{"stray_comment_end_dropped", {u"a */ b"}, {u"a  b"}},
        TCleanCase{"comment_markers_in_quotes_kept", {u"\"/* x */\""}, {u"\"/* x */\""}},
        // "//" inside an open block comment ends the line; the comment stays open.
        TCleanCase{"line_comment_inside_block", {u"/* a // b */", u"c */d"}, {u"", u"d"}},
        TCleanCase{"unclosed_quote_protects_rest", {u"\"a // b"}, {u"\"a // b"}},
        TCleanCase{"slash_star_slash", {u"a/*/b", u"*/c"}, {u"a", u"c"}}),
    [](const auto& p) { return std::string(p.param.Label); });

TEST(ScriptSyntax, TrimsSpacesAndControlCharacters) {
  // Leading space, U+0001, trailing CR, space and U+001F all go, since anything up to U+0020 is
  // trimmed.
  EXPECT_EQ(TrimScriptLine(u" \x01@@top\r \x1f"), u"@@top");
  EXPECT_EQ(TrimScriptLine(u"\u3000x\u3000"), u"\u3000x\u3000");  // only up to U+0020
  EXPECT_EQ(TrimScriptLine(u"   "), u"");
}

TEST(ScriptSyntax, ClassifiesLines) {
  const struct {
    std::u16string Trimmed;
    TScriptLineKind Kind;
    std::u16string Name;
  } cases[] = {
      {u"@@top", lkLabel, u""},
      {u"@@", lkLabel, u""},
      {u"@@!sys", lkLabel, u""},
      {u"@x", lkText, u""},
      {u"@", lkText, u""},
      {u"\\go,\"@@top\"", lkText, u""},
      {u"@@@common.s", lkInclude, u"common.s"},
      {u"@@@!common.s", lkIncludeOnce, u"common.s"},
      {u"@@@! spaced.s", lkIncludeOnce, u"spaced.s"},
      {u"@@@", lkInclude, u""},
      {u"@@@!", lkIncludeOnce, u""},
  };
  // Only text starting with @@ is a label; @@@ makes it an include and @@@! an include-once, with
  // spaces after the ! skipped in the name. name is checked only for include kinds.
  for (const auto& c : cases) {
    std::u16string_view name;
    EXPECT_EQ(ClassifyScriptLine(c.Trimmed, name), c.Kind) << std::string(c.Trimmed.begin(), c.Trimmed.end());
    if (c.Kind == lkInclude || c.Kind == lkIncludeOnce) {
      EXPECT_EQ(name, c.Name);
    }
  }
}

// Cuts every statement out of a line the way the reader does.
Lines Statements(std::u16string_view line) {
  Lines out;
  size_t pos = 0;
  while (pos < line.size()) {
    // StatementEnd must return a position past pos, or the loop would never advance.
    const size_t end = StatementEnd(line, pos);
    out.emplace_back(line.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

TEST(ScriptSyntax, CutsStatements) {
  const struct {
    std::u16string Line;
    Lines Out;
  } cases[] = {
      {u"\\msg,\"a\\b\",c", {u"\\msg,\"a\\b\",c"}},
      {u"\\a,1\\b,2 \\c", {u"\\a,1", u"\\b,2 ", u"\\c"}},
      {u"text \\a\\b", {u"text \\a", u"\\b"}},
      {u"@@top", {u"@@top"}},
      {u"\\t,\"unclosed \\x", {u"\\t,\"unclosed \\x"}},
      {u"\\\\", {u"\\", u"\\"}},
  };
  // A backslash outside quotes starts a new statement, so two backslashes make two one-unit
  // statements. Text before the first command joins it, and an unclosed quote keeps the rest
  // together.
  for (const auto& c : cases) EXPECT_EQ(Statements(c.Line), c.Out);
}

Lines Padded(Lines l) {
  while (l.size() < MinArgumentCount) l.emplace_back();
  return l;
}

TEST(ScriptSyntax, SplitsArguments) {
  const struct {
    std::u16string Statement;
    Lines Args;
  } cases[] = {
      {u"\\go,\"@@top\",\"StartUp.s\"", Padded({u"\\go", u"\"@@top\"", u"\"StartUp.s\""})},
      {u"\\a,(1,2),[3,4],\"5,6\"", Padded({u"\\a", u"(1,2)", u"[3,4]", u"\"5,6\""})},
      {u"\\a,,b", Padded({u"\\a", u"", u"b"})},
      {u"\\a,b,", Padded({u"\\a", u"b"})},
      {u"\\a,b,,", Padded({u"\\a", u"b", u""})},
      // Braces are plain characters; a stray closer lets commas split again.
      {u"\\a,{1,2}", Padded({u"\\a", u"{1", u"2}"})},
      {u"\\a,x),y", Padded({u"\\a", u"x)", u"y"})},
      {u"\\a,(x,\")\",y),z", Padded({u"\\a", u"(x,\")\",y)", u"z"})},
      {u"", Padded({})},
      {u"\\a,1,2,3,4,5,6,7,8,9,10", {u"\\a", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"10"}},
  };
  // One trailing comma adds no argument and two add one empty argument. Parentheses, brackets and
  // quotes keep commas inside, and the eleven-entry case needs no padding.
  for (const auto& c : cases) EXPECT_EQ(SplitArguments(c.Statement), c.Args);
}

TEST(ScriptSyntax, CommandCodes) {
  // Characters after the backslash are packed one byte each, first character lowest: g | o<<8.
  EXPECT_EQ(CommandCode(u"\\go"), uint32_t('g') | uint32_t('o') << 8);
  EXPECT_EQ(CommandCode(u"\\GO"), CommandCode(u"\\go"));
  // Only four characters count, so \gotolabel equals \goto and \subroutine equals \subr, while
  // three-character \sub differs. Case and the leading backslash do not matter.
  EXPECT_EQ(CommandCode(u"\\gotolabel"), CommandCode(u"\\goto"));
  EXPECT_EQ(CommandCode(u"\\subroutine"), CommandCode(u"\\subr"));
  EXPECT_NE(CommandCode(u"\\sub"), CommandCode(u"\\subr"));
  EXPECT_EQ(CommandCode(u"go"), CommandCode(u"\\go"));
  EXPECT_EQ(CommandCode(u"\\?mrd"), uint32_t('?') | uint32_t('m') << 8 | uint32_t('r') << 16 | uint32_t('d') << 24);
  EXPECT_EQ(CommandCode(u"\\"), 0u);
  // Units wider than a byte overlap their neighbours; only 32 bits are kept.
  EXPECT_EQ(CommandCode(u"\\abc\u3042"), uint32_t('a') | uint32_t('b') << 8 | uint32_t('c') << 16 | 0x42000000u);
}

TEST(ScriptSyntax, FileNames) {
  EXPECT_EQ(ScriptFilePath(u"scr\\sub/a.s"), u"scr\\sub/");
  EXPECT_EQ(ScriptFilePath(u"a.s"), u"");
  EXPECT_TRUE(SameFileName(u"Scr/Start.S", u"scr\\start.s"));
  EXPECT_FALSE(SameFileName(u"start.s", u"start.s2"));
}

}  // namespace
}  // namespace kel
