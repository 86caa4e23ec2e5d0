#include "script/Value.h"

#include <gtest/gtest.h>

#include "archive/StringHash.h"

namespace kel {
namespace {

const TValueDims Zero{0, 0, 0, 0};

TEST(Value, LookupSurvivesDeletesAndIgnoresCase) {
  TValue v(0, nullptr, nullptr);
  for (const char16_t* n : {u"Alpha", u"beta", u"gamma"})
    ASSERT_TRUE(v.Entry(n, u"", vtInteger, {1, 1, 1, 1}, 255, false));
  EXPECT_FALSE(v.Entry(u"ALPHA", u"", vtString, {1, 1, 1, 1}, 255, false));
  EXPECT_EQ(v.Item(0).Hash, StringHash(u"alpha"));
  ASSERT_EQ(v.SetValue(u"GAMMA", Zero, TReturnValue::Int(3), false), vsOk);
  EXPECT_EQ(v.Serch(u"gamma"), 2);  // now cached
  ASSERT_EQ(v.Delete(u"alpha", false), vsOk);
  // The cached position moved: the lookup must still find the right one.
  TReturnValue out;
  ASSERT_EQ(v.GetValue(u"gamma", Zero, false, out), vsOk);
  EXPECT_EQ(out.IntValue(), 3);
  EXPECT_EQ(v.Serch(u"alpha"), -1);
  EXPECT_EQ(v.Delete(u"alpha", false), vsNotFound);
}

TEST(Value, StatusesOfAccesses) {
  TValue v(0, nullptr, nullptr);
  ASSERT_TRUE(v.Entry(u"r", u"", vtInteger, {2, 1, 1, 1}, vmRead, false));
  TReturnValue out;
  EXPECT_EQ(v.GetValue(u"r", {2, 0, 0, 0}, false, out), vsOutOfRange);
  EXPECT_EQ(v.SetValue(u"r", Zero, TReturnValue::Int(1), false), vsWriteAuth);
  EXPECT_EQ(v.InitValue(u"r", false), vsWriteAuth);
  EXPECT_EQ(v.SetValueLength(u"r", {3, 1, 1, 1}, false), vsDeleteAuth);
  EXPECT_EQ(v.SetValueLength(u"r", {3, 1, 1, 1}, true), vsOk);
  TValueDims d{};
  ASSERT_EQ(v.GetValueLength(u"r", d), vsOk);
  EXPECT_EQ(d, (TValueDims{3, 1, 1, 1}));
  ASSERT_TRUE(v.Entry(u"w", u"", vtInteger, Zero, vmWrite, false));
  EXPECT_EQ(v.GetValue(u"w", Zero, false, out), vsReadAuth);
  EXPECT_EQ(v.GetValue(u"nope", Zero, true, out), vsNotFound);
  TValueStatus s = vsOk;
  EXPECT_FALSE(v.Entry(u"huge", u"", vtInteger, {INT32_MAX, 2, 1, 1}, 255, false, &s));
  EXPECT_EQ(s, vsTooLarge);
  EXPECT_EQ(v.Count(), 2);
}

}  // namespace
}  // namespace kel
