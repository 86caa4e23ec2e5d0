/*
 * Checks the reference-counted object cache TCache and its memory-stream variants through a test
 * subclass that builds a sized TItem on each miss. Each test drives Load, UnLoad, Get or Add, then
 * the housekeeping calls (Update, SetLimitSize, ClearnUp, Init). It reads entries back through
 * Serch and Item to check attach and load counts, remaining life, and released and total sizes.
 * TItemCache counts its creations in Creates and records each freed ID in Deleted through the
 * delete event, so tests can count misses and evictions. Limits and check intervals are set before
 * loading, because they decide whether a released object stays cached.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "archive/Cache.h"
#include "archive/FileMemoryCache.h"
#include "archive/MemoryStreamCache.h"
#include "archive/StringHash.h"

namespace kel {
namespace {

// A cached object that reports its own size; the test cache builds one per
// miss and counts how often it did.
struct TItem {
  // Returned as the object's memory size by GetMemorySizeFunction, so it is what the cache adds
  // up: three 100-byte items give a cache size of 300.
  int64_t Size = 0;
};

class TItemCache : public TCache<TItem> {
 public:
  // Counts only creations that produced an object; IDs ending in ".bad" return before this is
  // raised.
  int Creates = 0;
  // Size given to each newly built item; one test sets it to 3 GiB to push totals past 32 bits.
  int64_t NextSize = 100;
  // IDs of freed entries in the order the delete event reported them; they arrive in lowercase, as
  // the Init test shows for loads of "A" and "B".
  std::vector<std::u16string> Deleted;

  TItemCache() {
    // Registered in the constructor so the delete events of every test land in Deleted.
    SetDeleteEvent([this](const TEntry& e) { Deleted.push_back(e.ID); });
  }

  // Builds an item outside the cache, for Add tests that check whether ownership passes to the
  // cache or stays with the caller.
  std::unique_ptr<TItem> Make(int64_t size) { return std::make_unique<TItem>(TItem{size}); }

 protected:
  // Called by the cache on a miss with the source stream, the byte count and the ID; returning
  // nullptr makes Load fail without adding an entry.
  std::unique_ptr<TItem> CreateFunction(TMemoryStream* ss, int64_t size, std::u16string_view ID) override {
    if (ID.ends_with(u".bad")) return nullptr;
    ++Creates;
    // Moves the source past size bytes; the hit test expects the same 10-byte advance when no
    // creation happens.
    if (ss) ss->Seek(ss->Position() + size_t(size));
    return std::make_unique<TItem>(TItem{NextSize});
  }
  int64_t GetMemorySizeFunction(const TItem& o) const override { return o.Size; }
};

// Only for IDs known to be cached: the result of Serch is cast to size_t without a check.
const TCacheListObject<TItem>& EntryOf(const TItemCache& c, std::u16string_view id) {
  return c.Item(size_t(c.Serch(id)));
}

// The cases include the empty string and 5000 units of U+FFFF, so the 28-bit mask is checked at
// both short and long inputs.
TEST(Cache, IDHashIsStringHashWithTwentyEightBits) {
  for (const std::u16string& id : std::vector<std::u16string>{u"", u"a", u"img\\a.png", std::u16string(5000, u'\uFFFF')})
    EXPECT_EQ(CacheIDHash(id), uint32_t(StringHash(id)) & 0x0FFFFFFF);
}

// No SetLimitSize call here, so the limit is zero and the last UnLoad frees the object at once and
// reports it. The next Load of the same ID is a miss and a second creation.
TEST(Cache, LimitZeroFreesOnLastUnloadAndReloadCreatesAgain) {
  TItemCache c;
  TItem* a = c.Load(nullptr, 0, u"a.png", u"a.png");
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(c.UnLoad(a));
  EXPECT_EQ(c.Count(), 0u);
  EXPECT_EQ(c.Deleted, std::vector<std::u16string>{u"a.png"});

  ASSERT_NE(c.Load(nullptr, 0, u"a.png", u"a.png"), nullptr);
  EXPECT_EQ(c.Creates, 2);
}

// With room under the limit, a released object stays cached, and a Load with different case
// returns the same pointer. The stored ID is lowercase, LoadCount counts both loads, and
// AttachCount is back to 1 for the one holder.
TEST(Cache, ReleasedObjectIsSharedIgnoringCase) {
  TItemCache c;
  c.SetLimitSize(1 << 20);
  TItem* a = c.Load(nullptr, 0, u"Img\\A.png", u"Img\\A.png");
  c.UnLoad(a);
  EXPECT_EQ(c.Load(nullptr, 0, u"img\\a.png", u"img\\a.png"), a);
  EXPECT_EQ(c.Creates, 1);
  const auto& e = EntryOf(c, u"IMG\\A.PNG");
  EXPECT_EQ(e.ID, u"img\\a.png");
  EXPECT_EQ(e.AttachCount, 1);
  EXPECT_EQ(e.LoadCount, 2);
}

// The stream moves by size bytes on a miss (through CreateFunction) and on a hit alike: 0, then
// 10, then 20, with one creation.
TEST(Cache, HitAdvancesTheSourceStream) {
  TItemCache c;
  TMemoryStream ss(TBytes(64, 0));
  TItem* a = c.Load(&ss, 10, u"x", u"x");
  EXPECT_EQ(ss.Position(), 10u);
  EXPECT_EQ(c.Load(&ss, 10, u"x", u"x"), a);
  EXPECT_EQ(ss.Position(), 20u);
  EXPECT_EQ(c.Creates, 1);
}

// A failed creation adds no entry but still raises the cache's LoadCount to 1.
TEST(Cache, FailedCreationEntersNothing) {
  TItemCache c;
  EXPECT_EQ(c.Load(nullptr, 0, u"x.bad", u"x.bad"), nullptr);
  EXPECT_EQ(c.Count(), 0u);
  EXPECT_EQ(c.LoadCount(), 1);
}

// Two loads and one unload leave one holder. Even with limit 0, ClearnUp and 5000 forced Updates,
// the entry keeps full life; its 100 bytes count in the total size but not in the released cache
// size.
TEST(Cache, AttachedObjectIsNeverEvicted) {
  TItemCache c;
  c.SetLimitSize(1000);
  TItem* a = c.Load(nullptr, 0, u"a", u"a");
  c.Load(nullptr, 0, u"a", u"a");
  c.UnLoad(a);
  EXPECT_EQ(EntryOf(c, u"a").AttachCount, 1);
  c.SetLimitSize(0);
  c.ClearnUp();
  for (int i = 0; i < 5000; ++i) c.Update(true);
  ASSERT_EQ(c.Serch(u"a"), 0);
  EXPECT_EQ(c.Item(0).LifeCount, kCacheLifeCount);
  EXPECT_EQ(c.GetCacheSize(), 0);
  EXPECT_EQ(c.GetTotalSize(), 100);
}

// Three 100-byte items are released, and each Update ages those already released.
// SetLimitSize(150) then evicts at once, least life first: "a", then "b", leaving "c" at 100
// bytes, under the limit.
TEST(Cache, LoweringTheLimitEvictsLeastLifeFirst) {
  TItemCache c;
  // The large interval keeps Load and UnLoad from running housekeeping, so only the explicit
  // Update calls age entries.
  c.SetCheckInterval(1000);
  c.SetLimitSize(1 << 20);
  // Released in turn; each Update ages the released ones, so "a" has the
  // least life left and "c" the most.
  for (std::u16string id : {u"a", u"b", u"c"}) {
    c.UnLoad(c.Load(nullptr, 0, id, id));
    c.Update(false);
  }
  EXPECT_EQ(c.GetCacheSize(), 300);
  c.SetLimitSize(150);
  EXPECT_EQ(c.Deleted.size(), 2u);
  ASSERT_EQ(c.Count(), 1u);
  EXPECT_EQ(c.Item(0).ID, u"c");
  EXPECT_EQ(c.GetLimitSize(), 150);

  c.ClearnUp();  // drops every released object, keeps the limit
  EXPECT_EQ(c.Count(), 0u);
  EXPECT_EQ(c.GetLimitSize(), 150);
}

// A released entry loses one life per Update: after life-1 runs it has 1 left, and the next run
// removes it.
TEST(Cache, ReleasedEntryExpiresAfterItsLife) {
  TItemCache c;
  c.SetLimitSize(1 << 20);
  c.UnLoad(c.Load(nullptr, 0, u"a", u"a"));
  const int32_t life = c.Item(0).LifeCount;
  for (int32_t i = 1; i < life; ++i) c.Update(false);
  ASSERT_EQ(c.Count(), 1u);
  EXPECT_EQ(c.Item(0).LifeCount, 1);
  c.Update(false);
  EXPECT_EQ(c.Count(), 0u);
}

// Each Load and UnLoad counts as one operation, and housekeeping runs when the count reaches the
// interval.
TEST(Cache, HousekeepingRunsEveryCheckInterval) {
  TItemCache c;
  c.SetLimitSize(1 << 20);
  c.SetCheckInterval(0);  // below 1 counts as 1
  EXPECT_EQ(c.CheckInterval(), 1);
  c.SetCheckInterval(4);
  TItem* a = c.Load(nullptr, 0, u"a", u"a");  // operation 1
  c.UnLoad(a);                                // operation 2
  c.Load(nullptr, 0, u"b", u"b");             // operation 3
  EXPECT_EQ(c.Item(0).LifeCount, kCacheLifeCount);
  // The fourth operation reaches the interval of 4. That run ages only the released "a" and leaves
  // the attached "b" at full life.
  c.Load(nullptr, 0, u"c", u"c");  // operation 4: one run ages the released "a"
  EXPECT_EQ(EntryOf(c, u"a").LifeCount, kCacheLifeCount - 1);
  EXPECT_EQ(EntryOf(c, u"b").LifeCount, kCacheLifeCount);
}

// Get returns null for an unknown ID even with both flags set. On a cached entry a plain Get
// changes nothing, reset restores full life and raises LoadCount, and attach raises both
// AttachCount and LoadCount.
TEST(Cache, GetFlags) {
  TItemCache c;
  c.SetLimitSize(1 << 20);
  TItem* a = c.Load(nullptr, 0, u"a", u"a");
  c.UnLoad(a);
  c.Update(false);
  EXPECT_EQ(c.Get(u"missing", true, true), nullptr);

  const struct {
    bool attach, reset;
    int32_t attachCount, loadCount, life;
  } cases[] = {
      {false, false, 0, 1, kCacheLifeCount - 1},
      {false, true, 0, 2, kCacheLifeCount},
      {true, false, 1, 3, kCacheLifeCount},
  };
  // The cases run in order on the same entry, so each expectation includes the effects of the
  // cases before it.
  for (const auto& k : cases) {
    EXPECT_EQ(c.Get(u"A", k.attach, k.reset), a);
    const auto& e = c.Item(0);
    EXPECT_EQ(e.AttachCount, k.attachCount);
    EXPECT_EQ(e.LoadCount, k.loadCount);
    EXPECT_EQ(e.LifeCount, k.life);
  }
}

// Add takes the object, emptying the unique_ptr, and enters it attached under the lowercase ID
// with its own size. A second Add under a cached ID returns false and leaves the object with the
// caller.
TEST(Cache, AddOfCachedIDLeavesCallerOwning) {
  TItemCache c;
  auto o = c.Make(5);
  TItem* raw = o.get();
  ASSERT_TRUE(c.Add(o, u"X", u"x"));
  EXPECT_EQ(o, nullptr);
  EXPECT_EQ(c.Get(u"x", false, false), raw);
  EXPECT_EQ(c.Item(0).AttachCount, 1);
  EXPECT_EQ(c.Item(0).MemorySize, 5);

  auto dup = c.Make(7);
  EXPECT_FALSE(c.Add(dup, u"x", u"x"));
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(dup->Size, 7);
  EXPECT_EQ(c.Count(), 1u);
}

// UnLoad returns false and touches nothing for a pointer the cache does not hold, nullptr
// included.
TEST(Cache, UnLoadOfObjectNotHeldLeavesItAlone) {
  TItemCache c;
  TItem foreign{3};
  EXPECT_FALSE(c.UnLoad(&foreign));
  EXPECT_FALSE(c.UnLoad(nullptr));
  EXPECT_EQ(foreign.Size, 3);

  // Released twice: with limit 0 the first release frees the object, the
  // second finds nothing and must not free it again.
  TItem* a = c.Load(nullptr, 0, u"a", u"a");
  EXPECT_TRUE(c.UnLoad(a));
  EXPECT_FALSE(c.UnLoad(a));
  EXPECT_EQ(c.Deleted.size(), 1u);
}

// Unloading an already released object again keeps AttachCount at zero.
TEST(Cache, AttachCountNeverGoesBelowZero) {
  TItemCache c;
  c.SetLimitSize(1 << 20);
  TItem* a = c.Load(nullptr, 0, u"a", u"a");
  c.UnLoad(a);
  c.UnLoad(a);
  EXPECT_EQ(c.Item(0).AttachCount, 0);
}

// With Enable off, every Load creates a new object, and entries get the ID followed by a running
// number: "a1", "a2".
TEST(Cache, DisabledCacheNeverShares) {
  TItemCache c;
  c.SetLimitSize(1 << 20);
  c.Enable = false;
  TItem* a = c.Load(nullptr, 0, u"a", u"a");
  TItem* b = c.Load(nullptr, 0, u"a", u"a");
  EXPECT_NE(a, b);
  EXPECT_EQ(c.Creates, 2);
  EXPECT_EQ(c.Item(0).ID, u"a1");
  EXPECT_EQ(c.Item(1).ID, u"a2");
}

// Two released 3 GiB items add up to 6 GiB, beyond 32 bits; a single Update evicts one to get
// under the 5 GiB limit.
TEST(Cache, SizesAboveTwoGiBAreCountedInSixtyFourBits) {
  TItemCache c;
  c.SetCheckInterval(1000);
  c.SetLimitSize(int64_t(5) << 30);
  c.NextSize = int64_t(3) << 30;
  c.UnLoad(c.Load(nullptr, 0, u"a", u"a"));
  c.UnLoad(c.Load(nullptr, 0, u"b", u"b"));
  EXPECT_EQ(c.GetCacheSize(), int64_t(6) << 30);
  c.Update(false);  // 6 GiB released over a 5 GiB limit: one goes
  EXPECT_EQ(c.Count(), 1u);
  EXPECT_EQ(c.GetCacheSize(), int64_t(3) << 30);
}

TEST(Cache, ListBeyondItsBoundExpiresTheExcess) {
  TItemCache c;
  // The huge interval and limit mean only the explicit Updates run housekeeping, and size never
  // causes eviction.
  c.SetCheckInterval(1 << 30);
  c.SetLimitSize(int64_t(1) << 40);
  const size_t n = kCacheListBound + 3;
  for (size_t i = 0; i < n; ++i) {
    const std::u16string id = u"f" + IntToU16(int64_t(i));
    c.UnLoad(c.Load(nullptr, 0, id, id));
  }
  c.Load(nullptr, 0, u"held", u"held");
  // The first run marks the released excess, the next one drops it; the
  // attached entry is never among them.
  c.Update(false);
  // After the first run all n+1 entries are still present.
  EXPECT_EQ(c.Count(), n + 1);
  c.Update(false);
  // n+1 is kCacheListBound+4, so the second run removes the four released entries above the bound.
  EXPECT_EQ(c.Count(), kCacheListBound);
  EXPECT_GE(c.Serch(u"held"), 0);
}

// Add events report lowercase IDs in load order, and Init frees both the attached and the released
// entry through delete events.
TEST(Cache, InitFreesEverythingWithDeleteEvents) {
  TItemCache c;
  std::vector<std::u16string> added;
  c.SetAddEvent([&](const TItemCache::TEntry& e) { added.push_back(e.ID); });
  c.SetLimitSize(1 << 20);
  c.Load(nullptr, 0, u"A", u"A");
  c.UnLoad(c.Load(nullptr, 0, u"B", u"B"));
  EXPECT_EQ(added, (std::vector<std::u16string>{u"a", u"b"}));
  c.Init();
  EXPECT_EQ(c.Count(), 0u);
  EXPECT_EQ(c.Deleted, (std::vector<std::u16string>{u"a", u"b"}));
}

TEST(MemoryStreamCache, CopiesTheWholeSourceAndCountsItsSize) {
  TMemoryStreamCache c;
  c.SetLimitSize(1 << 20);
  TMemoryStream src(TBytes{1, 2, 3, 4, 5});
  src.Seek(3);
  TMemoryStream* m = c.Load(&src, u"Data.bin", u"Data.bin");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Data(), (TBytes{1, 2, 3, 4, 5}));
  EXPECT_EQ(m->Position(), 0u);
  EXPECT_EQ(src.Position(), 5u);
  EXPECT_EQ(c.GetTotalSize(), 5);

  // A later load of the same ID shares the copy, whatever the stream holds.
  TMemoryStream other(TBytes{9});
  EXPECT_EQ(c.Load(&other, u"data.bin", u"data.bin"), m);
  EXPECT_EQ(c.Load(nullptr, u"missing", u"missing"), nullptr);
}

TEST(MemoryStreamCache, PartialLoadStopsAtTheStreamEnd) {
  TFileMemoryCache c;
  TMemoryStream src(TBytes{1, 2, 3, 4, 5});
  src.Seek(2);
  TMemoryStream* m = c.Load(&src, 100, u"x", u"x");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Data(), (TBytes{3, 4, 5}));
  EXPECT_EQ(src.Position(), 5u);
}

}  // namespace
}  // namespace kel
