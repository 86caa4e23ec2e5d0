/*
 * Tests TKelCalculation: expression values with precedence, wrapping integer arithmetic and mixed
 * string and integer operands, error reports with their exact keys and contexts, assignment and
 * increments, array shapes, scopes and frames, permission bits, owned objects, and saving and
 * loading the whole store. Most tests use the Calc fixture. Its SetUp declares a few globals, and
 * its error event appends each report to Errors, so a test can compare the reports exactly. The
 * saving tests build TWorld instances, where TFakeObjects answers the object events. They compare
 * Snapshot pairs of saved bytes and objects to show that a refused load leaves everything as it
 * was.
 */
#include "script/KelCalculation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "archive/StringRecord.h"
#include "archive/TextUtil.h"

namespace kel {
namespace {

// One error report: the key names the kind of error, and Context is the text, variable or index
// the report points at.
struct TError {
  std::string Key;
  std::u16string Context;
  // The defaulted equality lets whole report vectors be compared with EXPECT_EQ.
  bool operator==(const TError&) const = default;
};

// gtest uses this overload to print a TError in failure messages, as key:context.
void PrintTo(const TError& e, std::ostream* os) { *os << e.Key << ":" << Utf16ToUtf8(e.Context); }

// A calculator with a few globals: x = 5, s = "abc", t = "12", a[3,4] and
// m = INT_MIN; every reported error is collected.
class Calc : public ::testing::Test {
 protected:
  // Every global lives in frame 0 with mode 255. y and every element of a start at 0, and the
  // reports raised during setup are cleared so they never count against a test.
  void SetUp() override {
    C.SetErrorEvent([this](std::string_view k, const std::u16string& c) { Errors.push_back({std::string(k), c}); });
    ASSERT_TRUE(C.EntryValue(u"x", u"", 0, vtInteger, ptGlobal, 255, false));
    ASSERT_TRUE(C.EntryValue(u"y", u"", 0, vtInteger, ptGlobal, 255, false));
    ASSERT_TRUE(C.EntryValue(u"s", u"", 0, vtString, ptGlobal, 255, false));
    ASSERT_TRUE(C.EntryValue(u"t", u"", 0, vtString, ptGlobal, 255, false));
    // a[3,4] has 12 elements; GetLengthValue reads its dimensions back as 4, 3, 1, 1 because the
    // last written index is the first dimension.
    ASSERT_TRUE(C.EntryValue(u"a[3,4]", u"", 0, vtInteger, ptGlobal, 255, false));
    ASSERT_TRUE(C.EntryValue(u"m", u"", 0, vtInteger, ptGlobal, 255, false));
    ASSERT_TRUE(C.SetValue(u"x", 0, 5));
    ASSERT_TRUE(C.SetValue(u"s", 0, std::u16string_view(u"abc")));
    ASSERT_TRUE(C.SetValue(u"t", 0, std::u16string_view(u"12")));
    // m holds INT32_MIN so the wrap cases can reach it; a literal -2147483648 would be read as the
    // negation of a number that does not fit.
    ASSERT_TRUE(C.SetValue(u"m", 0, INT32_MIN));
    Errors.clear();
  }
  TReturnValue Eval(std::u16string_view s, int32_t index = 0) { return C.Calculation(s, index); }

  TKelCalculation C;
  std::vector<TError> Errors;
};

// One evaluation case: Int and Str are the integer and text readings of the same result, checked
// together with its type.
struct TEvalCase {
  const char* Label;
  std::u16string Text;
  TScriptValueType Type;
  int32_t Int;
  std::u16string Str;
};

class CalcValues : public Calc, public ::testing::WithParamInterface<TEvalCase> {};

TEST_P(CalcValues, EvaluatesWithoutErrors) {
  const TEvalCase& c = GetParam();
  const TReturnValue v = Eval(c.Text);
  EXPECT_EQ(v.ValueType(), c.Type);
  EXPECT_EQ(v.IntValue(), c.Int);
  EXPECT_EQ(v.StrValue(), c.Str);
  // Errors[0] is only streamed when the expectation fails, that is, when the list is not empty.
  EXPECT_TRUE(Errors.empty()) << Errors[0].Key;
}

// Labels name the rule each case checks. "1 | 2 == 3" is (1|2)==3 → 1, because bitwise operators
// bind tighter than comparisons. "1 | 2 & 2" is (1|2)&2 → 2, because & and | share one class read
// left to right. "1 << 33" shifts by 33&31 = 1 → 2. ">>" is unsigned: 0xFFFFFFFF >> 28 → 15. A
// string on the left makes "+" concatenate and keeps vtString, while an integer on the left keeps
// vtInteger but its text still concatenates ("5abc").
INSTANTIATE_TEST_SUITE_P(
    Cases, CalcValues,
    ::testing::Values(
        TEvalCase{"empty", u"", vtInteger, 0, u""},
        TEvalCase{"decimal", u"42", vtInteger, 42, u"42"},
        TEvalCase{"hex", u"$ff", vtInteger, 255, u"255"},
        TEvalCase{"negative_literal", u"-7", vtInteger, -7, u"-7"},
        TEvalCase{"blanks_around_single", u"  9 ", vtInteger, 9, u"9"},
        TEvalCase{"string_literal", u"\"a b\"", vtString, 0, u"a b"},
        TEvalCase{"string_literal_reads_integer", u"\"$10\"", vtString, 16, u"$10"},
        TEvalCase{"precedence_mul_add", u"1 + 2 * 3", vtInteger, 7, u"7"},
        TEvalCase{"bitwise_before_compare", u"1 | 2 == 3", vtInteger, 1, u"1"},
        TEvalCase{"compare_before_logic", u"1 == 1 && 0", vtInteger, 0, u"0"},
        TEvalCase{"left_assoc_sub", u"10 - 3 - 2", vtInteger, 5, u"5"},
        TEvalCase{"left_assoc_div", u"100 / 10 / 5", vtInteger, 2, u"2"},
        TEvalCase{"bitwise_one_class", u"6 & 3 | 8", vtInteger, 10, u"10"},
        TEvalCase{"bitwise_one_class_left_to_right", u"1 | 2 & 2", vtInteger, 2, u"2"},
        TEvalCase{"shift_after_add", u"1 << 2 + 1", vtInteger, 8, u"8"},
        TEvalCase{"shift_masks_count", u"1 << 33", vtInteger, 2, u"2"},
        TEvalCase{"shift_right_unsigned", u"-1 >> 28", vtInteger, 15, u"15"},
        TEvalCase{"xor", u"5 ^ 3", vtInteger, 6, u"6"},
        TEvalCase{"div_truncates_to_zero", u"-7 / 2", vtInteger, -3, u"-3"},
        TEvalCase{"rem_sign_of_left", u"-7 % 3", vtInteger, -1, u"-1"},
        TEvalCase{"div_by_zero", u"10 / 0", vtInteger, 0, u"0"},
        TEvalCase{"rem_by_zero", u"10 % 0", vtInteger, 0, u"0"},
        TEvalCase{"int_min_div_minus_one_wraps", u"m / -1", vtInteger, INT32_MIN, u"-2147483648"},
        TEvalCase{"int_min_rem_minus_one", u"m % -1", vtInteger, 0, u"0"},
        TEvalCase{"add_wraps", u"2147483647 + 1", vtInteger, INT32_MIN, u"-2147483648"},
        TEvalCase{"mul_wraps", u"65536 * 65536", vtInteger, 0, u"0"},
        TEvalCase{"sub_wraps", u"m - 1", vtInteger, INT32_MAX, u"2147483647"},
        TEvalCase{"negate_int_min_wraps", u"-m", vtInteger, INT32_MIN, u"-2147483648"},
        TEvalCase{"brackets", u"(1 + 2) * 3", vtInteger, 9, u"9"},
        TEvalCase{"nested_brackets", u"((2))*((1+(3)))", vtInteger, 8, u"8"},
        TEvalCase{"sign_after_operator", u"3 - -2", vtInteger, 5, u"5"},
        TEvalCase{"variable", u"x * 2", vtInteger, 10, u"10"},
        TEvalCase{"variable_names_ignore_case", u"X+0", vtInteger, 5, u"5"},
        TEvalCase{"minus_variable", u"-x", vtInteger, -5, u"-5"},
        TEvalCase{"not_variable", u"^x", vtInteger, -6, u"-6"},
        TEvalCase{"minus_string_variable_unchanged", u"-s", vtString, 0, u"abc"},
        TEvalCase{"minus_variable_in_expression", u"1 - -x", vtInteger, 6, u"6"},
        TEvalCase{"string_plus_int", u"s + 5", vtString, 5, u"abc5"},
        TEvalCase{"int_plus_string", u"5 + s", vtInteger, 5, u"5abc"},
        TEvalCase{"string_plus_string", u"t + \"3\"", vtString, 123, u"123"},
        TEvalCase{"string_and_string", u"s & \"d\"", vtString, 0, u"abcd"},
        TEvalCase{"string_and_int", u"t & 4", vtString, 4, u"124"},
        TEvalCase{"string_equal_ignores_case", u"s == \"ABC\"", vtInteger, 1, u"1"},
        TEvalCase{"string_not_equal", u"s != \"abd\"", vtInteger, 1, u"1"},
        TEvalCase{"string_order", u"s < \"B\"", vtInteger, 1, u"1"},
        TEvalCase{"int_left_compares_integers", u"12 == t", vtInteger, 1, u"1"},
        TEvalCase{"signed_order", u"-1 < 1", vtInteger, 1, u"1"},
        TEvalCase{"less_equal", u"2 <= 2", vtInteger, 1, u"1"},
        TEvalCase{"greater_equal", u"1 >= 2", vtInteger, 0, u"0"},
        TEvalCase{"greater", u"3 > 2", vtInteger, 1, u"1"},
        TEvalCase{"or", u"0 || 7", vtInteger, 1, u"1"},
        TEvalCase{"lone_bang_dropped", u"!x + 1", vtInteger, 6, u"6"},
        TEvalCase{"dangling_operator_dropped", u"1 + 2 +", vtInteger, 3, u"3"},
        TEvalCase{"quoted_operators_stay", u"\"a+(b\" + \"c\"", vtString, 0, u"a+(bc"},
        TEvalCase{"quoted_blanks_kept", u"\" a \" + 1", vtString, 1, u" a 1"},
        TEvalCase{"array_element", u"a[0,5] + 1", vtInteger, 1, u"1"},
        TEvalCase{"index_expression", u"a[x-5, x+1]", vtInteger, 0, u"0"}),
    [](const auto& p) { return std::string(p.param.Label); });

// Context is the whole text for parse errors, the array name for range errors, the index text for
// bad indices, and the name itself when a name is undefined.
struct TErrorCase {
  const char* Label;
  std::u16string Text;
  std::string Key;
  std::u16string Context;
};

class CalcErrors : public Calc, public ::testing::WithParamInterface<TErrorCase> {};

TEST_P(CalcErrors, ReportsAndAnswersError) {
  const TErrorCase& c = GetParam();
  const TReturnValue v = Eval(c.Text);
  // Every error answers vtError with both readings empty: 0 and "".
  EXPECT_EQ(v.ValueType(), vtError);
  EXPECT_EQ(v.IntValue(), 0);
  EXPECT_EQ(v.StrValue(), u"");
  ASSERT_FALSE(Errors.empty());
  // Only the first report is compared; follow-up reports such as the one for the whole expression
  // may come after it.
  EXPECT_EQ(Errors.front(), (TError{c.Key, c.Context}));
}

// "5+" alone is an undefined name, while "1 + 2 +" drops its dangling operator and evaluates.
// "a[1073741824, 0]" checks that index arithmetic does not wrap into range: 1073741824 × 4 would
// overflow 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, CalcErrors,
    ::testing::Values(
        TErrorCase{"undefined", u"nope", "script_calcundefine", u"nope"},
        TErrorCase{"trailing_operator_single", u"5+", "script_calcundefine", u"5+"},
        TErrorCase{"undefined_in_expression", u"nope + 1", "script_calcundefine", u"nope"},
        TErrorCase{"empty_brackets", u"( )", "script_calcsyntaxerror", u"( )"},
        TErrorCase{"unclosed_quote", u"\"abc + 1", "script_calcpairerror", u"\"abc + 1"},
        TErrorCase{"unclosed_quote_single", u"\"abc", "script_calcpairerror", u"\"abc"},
        TErrorCase{"unclosed_bracket", u"(1 + 2", "script_calcpairerror", u"(1 + 2"},
        TErrorCase{"stray_close", u"1) + (2", "script_calcpairerror", u"1) + (2"},
        TErrorCase{"leading_operator", u"* 5", "script_calcsyntaxerror", u"* 5"},
        TErrorCase{"adjacent_operators", u"1 * / 2", "script_calcsyntaxerror", u"1 * / 2"},
        TErrorCase{"text_after_bracket", u"(1)2 + 1", "script_calcsyntaxerror", u"(1)2 + 1"},
        TErrorCase{"chained_assignment", u"x = y = 3", "script_calcsyntaxerror", u"x = y = 3"},
        TErrorCase{"assign_to_number", u"3 = x", "script_calcsyntaxerror", u"3 = x"},
        TErrorCase{"assign_to_literal", u"\"x\" = 1", "script_calcsyntaxerror", u"\"x\" = 1"},
        TErrorCase{"out_of_range", u"a[12]", "script_calcoutofrangeerror", u"a"},
        TErrorCase{"negative_element", u"a[0,-1]", "script_calcoutofrangeerror", u"a"},
        TErrorCase{"huge_indices_do_not_wrap", u"a[1073741824, 0]", "script_calcoutofrangeerror", u"a"},
        TErrorCase{"five_indices", u"a[1,1,1,1,1]", "script_calcsyntaxerror", u"1,1,1,1,1"},
        TErrorCase{"short_index_not_a_number", u"a[1q]", "script_calcsyntaxerror", u"1q"},
        TErrorCase{"short_index_undefined", u"a[q]", "script_calcsyntaxerror", u"q"},
        TErrorCase{"unclosed_index", u"a]", "script_calcsyntaxerror", u"a]"}),
    [](const auto& p) { return std::string(p.param.Label); });

// Integer expressions take a shorter way; whenever it does not apply (a
// string variable, an error) the result and the reports are those of the
// general evaluation, also the second time the same text runs.
TEST_F(Calc, IntegerExpressionsAgreeWithTheGeneralWay) {
  // Text is run for its effect, then Then is evaluated and compared with Expected. Reports is the
  // exact list Text must raise.
  struct TCase {
    std::u16string Text, Then;  // run Text, then evaluate Then
    std::u16string Expected;     // Then's text
    std::vector<TError> Reports;
  };
  // "x = a[0, t]" reads t as 12, one past the 12 elements, so it raises a range report plus an
  // on-error report for the whole text, and x keeps 5. "x = -x + ^y" gives -5 + ^0 = -5 + -1 = -6.
  // "s = 1 + 2" stores an integer result into a string variable as the text "3".
  const TCase cases[] = {
      {u"s = 1 + 2", u"s", u"3", {}},
      {u"x = t * 2", u"x", u"24", {}},
      {u"a[x - 4, 1] = 7", u"a[1, 1]", u"7", {}},
      {u"x = a[0, t]", u"x", u"5", {{"script_calcoutofrangeerror", u"a"}, {"script_calconerror", u"x = a[0, t]"}}},
      {u"x = nope + 1", u"x", u"5", {{"script_calcundefine", u"nope"}, {"script_calconerror", u"x = nope + 1"}}},
      {u"x = -x + ^y", u"x", u"-6", {}},
  };
  for (const TCase& c : cases) {
    // Each case runs twice, so both the first evaluation and the reuse of the same text give the
    // same reports and values.
    for (int round = 0; round < 2; ++round) {
      // All variables are reset before each round, a through InitValue, so the second round starts
      // from the same state as the first.
      ASSERT_TRUE(C.SetValue(u"x", 0, 5) && C.SetValue(u"y", 0, 0) && C.InitValue(u"a", 0) &&
                  C.SetValue(u"s", 0, std::u16string_view(u"abc")) && C.SetValue(u"t", 0, std::u16string_view(u"12")));
      Errors.clear();
      (void)Eval(c.Text);
      EXPECT_EQ(Errors, c.Reports) << Utf16ToUtf8(c.Text) << " round " << round;
      EXPECT_EQ(Eval(c.Then).StrValue(), c.Expected) << Utf16ToUtf8(c.Text) << " round " << round;
      // The second round runs the same texts from the compiled table.
    }
  }
}

// An error operand inside a binary operation adds script_calconerror with the whole text, after
// the undefined-name report.
TEST_F(Calc, ErrorOperandReportsOnError) {
  EXPECT_TRUE(Eval(u"nope * 2").IsError());
  EXPECT_EQ(Errors, (std::vector<TError>{{"script_calcundefine", u"nope"}, {"script_calconerror", u"nope * 2"}}));
}

TEST_F(Calc, DeepNestingIsRefused) {
  // 1000 nested brackets are refused with a syntax error instead of being evaluated; 20 levels
  // evaluate normally.
  const std::u16string deep = std::u16string(1000, u'(') + u"1" + std::u16string(1000, u')');
  EXPECT_TRUE(Eval(deep).IsError());
  ASSERT_FALSE(Errors.empty());
  EXPECT_EQ(Errors.front().Key, "script_calcsyntaxerror");
  const std::u16string ok = std::u16string(20, u'(') + u"1+1" + std::u16string(20, u')');
  Errors.clear();
  EXPECT_EQ(Eval(ok).IntValue(), 2);
  EXPECT_TRUE(Errors.empty());
}

TEST_F(Calc, DeepIndexNestingIsRefused) {
  std::u16string deep = u"0";
  // Builds 200 levels of a[0+a[0+...]]; nesting this deep inside indices is refused the same way
  // as deep brackets.
  for (int i = 0; i < 200; ++i) deep = u"a[0+" + deep + u"]";
  EXPECT_TRUE(Eval(deep).IsError());
  ASSERT_FALSE(Errors.empty());
  EXPECT_EQ(Errors.front().Key, "script_calcsyntaxerror");
}

TEST_F(Calc, LongChainsStayFast) {
  std::u16string chain = u"1";
  // The chain alternates "*1" and "+1": 1*1+1*1+…+1 has 10000 plus signs, so 10001 terms of 1. No
  // time is measured here; the test only has to finish.
  for (int i = 0; i < 20000; ++i) chain += (i % 2) ? u"+1" : u"*1";
  EXPECT_EQ(Eval(chain).IntValue(), 10001);
  EXPECT_TRUE(Errors.empty());
}

TEST_F(Calc, GarbageNeverCrashes) {
  // Only the absence of a crash is checked; the values and reports of these texts are not.
  for (std::u16string s : {u"((((", u"))))", u"\"\"\"", u"[[]]", u"a[", u"===", u"+-^", u"!!!!", u"a[[1]]", u"-",
                           u"a[,,,]", u"\x01\x02(", u"$", u"--", u"++x"})
    (void)Eval(s);
  SUCCEED();
}

TEST_F(Calc, AssignmentWritesConvertsAndSetsTheFlag) {
  const TReturnValue v = Eval(u"x = 2 + 3 * 4");
  EXPECT_EQ(v.ValueType(), vtInteger);
  // The assignment's own result is 1 and LastSetValueFlag is set; the plain read that follows
  // clears the flag.
  EXPECT_EQ(v.IntValue(), 1);
  EXPECT_TRUE(C.LastSetValueFlag);
  EXPECT_EQ(Eval(u"x").IntValue(), 14);
  EXPECT_FALSE(C.LastSetValueFlag);

  // Assignment binds loosest: the whole comparison is assigned.
  Eval(u"y = x == 14");
  EXPECT_EQ(Eval(u"y").IntValue(), 1);

  Eval(u"x = \"abc\"");  // a text's integer reading, 0 for a non-number
  EXPECT_EQ(Eval(u"x").IntValue(), 0);
  // "$20" is read as hex when assigned to an integer, giving 32.
  Eval(u"x = \"$20\"");
  EXPECT_EQ(Eval(u"x").IntValue(), 32);
  Eval(u"s = 7 * 6");
  EXPECT_EQ(Eval(u"s").ValueType(), vtString);
  EXPECT_EQ(Eval(u"s").StrValue(), u"42");
  EXPECT_EQ(Eval(u"s").IntValue(), 42);

  // a[2,3] is element 3 + 2 × 4 = 11, which is why a[11] reads 9.
  Eval(u"a[2,3] = 9");
  EXPECT_EQ(Eval(u"a[11]").IntValue(), 9);
  EXPECT_TRUE(Errors.empty());

  // Failed chained assignment: the left pair was already performed.
  Eval(u"x = y = 3");
  // x reads 1, the success value of the inner assignment, although the whole text is a syntax
  // error (see chained_assignment).
  EXPECT_EQ(Eval(u"x").IntValue(), 1);

  Errors.clear();
  EXPECT_TRUE(Eval(u"nope = 1").IsError());
  EXPECT_EQ(Errors.front(), (TError{"script_calcundefine", u"nope"}));
}

TEST_F(Calc, IncrementHappensBeforeEvaluation) {
  // x is 5: "x++ * 10" raises x to 6 first, giving 60; then "x-- + 0" lowers it back to 5; then
  // "x++" gives 6.
  EXPECT_EQ(Eval(u"x++ * 10").IntValue(), 60);
  EXPECT_EQ(Eval(u"x").IntValue(), 6);
  EXPECT_EQ(Eval(u"x-- + 0").IntValue(), 5);
  EXPECT_EQ(Eval(u"x++").IntValue(), 6);
  Eval(u"a[1]++");
  EXPECT_EQ(Eval(u"a[1]").IntValue(), 1);
  EXPECT_TRUE(Errors.empty());
}

TEST_F(Calc, ArrayShapeAndResize) {
  // Dimensions are written like indices: the last is the first dimension.
  int32_t d1, d2, d3, d4;
  ASSERT_TRUE(C.GetLengthValue(u"a", 0, d1, d2, d3, d4));
  EXPECT_EQ((std::vector<int32_t>{d1, d2, d3, d4}), (std::vector<int32_t>{4, 3, 1, 1}));
  // A single index is taken as a flat element number, so 11 is accepted even though the first
  // dimension is 4.
  EXPECT_EQ(Eval(u"a[0,11]").IntValue(), 0);  // single indices may exceed their dimension
  Eval(u"a[1,2] = 7");  // element 2 + 1 * 4
  EXPECT_EQ(Eval(u"a[6]").IntValue(), 7);
  // Written as [2,2,2,0], the new dimensions read back as 1, 2, 2, 2, so the 0 became 1 and the
  // array has 8 elements. Element 6 keeps its value by flat position, and a[8] is out of range.
  ASSERT_TRUE(C.SetLengthValue(u"a[2,2,2,0]", 0));
  ASSERT_TRUE(C.GetLengthValue(u"a", 0, d1, d2, d3, d4));
  EXPECT_EQ((std::vector<int32_t>{d1, d2, d3, d4}), (std::vector<int32_t>{1, 2, 2, 2}));
  EXPECT_EQ(Eval(u"a[6]").IntValue(), 7);  // kept across the resize
  EXPECT_TRUE(Eval(u"a[8]").IsError());

  Errors.clear();
  // 65536 × 65536 elements is refused with a range report, and nothing is declared.
  EXPECT_FALSE(C.EntryValue(u"big[65536,65536]", u"", 0, vtInteger, ptGlobal, 255, false));
  EXPECT_EQ(Errors.front().Key, "script_calcoutofrangeerror");
  EXPECT_EQ(C.CheckValue(u"big", 0), ptNone);
}

TEST_F(Calc, ScopesAndLookupOrder) {
  // g goes to the system scope and l to frame 2's locals.
  ASSERT_TRUE(C.EntryValue(u"g", u"", 0, vtInteger, ptSystem, 255, false));
  ASSERT_TRUE(C.EntryValue(u"l", u"", 2, vtInteger, ptLocal, 255, false));
  EXPECT_EQ(C.CheckValue(u"g", 0), ptSystem);
  EXPECT_EQ(C.CheckValue(u"x", 0), ptGlobal);
  EXPECT_EQ(C.CheckValue(u"l", 2), ptLocal);
  EXPECT_EQ(C.CheckValue(u"l", 1), ptNone);  // frames are separate
  // Three frames exist, 0 to 2, because a local was declared in frame 2.
  EXPECT_EQ(C.LocalValueIndex().ValueCount(), 3);

  // A name visible from the frame cannot be declared again in any scope.
  EXPECT_FALSE(C.EntryValue(u"X", u"", 0, vtInteger, ptLocal, 255, false));
  EXPECT_FALSE(C.EntryValue(u"l", u"", 2, vtInteger, ptGlobal, 255, false));
  EXPECT_TRUE(Errors.empty());  // silently
  // From another frame the local is not visible: a global of that name may exist.
  ASSERT_TRUE(C.EntryValue(u"l", u"", 0, vtInteger, ptGlobal, 255, false));
  Eval(u"l = 1", 0);
  Eval(u"l = 2", 2);
  EXPECT_EQ(Eval(u"l", 0).IntValue(), 1);
  EXPECT_EQ(Eval(u"l", 2).IntValue(), 2);  // locals shadow globals

  // Deleting frames above 1 drops frame 2 and its local, so from frame 2 the name falls back to
  // the global l = 1.
  C.LocalDeleteUpperIndex(1);
  EXPECT_EQ(C.LocalValueIndex().ValueCount(), 2);
  EXPECT_EQ(Eval(u"l", 2).IntValue(), 1);
}

TEST_F(Calc, AttachedStoresAreShared) {
  TKelCalculation other;
  // Only the system store is shared; passing nullptr for the second store leaves other with
  // globals of its own.
  other.Attach(&C.SystemValue(), nullptr);
  ASSERT_TRUE(C.EntryValue(u"shared", u"", 0, vtString, ptSystem, 255, false));
  ASSERT_TRUE(other.SetValue(u"shared", 0, std::u16string_view(u"hi")));
  EXPECT_EQ(Eval(u"shared").StrValue(), u"hi");
  EXPECT_EQ(other.CheckValue(u"x", 0), ptNone);  // globals stay private
}

TEST_F(Calc, PermissionBits) {
  ASSERT_TRUE(C.EntryValue(u"ro", u"", 0, vtInteger, ptGlobal, vmRead, false));
  ASSERT_TRUE(C.EntryValue(u"wo", u"", 0, vtInteger, ptGlobal, vmWrite, false));
  Errors.clear();
  EXPECT_TRUE(Eval(u"ro = 1").IsError());
  EXPECT_EQ(Errors.front(), (TError{"script_calcwriteautherror", u"ro"}));
  // The forced write passes the read-only mode, and GetValue with force reads the write-only
  // variable without a report.
  EXPECT_TRUE(C.SetValue(u"ro", 0, 4, true));  // forced
  EXPECT_EQ(Eval(u"ro").IntValue(), 4);
  Errors.clear();
  EXPECT_TRUE(Eval(u"wo").IsError());
  EXPECT_EQ(Errors.front(), (TError{"script_calcreadautherror", u"wo"}));
  EXPECT_EQ(C.GetValue(u"wo", 0, true).IntValue(), 0);
  Errors.clear();
  // Deleting needs its own permission bit; a failed delete reports script_calcdeleteautherror, and
  // so does SetLengthValue, while a forced delete removes the variable.
  EXPECT_FALSE(C.DeleteValue(u"ro", 0));
  EXPECT_EQ(Errors.front(), (TError{"script_calcdeleteautherror", u"ro"}));
  EXPECT_FALSE(C.SetLengthValue(u"ro[4]", 0));
  EXPECT_TRUE(C.DeleteValue(u"ro", 0, true));
  EXPECT_EQ(C.CheckValue(u"ro", 0), ptNone);
  // The mode of an object-class variable: everything but writing.
  ASSERT_TRUE(C.EntryValue(u"r", u"", 0, vtObject, ptGlobal, 253, true));
  EXPECT_FALSE(C.SetValue(u"r", 0, TReturnValue::Object(u"pic")));
  EXPECT_TRUE(C.DeleteValue(u"r", 0));
}

TEST_F(Calc, ErrorModeOffSilencesReports) {
  C.SetErrorMode(false);
  EXPECT_TRUE(Eval(u"nope + (").IsError());
  EXPECT_TRUE(Errors.empty());
}

TEST_F(Calc, ObjectReferencesCompareByName) {
  // ResultObj has 16 reference elements, all initially equal to NULL.
  ASSERT_TRUE(C.EntryValue(u"ResultObj[16]", u"", 0, vtObject, ptGlobal, 3, true));
  ASSERT_TRUE(C.EntryValue(u"NULL", u"", 0, vtObject, ptGlobal, 1, true));
  EXPECT_EQ(Eval(u"ResultObj[3] == NULL").IntValue(), 1);
  ASSERT_TRUE(C.SetValue(u"ResultObj[3]", 0, TReturnValue::Object(u"Pic")));
  const TReturnValue v = Eval(u"ResultObj[3]");
  EXPECT_EQ(v.ValueType(), vtObject);
  EXPECT_EQ(v.StrValue(), u"Pic");
  // Object references compare by name and ignore case, so "Pic" equals "pic".
  EXPECT_EQ(Eval(u"ResultObj[3] == \"pic\"").IntValue(), 1);
  EXPECT_EQ(Eval(u"ResultObj[3] == NULL").IntValue(), 0);
}

TEST_F(Calc, OwnedObjectElementsAreCreatedAndDestroyed) {
  std::vector<std::u16string> log;
  TValueArrayEventSet ev;
  // Creation is refused for 2_pic,3, which must raise script_calccreateobjecterror. Every create
  // and destroy is logged in order.
  ev.ObjectCreate = [&](const std::u16string& cls, const std::u16string& name) {
    log.push_back(u"+" + cls + u":" + name);
    return name != u"2_pic,3";
  };
  ev.ObjectDestroy = [&](const std::u16string& name) {
    log.push_back(u"-" + name);
    return true;
  };
  std::vector<TError> errors;
  {
    TKelCalculation oc(ev);
    oc.SetErrorEvent([&](std::string_view k, const std::u16string& c) { errors.push_back({std::string(k), c}); });
    // Owned element names take the form frame_name,element: pic[2] in frame 2 creates 2_pic,0 and
    // 2_pic,1.
    ASSERT_TRUE(oc.EntryValue(u"pic[2]", u"img", 2, vtObject, ptLocal, 253, false));
    EXPECT_EQ(oc.Calculation(u"pic[1]", 2).StrValue(), u"2_pic,1");
    ASSERT_TRUE(oc.SetLengthValue(u"pic[4]", 2));
    ASSERT_TRUE(oc.SetLengthValue(u"pic[1]", 2));
    oc.LocalDeleteUpperIndex(1);
  }
  // Growing to 4 creates elements 2 and 3. Shrinking to 1 destroys 1, 2 and 3 in order, including
  // 3 whose create failed. Dropping frame 2 destroys 0 last.
  EXPECT_EQ(log, (std::vector<std::u16string>{u"+img:2_pic,0", u"+img:2_pic,1", u"+img:2_pic,2", u"+img:2_pic,3",
                                              u"-2_pic,1", u"-2_pic,2", u"-2_pic,3", u"-2_pic,0"}));
  EXPECT_EQ(errors, (std::vector<TError>{{"script_calccreateobjecterror", u"2_pic,3"}}));
}

TEST_F(Calc, CountsReadsAndWrites) {
  // "x = x + y" counts two reads and one write.
  const int32_t g = C.GetValueFlag(), s = C.SetValueFlag();
  Eval(u"x = x + y");
  EXPECT_EQ(C.GetValueFlag(), g + 2);
  EXPECT_EQ(C.SetValueFlag(), s + 1);
}

// ---------------------------------------------------------------- saving

// The objects of a fake owner: name -> class and state.  Saved object data
// is an int32 length and the state's bytes.  Class "none" has no objects.
struct TFakeObjects {
  struct TObject {
    std::u16string Class;
    std::string State;
    bool operator==(const TObject&) const = default;
  };
  // Objects holds name to class and state; creating an existing name or a name of class "none"
  // fails.
  std::map<std::u16string, TObject> Objects;
  std::vector<std::u16string> Log;  // "+name", "-name", "<name" (loads)

  TValueArrayEventSet Events() {
    TValueArrayEventSet ev;
    ev.ObjectCreate = [this](const std::u16string& cls, const std::u16string& name) {
      Log.push_back(u"+" + name);
      return cls != u"none" && Objects.emplace(name, TObject{cls, {}}).second;
    };
    ev.ObjectDestroy = [this](const std::u16string& name) {
      Log.push_back(u"-" + name);
      return Objects.erase(name) > 0;
    };
    ev.ObjectSave = [this](TMemoryStream& ss, const std::u16string& name) {
      const auto it = Objects.find(name);
      // An unknown name saves no bytes at all, not even a length.
      if (it == Objects.end()) return;
      TBinaryWriter w(ss);
      w.I32(int32_t(it->second.State.size()));
      w.Bytes(it->second.State.data(), it->second.State.size());
    };
    // Reads the length and state from the stream's current position with a separate reader. It
    // refuses an unknown name, a class that differs from the saved one, or a length beyond the
    // remaining bytes. The stream is advanced only on success, so a refused load leaves it where
    // it was.
    ev.ObjectLoad = [this](TMemoryStream& ss, const std::u16string& cls, const std::u16string& name) {
      Log.push_back(u"<" + name);
      const auto it = Objects.find(name);
      if (it == Objects.end() || it->second.Class != cls) return false;
      TBinaryReader r(ss.View());
      r.Seek(ss.Position());
      const int32_t n = r.I32();
      if (!r.Ok() || n < 0 || size_t(n) > r.Remaining()) return false;
      const auto bytes = r.View(size_t(n));
      it->second.State.assign(bytes.begin(), bytes.end());
      ss.Seek(r.Position());
      return true;
    };
    return ev;
  }
};

// A calculator over fake objects holding one of everything: globals of all
// three element types (one of four dimensions), reference and owned object
// arrays, a class without objects, and locals in frames 1 and 3.
class CalcSave : public ::testing::Test {
 protected:
  struct TWorld {
    TFakeObjects Objects;
    std::vector<TError> Errors;
    // Objects is declared before C, so the events C receives point at an object that already
    // exists.
    TKelCalculation C{Objects.Events()};
    TWorld() {
      C.SetErrorEvent([this](std::string_view k, const std::u16string& c) { Errors.push_back({std::string(k), c}); });
    }
  };

  static void Fill(TWorld& w) {
    TKelCalculation& c = w.C;
    ASSERT_TRUE(c.EntryValue(u"i", u"", 0, vtInteger, ptGlobal, 255, false));
    ASSERT_TRUE(c.EntryValue(u"ro", u"", 0, vtInteger, ptGlobal, vmRead, false));
    ASSERT_TRUE(c.EntryValue(u"s[3]", u"", 0, vtString, ptGlobal, 255, false));
    // q[2,2,3,2] has 24 elements, each set to e × 1000 - 7 by flat number.
    ASSERT_TRUE(c.EntryValue(u"q[2,2,3,2]", u"", 0, vtInteger, ptGlobal, 255, false));
    ASSERT_TRUE(c.EntryValue(u"ref[2]", u"", 0, vtObject, ptGlobal, 3, true));
    ASSERT_TRUE(c.EntryValue(u"pic[2]", u"img", 0, vtObject, ptGlobal, 253, false));
    // ghost's class "none" gets no object, so declaring it raises a create error, cleared at the
    // end of Fill.
    ASSERT_TRUE(c.EntryValue(u"ghost", u"none", 0, vtObject, ptGlobal, 253, false));
    ASSERT_TRUE(c.EntryValue(u"l1", u"", 1, vtString, ptLocal, 255, false));
    ASSERT_TRUE(c.EntryValue(u"l3[2]", u"", 3, vtInteger, ptLocal, 255, false));
    ASSERT_TRUE(c.EntryValue(u"lp", u"txt", 3, vtObject, ptLocal, 253, false));
    ASSERT_TRUE(c.SetValue(u"i", 0, INT32_MIN));
    ASSERT_TRUE(c.SetValue(u"ro", 0, 77, true));
    ASSERT_TRUE(c.SetValue(u"s[0]", 0, std::u16string_view(u"")));
    ASSERT_TRUE(c.SetValue(u"s[1]", 0, std::u16string_view(u"h\u00e9llo \u65e5\u672c")));
    ASSERT_TRUE(c.SetValue(u"s[2]", 0, std::u16string_view(u"\"quoted\"")));
    for (int32_t e = 0; e < 24; ++e) ASSERT_TRUE(c.SetValue(u"q[" + IntToU16(e) + u"]", 0, e * 1000 - 7));
    ASSERT_TRUE(c.SetValue(u"ref[1]", 0, TReturnValue::Object(u"0_pic,1")));
    ASSERT_TRUE(c.SetValue(u"l1", 1, std::u16string_view(u"frame one")));
    ASSERT_TRUE(c.SetValue(u"l3[1]", 3, -3));
    w.Objects.Objects[u"0_pic,0"].State = "zero";
    // The explicit length keeps the embedded NUL, so all 7 bytes take part in saving and loading.
    w.Objects.Objects[u"0_pic,1"].State = std::string("one\0one", 7);
    w.Objects.Objects[u"3_lp,0"].State = "";
    w.Errors.clear();  // ghost has no object
  }

  static TBytes Save(TKelCalculation& c) {
    TMemoryStream ss;
    EXPECT_TRUE(c.SaveToStream(ss));
    // Release hands over the written bytes, which are compared whole in the tests below.
    return ss.Release();
  }

  // Everything visible of a world: its saved bytes and its objects.
  static std::pair<TBytes, std::map<std::u16string, TFakeObjects::TObject>> Snapshot(TWorld& w) {
    return {Save(w.C), w.Objects.Objects};
  }
};

TEST_F(CalcSave, RoundTripRestoresEverything) {
  TWorld a;
  Fill(a);
  const TBytes saved = Save(a.C);
  ASSERT_GE(saved.size(), 16u);
  // The save starts with a 16-byte header, "CalVal" and its format number; FormatZeroHasNoHeader
  // strips exactly these bytes.
  EXPECT_EQ(std::memcmp(saved.data(), "CalVal\0\0\1\0\0\0\0\0\0\0", 16), 0);

  TWorld b;
  // b starts with its own global and a frame-5 local, which the load must replace completely.
  ASSERT_TRUE(b.C.EntryValue(u"old", u"img", 0, vtObject, ptGlobal, 253, false));
  ASSERT_TRUE(b.C.EntryValue(u"oldlocal", u"", 5, vtInteger, ptLocal, 255, false));
  TMemoryStream in(saved);
  ASSERT_TRUE(b.C.LoadFromStream(in));
  EXPECT_EQ(in.Position(), saved.size());
  // ghost still has no object after loading, so the same create error is reported once.
  EXPECT_EQ(b.Errors, (std::vector<TError>{{"script_calccreateobjecterror", u"0_ghost,0"}}));
  b.Errors.clear();

  TKelCalculation& c = b.C;
  EXPECT_EQ(c.CheckValue(u"old", 0), ptNone);
  EXPECT_EQ(c.CheckValue(u"oldlocal", 5), ptNone);
  EXPECT_EQ(c.Calculation(u"i", 0).IntValue(), INT32_MIN);
  EXPECT_EQ(c.Calculation(u"ro", 0).IntValue(), 77);
  EXPECT_TRUE(c.Calculation(u"ro = 1", 0).IsError());  // still read-only
  ASSERT_FALSE(b.Errors.empty());
  EXPECT_EQ(b.Errors[0].Key, "script_calcwriteautherror");
  b.Errors.clear();
  EXPECT_EQ(c.Calculation(u"s[1]", 0).StrValue(), u"h\u00e9llo \u65e5\u672c");
  EXPECT_EQ(c.Calculation(u"s[2]", 0).StrValue(), u"\"quoted\"");
  // With dimensions 2, 3, 2, 2, q[0,1,2,1] is element 1 + 2 × 2 + 1 × 6 + 0 × 12 = 11.
  EXPECT_EQ(c.Calculation(u"q[0,1,2,1]", 0).IntValue(), 11 * 1000 - 7);
  EXPECT_EQ(c.Calculation(u"q[23]", 0).IntValue(), 23 * 1000 - 7);
  int32_t d[4];
  ASSERT_TRUE(c.GetLengthValue(u"q", 0, d[0], d[1], d[2], d[3]));
  EXPECT_EQ((std::vector<int32_t>(d, d + 4)), (std::vector<int32_t>{2, 3, 2, 2}));
  EXPECT_EQ(c.Calculation(u"ref[1]", 0).StrValue(), u"0_pic,1");
  EXPECT_EQ(c.Calculation(u"ref[1]", 0).ValueType(), vtObject);
  EXPECT_EQ(c.Calculation(u"l1", 1).StrValue(), u"frame one");
  EXPECT_EQ(c.CheckValue(u"l1", 2), ptNone);
  EXPECT_EQ(c.Calculation(u"l3[1]", 3).IntValue(), -3);
  EXPECT_EQ(c.Calculation(u"lp", 3).StrValue(), u"3_lp,0");
  // Frames 0 to 3 exist after loading, from the saved local in frame 3.
  EXPECT_EQ(c.LocalValueIndex().ValueCount(), 4);
  EXPECT_TRUE(b.Errors.empty());

  // The objects came back with their data, and nothing else is left.
  EXPECT_EQ(b.Objects.Objects, a.Objects.Objects);
  // Saving the loaded store again reproduces the original bytes exactly.
  EXPECT_EQ(Save(c), saved);

  // Old objects went before new ones came; probes only between.
  const std::vector<std::u16string>& log = b.Objects.Log;
  const auto firstNew = std::find(log.begin(), log.end(), u"+0_pic,0");
  ASSERT_NE(firstNew, log.end());
  for (auto it = log.begin(); it != log.end(); ++it) {
    // Entries for TValueArray::ProbeObjectName are skipped; every other destroy must come before
    // the first new create.
    if (it->substr(1) == TValueArray::ProbeObjectName) continue;
    if ((*it)[0] == u'-') {
      EXPECT_LT(it, firstNew) << Utf16ToUtf8(*it);
    }
  }
  EXPECT_NE(std::find(log.begin(), firstNew, u"-0_old,0"), firstNew);
}

TEST_F(CalcSave, FormatZeroHasNoHeader) {
  TWorld a;
  Fill(a);
  const TBytes saved = Save(a.C);
  TWorld b;
  // A block without the header is read as format 0 and loads the same store, and saving it again
  // writes the headed form.
  TMemoryStream in(TBytes(saved.begin() + 16, saved.end()));
  ASSERT_TRUE(b.C.LoadFromStream(in));
  EXPECT_EQ(Save(b.C), saved);
}

TEST_F(CalcSave, CutBlocksChangeNothing) {
  TWorld a;
  Fill(a);
  const TBytes saved = Save(a.C);
  TWorld b;
  Fill(b);
  ASSERT_TRUE(b.C.SetValue(u"s[1]", 0, std::u16string_view(u"before")));
  b.Objects.Objects[u"0_pic,1"].State = "before";
  const auto before = Snapshot(b);
  // Every truncation of the save is placed after 2 leading bytes. Each load must fail with exactly
  // one script_calcloaderror, leave the stream at position 2 and leave the world unchanged.
  for (size_t cut = 0; cut < saved.size(); ++cut) {
    TBytes bytes = {'x', 'y'};
    bytes.insert(bytes.end(), saved.begin(), saved.begin() + std::ptrdiff_t(cut));
    TMemoryStream in(bytes);
    in.Seek(2);
    b.Errors.clear();
    ASSERT_FALSE(b.C.LoadFromStream(in)) << cut;
    EXPECT_EQ(in.Position(), 2u);
    ASSERT_EQ(b.Errors.size(), 1u);
    EXPECT_EQ(b.Errors[0].Key, "script_calcloaderror");
    ASSERT_EQ(Snapshot(b), before) << cut;
  }
}

TEST_F(CalcSave, DamagedBlocksChangeNothing) {
  // Blocks built by hand: variable writes a variable's header and shape
  // (four dimensions and the count), frames a frame block of empty frames.
  auto variable = [](TBinaryWriter& w, uint8_t type, std::u16string_view name, std::array<int32_t, 5> shape) {
    w.I32(0);
    w.I32(255);
    w.I32(0);
    w.U8(type);
    w.U8(0);
    w.I32(0);
    SaveString(w, name);
    SaveString(w, u"");
    for (int32_t x : shape) w.I32(x);
  };
  struct TDamage {
    const char* Label;
    std::function<void(TBinaryWriter&)> Write;
  };
  const auto frames = [](TBinaryWriter& w, int32_t count) {
    w.Bytes("ValIdx\0\0", 8);
    w.I32(0);
    w.I32(count);
    for (int32_t i = 0; i < count; ++i) w.I32(0);
  };
  // dimension_0 has a zero dimension. count_not_product gives dimensions 2, 1, 1, 1 but a count of
  // 1. count_over_max has a product that matches the count (2048 × 2048 × 2 = 8 << 20) but is too
  // large. count_over_bytes announces 64 elements with no bytes after them. same_name_twice uses
  // names that differ only in case.
  const TDamage cases[] = {
      {"format_2", [&](TBinaryWriter& w) { w.Bytes("CalVal\0\0\2\0\0\0\0\0\0\0", 16); w.I32(0); frames(w, 0); }},
      {"negative_count", [&](TBinaryWriter& w) { w.I32(-1); frames(w, 0); }},
      {"huge_count", [&](TBinaryWriter& w) { w.I32(INT32_MAX); frames(w, 0); }},
      {"dimension_0", [&](TBinaryWriter& w) { w.I32(1); variable(w, 0, u"v", {0, 1, 1, 1, 0}); frames(w, 0); }},
      {"count_not_product", [&](TBinaryWriter& w) { w.I32(1); variable(w, 0, u"v", {2, 1, 1, 1, 1}); w.I32(0); frames(w, 0); }},
      {"count_over_max", [&](TBinaryWriter& w) { w.I32(1); variable(w, 0, u"v", {2048, 2048, 2, 1, 8 << 20}); frames(w, 0); }},
      {"count_over_bytes", [&](TBinaryWriter& w) { w.I32(1); variable(w, 0, u"v", {64, 1, 1, 1, 64}); frames(w, 0); }},
      {"type_4", [&](TBinaryWriter& w) { w.I32(1); variable(w, 4, u"v", {1, 1, 1, 1, 1}); w.I32(0); frames(w, 0); }},
      {"empty_name", [&](TBinaryWriter& w) { w.I32(1); variable(w, 0, u"", {1, 1, 1, 1, 1}); w.I32(0); frames(w, 0); }},
      {"same_name_twice", [&](TBinaryWriter& w) {
         w.I32(2);
         variable(w, 0, u"v", {1, 1, 1, 1, 1});
         w.I32(0);
         variable(w, 0, u"V", {1, 1, 1, 1, 1});
         w.I32(0);
         frames(w, 0);
       }},
      {"bad_frames_tag", [&](TBinaryWriter& w) { w.I32(0); w.Bytes("ValIdy\0\0\0\0\0\0\0\0\0\0", 16); }},
      {"too_many_frames", [&](TBinaryWriter& w) { w.I32(0); w.Bytes("ValIdx\0\0\0\0\0\0\1\0\1\0", 16); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    TWorld b;
    Fill(b);
    const auto before = Snapshot(b);
    TMemoryStream in;
    TBinaryWriter w(in);
    c.Write(w);
    in.Seek(0);
    // A refused load rewinds the stream to 0, ends its reports with script_calcloaderror and
    // leaves the world's bytes and objects as they were.
    EXPECT_FALSE(b.C.LoadFromStream(in));
    EXPECT_EQ(in.Position(), 0u);
    ASSERT_FALSE(b.Errors.empty());
    EXPECT_EQ(b.Errors.back().Key, "script_calcloaderror");
    EXPECT_EQ(Snapshot(b), before);
  }
  // The same hand-made block without damage loads.
  TWorld b;
  TMemoryStream in;
  TBinaryWriter w(in);
  // One variable v with value 5, then a frame block of two empty frames, so two frames exist after
  // loading.
  w.I32(1);
  variable(w, 0, u"v", {1, 1, 1, 1, 1});
  w.I32(5);
  frames(w, 2);
  in.Seek(0);
  ASSERT_TRUE(b.C.LoadFromStream(in));
  EXPECT_EQ(b.C.Calculation(u"v", 0).IntValue(), 5);
  EXPECT_EQ(b.C.LocalValueIndex().ValueCount(), 2);
}

TEST_F(CalcSave, OwnedObjectNamedTwiceIsDamage) {
  TWorld a;
  ASSERT_TRUE(a.C.EntryValue(u"p", u"img", 0, vtObject, ptGlobal, 253, false));
  ASSERT_TRUE(a.C.EntryValue(u"q", u"img", 0, vtObject, ptGlobal, 253, false));
  TBytes saved = Save(a.C);
  // Rename q's element "0_q,0" to "0_P,0": two elements would own one object.
  const std::u16string from = u"0_q,0";
  const auto at = std::search(saved.begin(), saved.end(), reinterpret_cast<const uint8_t*>(from.data()),
                              reinterpret_cast<const uint8_t*>(from.data() + from.size()));
  ASSERT_NE(at, saved.end());
  // Offset 4 is the low byte of the third UTF-16 character, the 'q', on a little-endian layout.
  // The renamed element matches p's "0_p,0" because names ignore case.
  at[4] = 'P';
  TWorld b;
  TMemoryStream in(saved);
  EXPECT_FALSE(b.C.LoadFromStream(in));
  // The load is refused and no object is left behind.
  EXPECT_TRUE(b.Objects.Objects.empty());
}

TEST_F(CalcSave, TooLongTextRefusesTheSave) {
  TWorld a;
  Fill(a);
  // 40000 characters is more than the 32767 a saved string may hold, so the whole save is refused
  // and nothing is written.
  ASSERT_TRUE(a.C.SetValue(u"l1", 1, std::u16string_view(std::u16string(40000, u'a'))));
  TMemoryStream ss;
  EXPECT_FALSE(a.C.SaveToStream(ss));
  EXPECT_EQ(ss.Size(), 0u);
  EXPECT_EQ(a.Errors, (std::vector<TError>{{"script_savestringtoolong", u"l1: 40000 characters, at most 32767"}}));
}

}  // namespace
}  // namespace kel
