// Applies the settings that concern the file layer: archive checksum
// verification (CRCCheck) and the pack read cache (the third cache size).
#pragma once

#include "archive/FileLoader.h"
#include "shell/KelSystemControl.h"

namespace kel {

class TFileLoaderControl final : public IArchiveTarget, public ICacheTarget {
 public:
  explicit TFileLoaderControl(TFileLoader& loader) : FLoader(loader) {}

  void SetCrcCheck(bool verify) override { FLoader.SetCrcCheck(verify); }
  void ClearFileCache() override { FLoader.Cache().ClearnUp(); }

  // The picture and second caches join with the pictures and sounds they
  // hold; the third is the pack read cache.
  void SetCacheSizes(int32_t, int32_t, int32_t thirdBytes) override { FLoader.SetCacheLimit(thirdBytes); }
  void ClearCaches() override {}

 private:
  TFileLoader& FLoader;
};

}  // namespace kel
