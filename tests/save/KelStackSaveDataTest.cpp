/*
 * Checks TKelStackSaveData, a named list of byte blobs with a count limit. It covers lookup that
 * ignores case, refilling an entry in place by name, and dropping the oldest entries by order of
 * adding rather than by clock. It also covers writing to and reading from a binary stream, and
 * refusing damaged streams with nothing changed. Entries are read by index through Count and Item,
 * and the clock is replaced through Now.
 */
#include "save/KelStackSaveData.h"

#include <gtest/gtest.h>

#include <cstring>

#include "archive/StringRecord.h"

namespace kel {
namespace {

// A stream of n bytes, all equal to v.
TMemoryStream Blob(uint8_t v, size_t n = 3) { return TMemoryStream(TBytes(n, v)); }

std::vector<std::u16string> Names(const TKelStackSaveData& s) {
  std::vector<std::u16string> v;
  for (int32_t i = 0; i < s.Count(); ++i) v.push_back(s.Item(i).name);
  return v;
}

TEST(KelStackSaveData, AddSearchDelete) {
  TKelStackSaveData s;
  // An empty name is refused.
  EXPECT_FALSE(s.Add(u"", Blob(1)));
  TMemoryStream b = Blob(1);
  b.Seek(2);  // the whole stream is stored, wherever its position
  EXPECT_TRUE(s.Add(u"Slot", b));
  EXPECT_TRUE(s.Add(u"other", Blob(2)));
  EXPECT_EQ(s.Search(u"SLOT"), 0);
  EXPECT_EQ(s.Search(u"none"), -1);
  EXPECT_EQ(s.Item(0).data->Data(), TBytes(3, 1));
  // A name that differs only in case replaces that entry's name and data at its index instead of
  // adding a new one.
  EXPECT_TRUE(s.Add(u"slot", Blob(9, 5)));  // refilled in place
  EXPECT_EQ(Names(s), (std::vector<std::u16string>{u"slot", u"other"}));
  EXPECT_EQ(s.Item(0).data->Data(), TBytes(5, 9));
  EXPECT_FALSE(s.Delete(2));
  EXPECT_FALSE(s.Delete(-1));
  EXPECT_FALSE(s.Delete(u"none"));
  EXPECT_TRUE(s.Delete(u"OTHER"));
  EXPECT_TRUE(s.Delete(0));
  EXPECT_EQ(s.Count(), 0);
  // A negative limit is stored as 0.
  s.SetLimit(-4);
  EXPECT_EQ(s.SaveData.Limit, 0);
}

TEST(KelStackSaveData, LimitDropsTheOldestByAddOrder) {
  // Clocks that a newer entry must not be judged by: all dates equal, and
  // dates running backwards (a daylight-saving change).
  double backwards = 1000;
  // Now is replaced with these clocks, so ordering entries by date would give the wrong result.
  const std::pair<const char*, TKelStackSaveData::TNowFunction> clocks[] = {
      {"equal", [] { return 40000.5; }},
      {"backwards", [&] { return backwards -= 0.01; }},
  };
  for (const auto& [what, clock] : clocks) {
    SCOPED_TRACE(what);
    TKelStackSaveData s;
    s.Now = clock;
    s.SetLimit(3);
    for (auto n : {u"a", u"b", u"c"}) s.Add(n, Blob(1));
    s.Add(u"d", Blob(1));
    // With limit 3, the fourth add drops a, the first added.
    EXPECT_EQ(Names(s), (std::vector<std::u16string>{u"b", u"c", u"d"}));
    // Saving again under an existing name keeps the count and makes it newest.
    s.Add(u"B", Blob(2));
    EXPECT_EQ(s.Count(), 3);
    s.Add(u"e", Blob(1));
    // B keeps its place in the list but counts as newest, so when e pushes the count past 3, c,
    // now the oldest, is dropped.
    EXPECT_EQ(Names(s), (std::vector<std::u16string>{u"B", u"d", u"e"}));
    s.SetLimit(1);
    // RefreshLimit applies the lowered limit and keeps only the newest entry.
    s.RefreshLimit();
    EXPECT_EQ(Names(s), (std::vector<std::u16string>{u"e"}));
  }
}

TEST(KelStackSaveData, RoundTripsThroughAStream) {
  TKelStackSaveData s;
  double t = 10;
  s.Now = [&] { return t -= 1; };  // later entries get smaller dates
  s.SetLimit(5);
  s.Add(u"x", Blob(1, 0));
  s.Add(u"y", Blob(2, 1000));
  s.Add(u"z", Blob(3));
  TMemoryStream ms;
  TBinaryWriter w(ms);
  s.SaveToStream(w, false);
  // 68 leading bytes, a 4-byte count, then per entry a 2-byte name length, a one-unit name in 2
  // bytes, an 8-byte date and a 4-byte size, then the blobs of 0, 1000 and 3 bytes.
  EXPECT_EQ(ms.Size(), 68u + 4 + 3 * (2 + 2 + 8 + 4) + 0 + 1000 + 3);

  TKelStackSaveData back;
  TBinaryReader r(ms.View());
  ASSERT_TRUE(back.LoadFromStream(r));
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(Names(back), Names(s));
  EXPECT_EQ(back.SaveData.Limit, 5);
  EXPECT_EQ(back.Item(1).data->Data(), TBytes(1000, 2));
  // z got the third date: 10 - 1 - 1 - 1 = 7.
  EXPECT_EQ(back.Item(2).date, 7);
  // Loaded entries rank by their dates: z is the oldest now.
  back.SetLimit(2);
  back.RefreshLimit();
  // Dates rank loaded entries, so z, with the smallest date, is dropped, and limit 2 keeps x (9)
  // and y (8).
  EXPECT_EQ(Names(back), (std::vector<std::u16string>{u"x", u"y"}));

  TMemoryStream off;
  TBinaryWriter w2(off);
  s.SaveToStream(w2, true);
  // With the flag true, the entries are left out: 68 bytes and a count, 72 in all, which load as
  // an empty stack.
  EXPECT_EQ(off.Size(), 72u);
  TBinaryReader r2(off.View());
  ASSERT_TRUE(back.LoadFromStream(r2));
  EXPECT_EQ(back.Count(), 0);
}

TEST(KelStackSaveData, DamagedStreamsLeaveTheStackUnchanged) {
  TKelStackSaveData s;
  s.Add(u"first", Blob(1, 40));
  s.Add(u"second", Blob(2, 10));
  TMemoryStream ms;
  TBinaryWriter w(ms);
  s.SaveToStream(w, false);
  const TBytes good = ms.Data();

  auto withCount = [&](int32_t count) {
    TBytes b = good;
    // The count sits right after the 68 leading bytes.
    std::memcpy(b.data() + 68, &count, 4);
    return b;
  };
  auto withFirstSize = [&](int32_t size) {
    TBytes b = good;
    // The first entry's size field comes after the count, its 2-byte name length, 10 bytes for
    // "first" and the 8-byte date.
    std::memcpy(b.data() + 68 + 4 + 2 + 10 + 8, &size, 4);
    return b;
  };
  std::vector<TBytes> bad = {withCount(-1), withCount(3), withCount(0x7FFFFFFF), withFirstSize(-1),
                             withFirstSize(41 + 24 + 10), withFirstSize(0x7FFFFFFF)};
  // Every proper prefix of the good stream is added to the bad counts and sizes, and all of them
  // must be refused.
  for (size_t n = 0; n < good.size(); ++n) bad.emplace_back(good.begin(), good.begin() + n);
  for (const auto& b : bad) {
    TKelStackSaveData t;
    t.SetLimit(7);
    t.Add(u"keep", Blob(5));
    TBinaryReader r(b);
    ASSERT_FALSE(t.LoadFromStream(r)) << b.size();
    // A refused load leaves the reader at its start, and the stack's entries and limit as they
    // were.
    EXPECT_EQ(r.Position(), 0u);
    EXPECT_EQ(Names(t), (std::vector<std::u16string>{u"keep"}));
    EXPECT_EQ(t.SaveData.Limit, 7);
  }
}

}  // namespace
}  // namespace kel
