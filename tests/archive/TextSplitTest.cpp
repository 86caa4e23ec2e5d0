#include "archive/TextSplit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kel {
namespace {

using Pieces = std::vector<std::u16string>;

struct TSplitCase {
  const char* Label;
  std::u16string Separator;
  std::u16string Text;
  TSplitOptions Options;
  Pieces Expected;
};

class SplitTextTest : public ::testing::TestWithParam<TSplitCase> {};

TEST_P(SplitTextTest, GivesThePieces) {
  const TSplitCase& c = GetParam();
  EXPECT_EQ(SplitText(c.Separator, c.Text, c.Options), c.Expected);
}

const TSplitOptions kPlain{};
const TSplitOptions kNoNesting{.NoNesting = true};
const TSplitOptions kSkipSpaces{.SkipSpaces = true};
const TSplitOptions kCutComment{.CutComment = true};

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTextTest,
    ::testing::Values(
        // Brackets and quotes protect separators unless nesting is off.
        TSplitCase{"nested", u",", u"f(a,b),\"x,y\",z", kPlain, {u"f(a,b)", u"\"x,y\"", u"z"}},
        TSplitCase{"no_nesting", u",", u"f(a,b),\"x,y\",z", kNoNesting, {u"f(a", u"b)", u"\"x", u"y\"", u"z"}},
        TSplitCase{"all_bracket_kinds", u",", u"[a,{b,c}],(d,e),f", kPlain, {u"[a,{b,c}]", u"(d,e)", u"f"}},
        TSplitCase{"stray_closer_blocks_splitting", u",", u"a),b", kPlain, {u"a),b"}},
        TSplitCase{"unclosed_quote_keeps_rest", u",", u"\"a,b", kPlain, {u"\"a,b"}},
        // Empty pieces: between separators always, at the end only after a separator.
        TSplitCase{"empty_middle", u",", u"a,,b", kPlain, {u"a", u"", u"b"}},
        TSplitCase{"trailing_separator", u",", u"a,b,", kPlain, {u"a", u"b", u""}},
        TSplitCase{"leading_separator", u",", u",a", kPlain, {u"", u"a"}},
        TSplitCase{"empty_text", u",", u"", kPlain, {}},
        TSplitCase{"min_count_pads", u",", u"", TSplitOptions{.MinCount = 3}, {u"", u"", u""}},
        TSplitCase{"min_count_below_size", u",", u"a,b", TSplitOptions{.MinCount = 1}, {u"a", u"b"}},
        TSplitCase{"negative_min_count", u",", u"a", TSplitOptions{.MinCount = -4}, {u"a"}},
        // "//" ends the scan, even inside quotes; the trailing-separator rule
        // looks at the last character examined, not at the end of the text.
        TSplitCase{"cut_comment", u",", u"a,b//c,d", kCutComment, {u"a", u"b"}},
        TSplitCase{"cut_comment_in_quotes", u",", u"\"a//b\",c", kCutComment, {u"\"a"}},
        TSplitCase{"cut_after_separator", u",", u"a,//x,", kCutComment, {u"a"}},
        TSplitCase{"comment_kept_without_option", u",", u"a//b", kPlain, {u"a//b"}},
        TSplitCase{"single_slash_kept", u",", u"a/b", kCutComment, {u"a/b"}},
        // Blanks go everywhere, quotes included; other white space stays.
        TSplitCase{"skip_spaces", u",", u" a , b\t,\u00A0c ", kSkipSpaces, {u"a", u"b", u"c"}},
        TSplitCase{"skip_spaces_in_quotes", u",", u"\" a b \"", kSkipSpaces, {u"\"ab\""}},
        TSplitCase{"spaces_kept_without_option", u",", u" a , b", kPlain, {u" a ", u" b"}},
        TSplitCase{"trailing_blank_after_separator", u",", u"a, ", kSkipSpaces, {u"a"}},
        // CR LF ends a piece whatever the nesting; lone CR or LF is text.
        TSplitCase{"crlf_splits_inside_brackets", u",", u"(a\r\nb)", kPlain, {u"(a", u"b)"}},
        TSplitCase{"crlf_empty_line", u",", u"a\r\n\r\nb", kPlain, {u"a", u"", u"b"}},
        TSplitCase{"lone_lf_is_text", u",", u"a\nb", kPlain, {u"a\nb"}},
        TSplitCase{"crlf_at_end_adds_no_piece", u",", u"a\r\n", kPlain, {u"a"}},
        TSplitCase{"crlf_alone_is_one_empty_piece", u",", u"\r\n", kPlain, {u""}},
        // The separator is the first character of the separator text.
        TSplitCase{"empty_separator", u"", u"a,b", kPlain, {u"a,b"}},
        TSplitCase{"long_separator", u";,", u"a;b,c", kPlain, {u"a", u"b,c"}},
        TSplitCase{"long_separator_trailing", u";,", u"a;", kPlain, {u"a"}},
        TSplitCase{"surrogates_pass_through", u",", u"\U0001F600,x", kPlain, {u"\U0001F600", u"x"}}),
    [](const auto& p) { return std::string(p.param.Label); });

}  // namespace
}  // namespace kel
