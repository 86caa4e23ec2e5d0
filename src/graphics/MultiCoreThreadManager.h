// TMultiCoreThreadManager: the process-wide pool of worker threads that
// runs the parallel parts of composing (bands of the frame, alpha scans,
// picture halves and strips, colour conversion).
//
// Work goes in cycles: the caller adds the jobs of one cycle, starts it and
// waits for it.  Each job is bound to a worker when it is added: the
// worker with the least weight so far (the lowest index on ties) unless the
// caller names one.  Every 32 cycles the binding moves on by one worker, so
// that the worker that always gets the first band changes.  Cycles never
// overlap, and jobs must write disjoint data.
//
//   pool.Add(DrawBand, &band[0], 1, -1);   ...
//   pool.Start(false);
//   pool.Sync();                          // every job has run
//
// A job added to a full list runs at once on the calling thread rather
// than being lost.  A job that throws does not stop the others; Sync
// answers false and FirstFailure says why.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "graphics/MultiCoreThread.h"

namespace kel {

class TMultiCoreThreadManager {
 public:
  static constexpr int32_t MaxThreads = 256;
  static constexpr int32_t DefaultDataCount = 256;  // jobs per cycle
  static constexpr int32_t RotateCycles = 32;       // cycles per rotation step
  static constexpr int32_t CycleModulus = 1 << 20;

  // The worker count for a wanted count: no more than the processors this
  // process may run on, and 1 .. MaxThreads.
  static int32_t PoolThreadCount(int32_t wanted);

  // Create: threadCount workers (limited to 1 .. MaxThreads), each with a
  // list of dataCount jobs.  With coreLock each worker is bound to a
  // processor when there are at least as many workers as processors.
  TMultiCoreThreadManager(int32_t threadCount, bool coreLock, int32_t dataCount = DefaultDataCount);
  // Destroy: stops the workers.
  ~TMultiCoreThreadManager();
  TMultiCoreThreadManager(const TMultiCoreThreadManager&) = delete;
  TMultiCoreThreadManager& operator=(const TMultiCoreThreadManager&) = delete;

  // Empties the cycle's job list; every weight becomes 0.
  void Init();
  // Adds a job bound to worker threadIndex (limited to the last worker), or
  // with threadIndex < 0 to the least-weighted worker; that worker's weight
  // grows by funcWeight.  With the list full the job runs here and now.
  void Add(TMultiCoreThreadFunc func, void* ptr, int32_t funcWeight = 1, int32_t threadIndex = -1);
  // Starts the cycle.  With singleCoreProcess every job runs here, in the
  // order added, before Start returns.
  void Start(bool singleCoreProcess = false);
  // Waits for every worker, then Init.  False when a job of the cycle
  // threw (FirstFailure() says why).  sleeptime is kept for callers that
  // pass it; waiting does not poll.
  bool Sync(int32_t sleeptime = 0);

  int32_t ThreadCount() const { return FThreadCount; }
  bool CoreLock() const { return FCoreLock; }
  // Whether the binding moves on every 32 cycles (default on).
  void SetTaskRotate(bool on) { FTaskRotate = on; }
  bool TaskRotate() const { return FTaskRotate; }
  // Cycles started so far, modulo 2^20.
  int32_t RotateSycle() const { return FRotateSycle; }
  // The thread of worker i, so that a job can tell where it runs.
  std::thread::id WorkerId(int32_t i) const { return FThread[size_t(i)]->Id(); }
  // Why the first failed job of the last cycle failed.
  const std::string& FirstFailure() const { return FFailure; }

 private:
  int32_t FThreadCount;
  std::vector<int64_t> FWeight;
  std::vector<std::unique_ptr<TMultiCoreThread>> FThread;
  std::vector<TMultiCoreThreadData> FData;
  int32_t FDataCount;
  bool FCoreLock;
  bool FSingleCoreProcess = false;
  int32_t FRotateSycle = 0;
  bool FTaskRotate = true;
  int32_t FFailed = 0;  // jobs of the cycle that threw
  std::string FFailure;
};

}  // namespace kel
