/*
 * Checks TValueArray element storage. A shape becomes per-dimension counts and running pitches
 * that turn index tuples into flat element numbers. Stored values are converted to the array's
 * element type. A shape whose element count would overflow is refused and leaves the array as it
 * was. For object arrays, a reference array fires no create or destroy events, and an owning array
 * with no handlers reports an error key for each.
 */
#include "script/ValueArray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kel {
namespace {

TEST(ValueArray, ElementNumberUsesPitches) {
  TValueArray a(u"A", u"", vtInteger, false, 0, nullptr, nullptr);
  // A zero length is stored as 1, so the shape {2, 3, 4, 0} holds 2 * 3 * 4 = 24 elements.
  ASSERT_TRUE(a.SetArrayLength({2, 3, 4, 0}));
  EXPECT_EQ(a.Count(), 24);
  EXPECT_EQ(a.ArrayCount(), (TValueDims{2, 3, 4, 1}));
  // Each pitch is the product of all earlier counts: 1, 2, 2 * 3 = 6, 6 * 4 = 24.
  EXPECT_EQ(a.ArrayPitch(), (TValueDims{1, 2, 6, 24}));
  EXPECT_EQ(a.LowerName(), u"a");
  // Each tuple maps to the sum of index times pitch, for example {1, 2, 3, 0} gives 1 + 4 + 18 =
  // 23. The expected values check only that sum against 0..Count-1: {-1, 1, 0, 0} sums to 1 and is
  // accepted, while {0, 0, 4, 0} and {0, 0, 0, 1} both reach 24 and give -1.
  struct {
    TValueDims N;
    int32_t E;
  } cases[] = {{{1, 2, 3, 0}, 23}, {{5, 0, 0, 0}, 5}, {{-1, 1, 0, 0}, 1}, {{0, 0, 4, 0}, -1},
               {{-1, 0, 0, 0}, -1}, {{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}, -1}, {{0, 0, 0, 1}, -1}};
  for (const auto& c : cases) EXPECT_EQ(a.ElementNumber(c.N), c.E);
}

TEST(ValueArray, StoresConvertedToTheElementType) {
  TValueArray i(u"i", u"", vtInteger, false, 0, nullptr, nullptr);
  // The string "$10" is parsed as the integer 16, and reading it back as a string gives the
  // converted form.
  i.SetValue(0, TReturnValue::Str(u"$10"));
  EXPECT_EQ(i.GetValue(0).IntValue(), 16);
  EXPECT_EQ(i.GetValue(0).StrValue(), u"16");
  TValueArray s(u"s", u"", vtString, false, 0, nullptr, nullptr);
  s.SetValue(0, TReturnValue::Int(-4));
  EXPECT_EQ(s.GetValue(0).ValueType(), vtString);
  EXPECT_EQ(s.GetValue(0).StrValue(), u"-4");
  EXPECT_EQ(s.GetValue(0).IntValue(), -4);
  // ValueInit resets elements to the empty value of the element type. Index 1 lies past this
  // array's elements and reads as an error value.
  s.ValueInit();
  EXPECT_EQ(s.GetValue(0).StrValue(), u"");
  EXPECT_TRUE(s.GetValue(1).IsError());
}

TEST(ValueArray, RefusesHugeShapesUnchanged) {
  TValueArray a(u"a", u"", vtInteger, false, 0, nullptr, nullptr);
  ASSERT_TRUE(a.SetArrayLength({3, 1, 1, 1}));
  // 65536 * 65536 * 2 * 2 is far past the int32 range, so the shape is refused and the earlier
  // count of 3 stays.
  EXPECT_FALSE(a.SetArrayLength({65536, 65536, 2, 2}));
  EXPECT_EQ(a.Count(), 3);
}

TEST(ValueArray, ReferenceArraysCreateNothing) {
  int calls = 0;
  TValueArrayEventSet ev;
  ev.ObjectCreate = [&](const std::u16string&, const std::u16string&) { return ++calls, true; };
  ev.ObjectDestroy = [&](const std::u16string&) { return ++calls, true; };
  // The fourth argument is true here, and neither storing an object nor Release reaches the
  // handlers.
  TValueArray r(u"r", u"img", vtObject, true, 0, &ev, nullptr);
  ASSERT_TRUE(r.SetArrayLength({4, 1, 1, 1}));
  r.SetValue(2, TReturnValue::Object(u"x"));
  r.Release();
  EXPECT_EQ(calls, 0);
}

TEST(ValueArray, OwnedElementsWithoutHandlersAreReported) {
  std::vector<std::string> keys;
  TValueErrorEvent onError = [&](std::string_view k, const std::u16string&) { keys.emplace_back(k); };
  {
    // With no event set, both creation in the constructor and freeing in Release report their
    // error keys, in that order. The element is still given a name.
    TValueArray o(u"o", u"img", vtObject, false, 1, nullptr, &onError);
    EXPECT_EQ(o.GetValue(0).StrValue(), u"1_o,0");
    o.Release();
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"script_calccreateobjecterror", "script_calcfreeobjecterror"}));
}

}  // namespace
}  // namespace kel
