// The process-wide cache of motion trees: animations loaded from the same
// file share one TCMOTData10.
//
// A tree is cached under the file's name + "_Data", the whole-file version,
// the image count and the SHA-256 of the packed data chunk, so a file whose
// content changed (a refreshed or rewritten file under the same name) gets a
// new entry and is never served the old tree.  Entries hold the tree after
// the old-file upgrade and the image-number check, which depend only on
// those parts of the ID.
//
// Main thread only, like every TCache.  A TCelMotion attaches its entry
// while it uses the tree and releases it in Init and on destruction; the
// tree itself is reference-counted, so it outlives its entry while in use.
// Trees from the cache are shared and must not be changed: animations in
// edit mode never use the cache.
#pragma once

#include <cstdint>
#include <memory>

#include "archive/Cache.h"
#include "media/CelMotionData.h"

namespace kel {

struct TCMOTDataCacheEntry {
  std::shared_ptr<TCMOTData10> Tree;
  int32_t DroppedImageReferences = 0;
};

class TCelMotionDataCache : public TCache<TCMOTDataCacheEntry> {
 public:
  // Released trees kept for reuse, in bytes.
  static constexpr int64_t DefaultLimit = 8 << 20;
  TCelMotionDataCache() { SetLimitSize(DefaultLimit); }

 protected:
  // Entries are only entered through Add.
  std::unique_ptr<TCMOTDataCacheEntry> CreateFunction(TMemoryStream*, int64_t, std::u16string_view) override {
    return nullptr;
  }
  int64_t GetMemorySizeFunction(const TCMOTDataCacheEntry& o) const override;
};

// The one cache of the process (never destroyed, so that animations
// destroyed at exit can still release their entries).
TCelMotionDataCache& CelMotionDataCache();

}  // namespace kel
