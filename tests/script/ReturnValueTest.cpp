/*
 * Tests how TReturnValue and IntReading read integers from texts and how each accessor answers
 * depending on the value's tag.
 */
#include "script/ReturnValue.h"

#include <gtest/gtest.h>

namespace kel {
namespace {

TEST(ReturnValue, IntegerReadingOfTexts) {
  struct {
    std::u16string Text;
    int32_t Int;
  } cases[] = {{u"12", 12},         {u"-12", -12},        {u"$ff", 255},  {u"$FF", 255}, {u" 7 ", 7},
               {u"abc", 0},         {u"12abc", 0},        {u"0x10", 0},   {u"", 0},      {u"2147483647", INT32_MAX},
               {u"2147483648", 0},  {u"-2147483648", INT32_MIN}};
  // Only a whole trimmed decimal or $-prefixed hex value within int32 reads as a number; 0x forms,
  // trailing letters, empty text and 2147483648 read as 0.
  for (const auto& c : cases) {
    EXPECT_EQ(IntReading(c.Text), c.Int) << std::string(c.Text.begin(), c.Text.end());
    // Str(...).IntValue() must agree with IntReading on every case.
    EXPECT_EQ(TReturnValue::Str(c.Text).IntValue(), c.Int);
  }
}

TEST(ReturnValue, AccessorsFollowTheTag) {
  const TReturnValue i = TReturnValue::Int(-3);
  EXPECT_EQ(i.ValueType(), vtInteger);
  EXPECT_EQ(i.StrValue(), u"-3");
  const TReturnValue o = TReturnValue::Object(u"0_pic,1");
  EXPECT_EQ(o.ValueType(), vtObject);
  EXPECT_EQ(o.IntValue(), 0);
  EXPECT_EQ(o.StrValue(), u"0_pic,1");
  // An unresolved operand has no value yet, only its text.
  const TReturnValue u = TReturnValue::UnKnown(u"12");
  EXPECT_EQ(u.IntValue(), 0);
  EXPECT_EQ(u.StrValue(), u"");
  EXPECT_EQ(u.OperandText(), u"12");
  EXPECT_EQ(i.OperandText(), u"");
  // Error values never carry a value.
  EXPECT_EQ(TReturnValue::Both(vtUnKnown, 5, u"5").ValueType(), vtError);
  EXPECT_EQ(TReturnValue::Both(vtUnKnown, 5, u"5").IntValue(), 0);
}

}  // namespace
}  // namespace kel
