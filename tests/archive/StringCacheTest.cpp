/*
 * Tests TStringCache, a fixed number of name/value slots filled in turn like a ring, with the
 * oldest insertion replaced first. With the duplicate check on, Add overwrites an equal name in
 * place. Search is exact and case-sensitive, returns a slot index or -1, and never finds an empty
 * name. Delete clears a slot but keeps its turn in the ring.
 */
#include <gtest/gtest.h>

#include "archive/StringCache.h"
#include "archive/StringHash.h"

namespace kel {
namespace {

TEST(StringCache, RingReplacesOldestInsertionFirst) {
  TStringCache c(3);
  c.Add(u"a", 1, false);
  c.Add(u"b", 2, false);
  c.Add(u"c", 3, false);
  // The fourth Add goes back to slot 0 and replaces "a".
  c.Add(u"d", 4, false);
  EXPECT_EQ(c.Search(u"a"), -1);
  EXPECT_EQ(c.Get(u"b", 0), 2u);
  EXPECT_EQ(c.Get(u"c", 0), 3u);
  EXPECT_EQ(c.Get(u"d", 0), 4u);
  // AddCount stops at the size.
  EXPECT_EQ(c.AddCount(), 3);

  c.Add(u"e", 5, false);
  EXPECT_EQ(c.Search(u"b"), -1);
  EXPECT_EQ(c.Get(u"c", 0), 3u);
  EXPECT_EQ(c.Get(u"e", 0), 5u);
  // Each slot also keeps StringHash of its name.
  EXPECT_EQ(c.Slot(c.Search(u"e")).Hash, StringHash(u"e"));
}

TEST(StringCache, DuplicateCheckOverwritesInPlace) {
  TStringCache c(3);
  c.Add(u"a", 1, false);
  c.Add(u"b", 2, false);
  // The check finds "a" in slot 0 and overwrites it, so no new slot is used.
  c.Add(u"a", 9, true);
  EXPECT_EQ(c.Get(u"a", 0), 9u);
  EXPECT_EQ(c.AddCount(), 2);
  // The next Add will go to slot 2.
  EXPECT_EQ(c.AddIndex(), 2);

  // Without the check a second slot is taken; the first one is found.
  c.Add(u"a", 7, false);
  EXPECT_EQ(c.AddCount(), 3);
  // Search finds the lowest slot, so the older value 9 is still returned.
  EXPECT_EQ(c.Search(u"a"), 0);
  EXPECT_EQ(c.Get(u"a", 0), 9u);
}

TEST(StringCache, SearchIsExactAndRefusesEmptyNames) {
  TStringCache c(4);
  EXPECT_EQ(c.Search(u"x"), -1);  // empty cache
  c.Add(u"Name", 1, false);
  c.Add(u"", 2, false);
  EXPECT_EQ(c.Search(u"name"), -1);
  // A slot named "" is never found.
  EXPECT_EQ(c.Search(u""), -1);
  EXPECT_EQ(c.Get(u"Name", 5), 1u);
  EXPECT_EQ(c.Get(u"other", 5), 5u);
}

TEST(StringCache, DeleteClearsSlotButKeepsItCounted) {
  TStringCache c(3);
  c.Add(u"a", 1, false);
  c.Add(u"b", 2, false);
  c.Delete(u"a");
  EXPECT_EQ(c.Search(u"a"), -1);
  // Delete empties the name and zeroes the data.
  EXPECT_EQ(c.Slot(0).Name, u"");
  EXPECT_EQ(c.Slot(0).Data, 0u);
  EXPECT_EQ(c.AddCount(), 2);
  // The next name goes to slot 2, not to the cleared slot 0.
  c.Add(u"c", 3, false);
  // Delete does not take back the slot's turn, so "c" goes to slot 2.
  EXPECT_EQ(c.Search(u"c"), 2);
  c.Delete(u"missing");  // nothing happens
  EXPECT_EQ(c.Get(u"b", 0), 2u);

  // Init empties every slot and resets both counters.
  c.Init();
  EXPECT_EQ(c.AddCount(), 0);
  EXPECT_EQ(c.AddIndex(), 0);
  EXPECT_EQ(c.Search(u"b"), -1);
}

TEST(StringCache, SizeBelowOneRemembersNothing) {
  // A size of zero or below makes every Add do nothing.
  for (int32_t size : {0, -5}) {
    TStringCache c(size);
    c.Add(u"a", 1, false);
    c.Add(u"a", 1, true);
    EXPECT_EQ(c.Size(), 0);
    EXPECT_EQ(c.Search(u"a"), -1);
  }
}

}  // namespace
}  // namespace kel
