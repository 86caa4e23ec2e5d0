// TCache: loaded objects shared under a text ID, with a byte limit and ageing.
//
// A user loads an object through the cache (Load) and releases it when done
// (UnLoad).  A second Load of the same ID while the object is cached shares it
// instead of decoding again.  Released objects stay cached and age: every
// housekeeping run (every FCheckInterval operations) takes one life from each
// released entry, entries that reach 0 are dropped, and when the released
// entries together exceed the byte limit the ones with the least life left go
// first.  Attached objects (held by at least one user) are never dropped.
//
// Ownership: the cache owns every object it lists (TCacheListObject::Data);
// users borrow them between Load/Get and UnLoad.  An object the cache does not
// hold stays with its owner: UnLoad of such an object does nothing.
//
// Subclasses supply CreateFunction (build an object from a stream) and
// GetMemorySizeFunction (bytes it occupies).  No locking: a cache is used from
// one thread at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/BinaryStream.h"
#include "archive/TextUtil.h"

namespace kel {

// Life of an entry when added or refreshed, in housekeeping runs.
inline constexpr int32_t kCacheLifeCount = 4096;
// Entries the list is meant to hold; beyond it housekeeping sorts and expires.
inline constexpr size_t kCacheListBound = 2048;
// Operations between housekeeping runs after construction.
inline constexpr int32_t kCacheDefaultCheckInterval = 8;

// 28-bit hash of a (normalised) cache ID: the shift pattern of StringHash with
// a 28-bit mask, i.e. StringHash(id) and 0x0FFFFFFF.
uint32_t CacheIDHash(std::u16string_view id);

// One cached object.
template <class T>
struct TCacheListObject {
  std::u16string ID;                // the normalised ID
  std::u16string FileName;          // the file the object came from (informative)
  uint32_t IDHash = 0;              // CacheIDHash(ID)
  int64_t MemorySize = 0;           // bytes the object occupies
  std::unique_ptr<T> Data;          // the object, owned by the entry
  int32_t AttachCount = 0;          // users currently holding the object
  int32_t LoadCount = 0;            // how often it was loaded or fetched
  int32_t LifeCount = kCacheLifeCount;  // housekeeping runs left once released
};

template <class T>
class TCache {
 public:
  using TEntry = TCacheListObject<T>;
  // Called with the entry concerned: after it is added, before it is freed.
  // An event must not call back into the cache.
  using TCacheEvent = std::function<void(const TEntry&)>;

  TCache() { List.reserve(kCacheListBound); }
  TCache(const TCache&) = delete;
  TCache& operator=(const TCache&) = delete;
  // Frees every entry and its object (no delete events).
  virtual ~TCache() = default;

  // False makes every Add use a unique ID (the ID followed by the load count),
  // so a disabled cache never shares objects.
  bool Enable = true;

  // Frees every entry, calling the delete event for each, and empties the list.
  void Init() {
    for (auto& e : List) NotifyDelete(e);
    List.clear();
  }

  // The cached object of ID (re-attached and its life renewed), or a new one
  // built by CreateFunction from size bytes of ss at its position and entered
  // attached once.  On a hit ss (when given) still advances by size bytes.
  // Nothing when creation fails.  The result is borrowed until UnLoad.
  T* Load(TMemoryStream* ss, int64_t size, std::u16string_view ID, std::u16string_view FileName) {
    WrapInc(FLoadCount);
    const int32_t i = Serch(ID);
    if (i >= 0) {
      TEntry& e = List[size_t(i)];
      ++e.AttachCount;
      WrapInc(e.LoadCount);
      e.LifeCount = kCacheLifeCount;
      if (ss && size > 0) ss->Seek(ss->Position() + size_t(size));
      return e.Data.get();
    }
    std::unique_ptr<T> o = CreateFunction(ss, size, ID);
    if (!o) return nullptr;
    T* p = o.get();
    return Add(o, ID, FileName) ? p : nullptr;
  }

  // Enters an object created elsewhere, attached once.  On success the cache
  // takes it (o is left empty); False when the ID is already cached, and the
  // caller keeps o.
  bool Add(std::unique_ptr<T>& o, std::u16string_view ID, std::u16string_view FileName) {
    if (!o || Serch(ID) >= 0) return false;
    TEntry e;
    e.ID = NormalizeID(ID);
    if (!Enable) e.ID += IntToU16(FLoadCount);
    e.FileName.assign(FileName);
    e.IDHash = CacheIDHash(e.ID);
    e.MemorySize = GetMemorySizeFunction(*o);
    e.Data = std::move(o);
    e.AttachCount = 1;
    e.LoadCount = 1;
    e.LifeCount = kCacheLifeCount;
    List.push_back(std::move(e));
    if (FAddEvent) FAddEvent(List.back());
    CountOperation();
    return true;
  }

  // The cached object of ID or nothing.  ResetLife renews its life; either
  // flag counts a load; AttachInc attaches it (release it with UnLoad).
  // Without AttachInc the object must not be kept beyond the next call into
  // the cache.
  T* Get(std::u16string_view ID, bool AttachInc, bool ResetLife) {
    const int32_t i = Serch(ID);
    if (i < 0) return nullptr;
    TEntry& e = List[size_t(i)];
    if (ResetLife) e.LifeCount = kCacheLifeCount;
    if (AttachInc || ResetLife) WrapInc(e.LoadCount);
    if (AttachInc) ++e.AttachCount;
    return e.Data.get();
  }

  // Releases one attachment of o.  With limit 0 an entry released by its last
  // user is freed at once.  False, and nothing happens, when the cache does
  // not hold o (it was never cached, or already freed): o stays with whoever
  // owns it.
  bool UnLoad(const T* o) {
    if (!o) return false;
    auto it = std::find_if(List.begin(), List.end(), [o](const TEntry& e) { return e.Data.get() == o; });
    if (it == List.end()) return false;
    if (it->AttachCount > 0) --it->AttachCount;
    if (FLimitSize == 0 && it->AttachCount == 0) {
      NotifyDelete(*it);
      List.erase(it);
    }
    CountOperation();
    return true;
  }

  // Index of the entry of ID, or -1 (always -1 for an empty ID).
  int32_t Serch(std::u16string_view ID) const {
    if (ID.empty()) return -1;
    const std::u16string n = NormalizeID(ID);
    const uint32_t h = CacheIDHash(n);
    for (size_t i = 0; i < List.size(); ++i)
      if (List[i].IDHash == h && List[i].ID == n) return int32_t(i);
    return -1;
  }

  // Housekeeping: ages released entries, drops expired ones, and when the
  // released total exceeds the limit (or the list its bound, or ForceSort)
  // drops released entries with the least life left until it fits.
  void Update(bool ForceSort) {
    if (List.empty()) return;
    for (auto& e : List)
      if (e.AttachCount == 0 && e.LifeCount > 0) --e.LifeCount;
    RemoveIf([](const TEntry& e) { return e.AttachCount == 0 && e.LifeCount <= 0; });

    int64_t s = GetCacheSize();
    if (!ForceSort && List.size() < kCacheListBound && s <= FLimitSize) return;

    std::stable_sort(List.begin(), List.end(),
                     [](const TEntry& a, const TEntry& b) { return a.LifeCount > b.LifeCount; });
    std::vector<char> evict(List.size(), 0);
    for (size_t i = List.size(); i > 0 && s > FLimitSize; --i) {
      const TEntry& e = List[i - 1];
      if (e.AttachCount != 0) continue;
      s -= e.MemorySize;
      evict[i - 1] = 1;
    }
    RemoveMarked(evict);
    if (List.size() > kCacheListBound) {
      size_t excess = List.size() - kCacheListBound;
      for (size_t i = List.size(); i > 0 && excess > 0; --i) {
        TEntry& e = List[i - 1];
        if (e.AttachCount != 0) continue;
        e.LifeCount = 0;
        --excess;
      }
    }
  }

  // Drops every released object (limit to 0 and back).
  void ClearnUp() {
    const int64_t keep = FLimitSize;
    SetLimitSize(0);
    SetLimitSize(keep);
  }

  void SetLimitSize(int64_t n) {
    FLimitSize = n;
    Update(true);
  }
  void SetCheckInterval(int32_t a) { FCheckInterval = a < 1 ? 1 : a; }
  int64_t GetLimitSize() const { return FLimitSize; }
  // Bytes of all entries.
  int64_t GetTotalSize() const {
    int64_t s = 0;
    for (const auto& e : List) s += e.MemorySize;
    return s;
  }
  // Bytes of the released entries (those counted against the limit).
  int64_t GetCacheSize() const {
    int64_t s = 0;
    for (const auto& e : List)
      if (e.AttachCount == 0) s += e.MemorySize;
    return s;
  }

  void SetAddEvent(TCacheEvent e) { FAddEvent = std::move(e); }
  void SetDeleteEvent(TCacheEvent e) { FDeleteEvent = std::move(e); }

  size_t Count() const { return List.size(); }
  const TEntry& Item(size_t i) const { return List[i]; }
  int32_t LoadCount() const { return FLoadCount; }
  int32_t CheckInterval() const { return FCheckInterval; }

 protected:
  // The key an ID is cached under; every cache lower-cases (ASCII) it.
  virtual std::u16string NormalizeID(std::u16string_view ID) const { return LowerAscii(ID); }
  // Builds the object from size bytes of ss at its position; ID as passed to
  // Load, not normalised.  Nothing when it cannot.
  virtual std::unique_ptr<T> CreateFunction(TMemoryStream* ss, int64_t size, std::u16string_view ID) = 0;
  // Bytes the object occupies.
  virtual int64_t GetMemorySizeFunction(const T& o) const = 0;

 private:
  static void WrapInc(int32_t& v) { v = int32_t(uint32_t(v) + 1u); }

  void NotifyDelete(const TEntry& e) {
    if (FDeleteEvent) FDeleteEvent(e);
  }

  // Frees the entries pred picks, each after its delete event.
  template <class Pred>
  void RemoveIf(Pred pred) {
    std::vector<char> mark(List.size(), 0);
    for (size_t i = 0; i < List.size(); ++i) mark[i] = pred(List[i]) ? 1 : 0;
    RemoveMarked(mark);
  }

  // Frees the marked entries in one pass, keeping the order of the others.
  void RemoveMarked(const std::vector<char>& mark) {
    for (size_t i = 0; i < List.size(); ++i)
      if (mark[i]) NotifyDelete(List[i]);
    size_t w = 0;
    for (size_t r = 0; r < List.size(); ++r) {
      if (mark[r]) continue;
      if (w != r) List[w] = std::move(List[r]);
      ++w;
    }
    List.erase(List.begin() + std::ptrdiff_t(w), List.end());
  }

  // One operation counted towards the next housekeeping run.
  void CountOperation() {
    if (++FInterval >= FCheckInterval) {
      FInterval = 0;
      Update(false);
    }
  }

  int64_t FLimitSize = 0;                             // byte limit for released objects
  int32_t FLoadCount = 0;                             // loads so far
  int32_t FCheckInterval = kCacheDefaultCheckInterval;  // operations between runs
  int32_t FInterval = 0;                              // operations since the last run
  TCacheEvent FAddEvent;
  TCacheEvent FDeleteEvent;
  std::vector<TEntry> List;                           // the entries in order
};

}  // namespace kel
