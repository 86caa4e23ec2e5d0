#include "script/ValueIndex.h"

#include <gtest/gtest.h>

namespace kel {
namespace {

TEST(ValueIndex, FramesAppearOnUseAndGoWhenLeft) {
  TValueIndex f(nullptr, nullptr);
  EXPECT_EQ(f.Frame(0, false), nullptr);
  EXPECT_EQ(f.Frame(-1, true), nullptr);
  EXPECT_EQ(f.Frame(TValueIndex::MaxFrames, true), nullptr);
  TValue* top = f.Frame(20, true);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->Index(), 20);
  EXPECT_EQ(f.ValueCount(), 21);
  EXPECT_EQ(f.ValueArrayCount(), 32);
  ASSERT_TRUE(top->Entry(u"l", u"", vtInteger, {1, 1, 1, 1}, 255, false));

  f.DeleteUpperIndex(2);
  EXPECT_EQ(f.ValueCount(), 3);
  EXPECT_EQ(f.Frame(20, false), nullptr);
  // Using the depth again gives an empty frame.
  EXPECT_EQ(f.Frame(20, true)->Count(), 0);

  // Every fourth release trims the allocation to the next multiple of 16.
  f.DeleteUpperIndex(2);
  f.DeleteUpperIndex(2);
  EXPECT_EQ(f.ValueArrayCount(), 32);
  f.DeleteUpperIndex(2);
  EXPECT_EQ(f.ValueArrayCount(), 16);
  EXPECT_EQ(f.ValueCount(), 3);
}

}  // namespace
}  // namespace kel
