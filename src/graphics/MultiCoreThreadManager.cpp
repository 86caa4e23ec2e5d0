#include "graphics/MultiCoreThreadManager.h"

#include <algorithm>

#include "platform/Processors.h"

namespace kel {

int32_t TMultiCoreThreadManager::PoolThreadCount(int32_t wanted) {
  const int32_t processors = int32_t(AllowedProcessors().size());
  return std::clamp(std::min(wanted, processors), 1, MaxThreads);
}

TMultiCoreThreadManager::TMultiCoreThreadManager(int32_t threadCount, bool coreLock, int32_t dataCount)
    : FThreadCount(std::clamp(threadCount, 1, MaxThreads)),
      FWeight(size_t(FThreadCount), 0),
      FDataCount(std::max(dataCount, 0)),
      FCoreLock(coreLock) {
  FData.reserve(size_t(FDataCount));
  FThread.reserve(size_t(FThreadCount));
  for (int32_t i = 0; i < FThreadCount; ++i)
    FThread.push_back(std::make_unique<TMultiCoreThread>(i, FThreadCount, FDataCount));
  if (FCoreLock) {
    // Worker i takes the i-th allowed processor, wrapping.  Only with at
    // least as many workers as processors is each one tied to its own;
    // otherwise the scheduler keeps placing them, which is what a mere
    // preference would come to here.
    const std::vector<int32_t> cpus = AllowedProcessors();
    if (FThreadCount >= int32_t(cpus.size()))
      for (int32_t i = 0; i < FThreadCount; ++i)
        BindThreadToProcessor(FThread[size_t(i)]->Thread(), cpus[size_t(i) % cpus.size()]);
  }
  Init();
}

TMultiCoreThreadManager::~TMultiCoreThreadManager() {
  FThread.clear();  // each worker ends its thread
}

void TMultiCoreThreadManager::Init() {
  FData.clear();
  std::fill(FWeight.begin(), FWeight.end(), 0);
}

void TMultiCoreThreadManager::Add(TMultiCoreThreadFunc func, void* ptr, int32_t funcWeight, int32_t threadIndex) {
  if (!func) return;
  if (int32_t(FData.size()) >= FDataCount) {
    // No room in this cycle: the job still has to run, so it runs now.
    std::string why;
    if (!RunMultiCoreJob(func, ptr, why) && FFailed++ == 0) FFailure = std::move(why);
    return;
  }
  int32_t worker;
  if (threadIndex < 0) {
    worker = int32_t(std::min_element(FWeight.begin(), FWeight.end()) - FWeight.begin());
  } else {
    worker = std::min(threadIndex, FThreadCount - 1);
  }
  FWeight[size_t(worker)] += funcWeight;
  FData.push_back({worker, func, ptr});
}

void TMultiCoreThreadManager::Start(bool singleCoreProcess) {
  FRotateSycle = (FRotateSycle + 1) % CycleModulus;
  FSingleCoreProcess = singleCoreProcess;
  if (singleCoreProcess) {
    for (const TMultiCoreThreadData& job : FData) {
      std::string why;
      if (!RunMultiCoreJob(job.FuncPtr, job.UserPtr, why) && FFailed++ == 0) FFailure = std::move(why);
    }
    return;
  }
  const int32_t r = FThreadCount > 1 && FTaskRotate ? (FRotateSycle / RotateCycles) % FThreadCount : 0;
  for (const TMultiCoreThreadData& job : FData) {
    TMultiCoreThread& w = *FThread[size_t((r + job.CPUNo) % FThreadCount)];
    // Each worker's list holds as many jobs as the cycle's list.
    w.TaskAdd(job.FuncPtr, job.UserPtr);
  }
  for (auto& w : FThread) w->TaskStart();
  std::this_thread::yield();
}

bool TMultiCoreThreadManager::Sync(int32_t) {
  if (!FSingleCoreProcess)
    for (auto& w : FThread) FFailed += w->TaskSync(FFailure);
  FSingleCoreProcess = false;
  const bool ok = FFailed == 0;
  if (ok) FFailure.clear();
  FFailed = 0;
  Init();
  return ok;
}

}  // namespace kel
