// Applies the settings that concern the file layer: archive checksum
// verification (CRCCheck), the picture cache and the pack read cache.
#pragma once

#include "archive/FileLoader.h"
#include "graphics/ARGB8888Manager.h"
#include "shell/KelSystemControl.h"

namespace kel {

class TFileLoaderControl final : public IArchiveTarget, public ICacheTarget {
 public:
  explicit TFileLoaderControl(TFileLoader& loader) : FLoader(loader) {}

  void SetCrcCheck(bool verify) override { FLoader.SetCrcCheck(verify); }
  void ClearFileCache() override { FLoader.Cache().ClearnUp(); }

  // The picture cache, and the pack read cache as the third.  The second
  // joins with the sounds it holds.
  void SetCacheSizes(int32_t pictureBytes, int32_t, int32_t thirdBytes) override {
    TARGB8888Manager::Instance().SetLimitSize(pictureBytes);
    FLoader.SetCacheLimit(thirdBytes);
  }
  void ClearCaches() override { TARGB8888Manager::Instance().ClearnUp(); }

 private:
  TFileLoader& FLoader;
};

}  // namespace kel
