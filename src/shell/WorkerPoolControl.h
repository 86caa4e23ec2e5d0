// The process-wide worker pool as the settings see it: made at start-up
// with the configured count and made again when that count changes.
#pragma once

#include <cstdint>
#include <memory>

#include "graphics/MultiCoreThreadManager.h"
#include "shell/KelSystemControl.h"

namespace kel {

class TWorkerPoolControl final : public IWorkerPoolTarget {
 public:
  // wanted: the configured worker count; the pool gets no more workers
  // than there are processors to run them.
  explicit TWorkerPoolControl(int32_t wanted) { Restart(wanted); }

  bool IsRunning() const override { return FPool != nullptr; }
  // The configured count the pool was made for.
  int32_t WorkerCount() const override { return FWanted; }
  // Users of the pool take it anew from Pool() after a restart.
  void Restart(int32_t workers) override {
    FPool.reset();
    FWanted = workers;
    FPool = std::make_unique<TMultiCoreThreadManager>(TMultiCoreThreadManager::PoolThreadCount(workers), true);
  }

  TMultiCoreThreadManager* Pool() { return FPool.get(); }

 private:
  int32_t FWanted = 1;
  std::unique_ptr<TMultiCoreThreadManager> FPool;
};

}  // namespace kel
