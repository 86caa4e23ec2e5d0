// The process-wide worker pool as the settings see it: made at start-up
// with the configured count and made again when that count changes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "graphics/ARGB8888Manager.h"
#include "graphics/MultiCoreThreadManager.h"
#include "shell/KelSystemControl.h"

namespace kel {

class TWorkerPoolControl final : public IWorkerPoolTarget {
 public:
  // wanted: the configured worker count; the pool gets no more workers
  // than there are processors to run them.
  explicit TWorkerPoolControl(int32_t wanted) { Restart(wanted); }
  // The picture cache forgets the pool before it goes.
  ~TWorkerPoolControl() override { Hand(nullptr); }

  bool IsRunning() const override { return FPool != nullptr; }
  // The configured count the pool was made for.
  int32_t WorkerCount() const override { return FWanted; }
  // A new pool.  Its users (the picture cache, and FOnPoolChange) let go of
  // the old one before it is freed and take the new one at once, so that
  // nothing can use a freed pool, even later in the same frame.
  void Restart(int32_t workers) override {
    Hand(nullptr);
    FPool.reset();
    FWanted = workers;
    FPool = std::make_unique<TMultiCoreThreadManager>(TMultiCoreThreadManager::PoolThreadCount(workers), true);
    Hand(FPool.get());
  }

  TMultiCoreThreadManager* Pool() { return FPool.get(); }

  // Told of every change of pool (null while there is none).  Set it after
  // construction and clear it before its target goes.
  std::function<void(TMultiCoreThreadManager* pool)> FOnPoolChange;

 private:
  void Hand(TMultiCoreThreadManager* pool) {
    TARGB8888Manager::Instance().SetPool(pool);
    if (FOnPoolChange) FOnPoolChange(pool);
  }

  int32_t FWanted = 1;
  std::unique_ptr<TMultiCoreThreadManager> FPool;
};

}  // namespace kel
