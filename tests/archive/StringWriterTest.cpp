#include "archive/StringWriter.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kel {
namespace {

TEST(StringWriterTest, CapacityFollowsTheStep) {
  TStringWriter w;
  EXPECT_EQ(w.MallocStretchSize(), 64);
  EXPECT_EQ(w.Capacity(), 64u);
  w.Add(std::u16string(60, u'x'));  // 64 * ((60 + 4) div 64 + 1)
  EXPECT_EQ(w.Capacity(), 128u);
  EXPECT_EQ(w.Length(), 60u);
  w.Add(std::u16string(1000, u'y'));  // 64 * ((1060 + 4) div 64 + 1)
  EXPECT_EQ(w.Capacity(), 1088u);

  w.Init();
  EXPECT_EQ(w.Length(), 0u);
  EXPECT_EQ(w.Buffer(), u"");
  EXPECT_EQ(w.Capacity(), 64u);  // memory given back
}

TEST(StringWriterTest, KeepsEverythingAdded) {
  TStringWriter w(3);
  std::u16string expected;
  for (int i = 0; i < 500; ++i) {
    const std::u16string piece(size_t(i % 7), char16_t(u'a' + i % 26));
    w.Add(piece);
    w.Add(char16_t(0xD83D));  // a lone surrogate is just a unit here
    expected += piece;
    expected += char16_t(0xD83D);
  }
  EXPECT_EQ(w.Buffer(), expected);
  EXPECT_EQ(w.View(), expected);
  EXPECT_EQ(w.Length(), expected.size());
  EXPECT_EQ(w.Capacity() % 3, 0u);
}

// Character-by-character building of a long text must not copy the text once
// per step: the buffer at least doubles whenever it grows.
TEST(StringWriterTest, GrowsGeometrically) {
  TStringWriter w;
  std::set<size_t> capacities;
  for (int i = 0; i < 1'000'000; ++i) {
    w.Add(u'z');
    capacities.insert(w.Capacity());
  }
  EXPECT_EQ(w.Length(), 1'000'000u);
  EXPECT_LE(capacities.size(), 16u);  // 64 * 2^15 > 1,000,000
}

TEST(StringWriterTest, AddsItsOwnText) {
  TStringWriter w(4);
  w.Add(u"abc");
  for (int i = 0; i < 6; ++i) w.Add(w.View());  // growing frees the viewed buffer
  EXPECT_EQ(w.Length(), 3u * 64);
  EXPECT_EQ(w.View().substr(w.Length() - 6), u"abcabc");
}

TEST(StringWriterTest, RefusesStepBelowOne) {
  TStringWriter w;
  EXPECT_FALSE(w.SetMallocStretchSize(0));
  EXPECT_FALSE(w.SetMallocStretchSize(-5));
  EXPECT_EQ(w.MallocStretchSize(), 64);
  TStringWriter bad(0);
  EXPECT_EQ(bad.MallocStretchSize(), 64);
  bad.Add(u"ok");
  EXPECT_EQ(bad.Buffer(), u"ok");

  EXPECT_TRUE(w.SetMallocStretchSize(1));
  w.Init();
  EXPECT_EQ(w.Capacity(), 5u);  // 1 * ((0 + 4) div 1 + 1)
}

}  // namespace
}  // namespace kel
