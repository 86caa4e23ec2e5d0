/*
 * Estimates a cached tree's memory as its struct sizes, plus two bytes per name character and one
 * TCMOTKey20 per key, and provides the one process-wide cache, created on first use and never
 * freed.
 */
#include "media/CelMotionDataCache.h"

namespace kel {

int64_t TCelMotionDataCache::GetMemorySizeFunction(const TCMOTDataCacheEntry& o) const {
  if (!o.Tree) return 0;
  int64_t size = sizeof(TCMOTData10);
  for (const TCMOTMotion10& m : o.Tree->Motion) {
    size += static_cast<int64_t>(sizeof(TCMOTMotion10) + 2 * m.Name.size());
    for (const TCMOTLayer10& l : m.Layer) {
      size += static_cast<int64_t>(sizeof(TCMOTLayer10) + 2 * l.FName.size() + l.Key.size() * sizeof(TCMOTKey20));
    }
  }
  return size;
}

TCelMotionDataCache& CelMotionDataCache() {
  static TCelMotionDataCache* cache = new TCelMotionDataCache();
  return *cache;
}

}  // namespace kel
