/*
 * Keeps name-value pairs in a fixed vector used as a ring. A new name takes slot FAddIndex, which
 * then wraps round, while FAddCount climbs to FSize and bounds the slots Search scans. Get and
 * Delete find their slot through Search, which checks the stored hash before the full name.
 */
#include "archive/StringCache.h"

#include "archive/StringHash.h"

namespace kel {

TStringCache::TStringCache(int32_t aSize) : FSize(aSize > 0 ? aSize : 0), FData(size_t(FSize)) {}

void TStringCache::Init() {
  for (auto& d : FData) d = TStringCacheData{};
  FAddIndex = 0;
  FAddCount = 0;
}

void TStringCache::Add(std::u16string_view name, uint32_t data, bool DuplicateCheck) {
  if (FSize == 0) return;
  // Without DuplicateCheck a cached name can fill a second slot, and Search then finds whichever
  // copy has the lower index.
  int32_t slot = DuplicateCheck ? Search(name) : -1;
  if (slot < 0) {
    slot = FAddIndex;
    FAddIndex = (FAddIndex + 1 < FSize) ? FAddIndex + 1 : 0;
    if (FAddCount < FSize) ++FAddCount;
  }
  TStringCacheData& d = FData[size_t(slot)];
  d.Data = data;
  d.Name.assign(name);
  d.Hash = StringHash(name);
}

int32_t TStringCache::Search(std::u16string_view name) const {
  if (name.empty() || FAddCount == 0) return -1;
  const int32_t h = StringHash(name);
  for (int32_t i = 0; i < FAddCount; ++i) {
    const TStringCacheData& d = FData[size_t(i)];
    if (d.Hash == h && d.Name == name) return i;
  }
  return -1;
}

uint32_t TStringCache::Get(std::u16string_view name, uint32_t DefValue) const {
  const int32_t i = Search(name);
  return i < 0 ? DefValue : FData[size_t(i)].Data;
}

void TStringCache::Delete(std::u16string_view name) {
  const int32_t i = Search(name);
  if (i >= 0) FData[size_t(i)] = TStringCacheData{};
}

}  // namespace kel
