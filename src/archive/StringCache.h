// TStringCache: a small fixed ring of recently used name -> 32-bit value pairs.
//
// Used in front of slower lookups (hash-table buckets, variable stores, the
// object manager): a hit skips the scan, a miss falls back to it.  New names
// go into the ring in turn, so the oldest insertion is replaced first.  Names
// compare exactly (case-sensitive); callers that ignore case add and search
// lower-cased names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kel {

// One slot of the ring.
struct TStringCacheData {
  uint32_t Data = 0;    // the remembered value
  std::u16string Name;  // empty in a slot never used or deleted
  int32_t Hash = 0;     // StringHash(Name)
};

class TStringCache {
 public:
  // aSize empty slots; a size below 1 gives a cache that remembers nothing.
  explicit TStringCache(int32_t aSize);

  // Empties the cache (both counters back to 0).
  void Init();

  // With DuplicateCheck an existing slot of that name is overwritten;
  // otherwise (or when absent) the slot at the ring position is taken and the
  // ring advances.
  void Add(std::u16string_view name, uint32_t data, bool DuplicateCheck);
  // Index of the first used slot with this name, or -1 (always -1 for an
  // empty name or an empty cache).
  int32_t Search(std::u16string_view name) const;
  // The value remembered for name, or DefValue.
  uint32_t Get(std::u16string_view name, uint32_t DefValue) const;
  // Clears the slot of that name; the slot stays counted and is reused only
  // when the ring reaches it again.
  void Delete(std::u16string_view name);

  int32_t Size() const { return FSize; }
  int32_t AddIndex() const { return FAddIndex; }
  int32_t AddCount() const { return FAddCount; }
  // Slot i, 0 <= i < Size().
  const TStringCacheData& Slot(int32_t i) const { return FData[size_t(i)]; }

 private:
  int32_t FSize = 0;                    // number of slots, fixed at creation
  std::vector<TStringCacheData> FData;  // the slots
  int32_t FAddIndex = 0;                // slot the next new name goes to
  int32_t FAddCount = 0;                // slots in use; 0 .. FAddCount-1 are searched
};

}  // namespace kel
