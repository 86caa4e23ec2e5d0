// TMultiCoreThread: one worker of the pool (see MultiCoreThreadManager.h).
//
// A worker holds the job list of one cycle.  TaskStart hands the list to
// the worker's thread, which runs the jobs in order and then reports the
// cycle finished; TaskSync waits for that.  The thread sleeps on a
// condition variable between cycles.  A job that throws is counted and the
// worker goes on with the rest of its list: jobs write disjoint data, so
// the others are still wanted.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kel {

using TMultiCoreThreadFunc = void (*)(void* userPtr);

// A job of a cycle: the routine, its user pointer, and the worker it is
// bound to.
struct TMultiCoreThreadData {
  int32_t CPUNo = 0;
  TMultiCoreThreadFunc FuncPtr = nullptr;
  void* UserPtr = nullptr;
};

// Runs one job, catching what it throws; false then, with the reason in
// failure.
bool RunMultiCoreJob(TMultiCoreThreadFunc func, void* ptr, std::string& failure);

class TMultiCoreThread {
 public:
  // The thread starts at once and waits for its first cycle.
  TMultiCoreThread(int32_t aThreadIndex, int32_t aThreadCount, int32_t aDataCount);
  // Destroy: the thread ends after the jobs it is running, if any.
  ~TMultiCoreThread();
  TMultiCoreThread(const TMultiCoreThread&) = delete;
  TMultiCoreThread& operator=(const TMultiCoreThread&) = delete;

  // Adds a job to the list (between cycles only); false, nothing added,
  // when the list holds aDataCount jobs.
  bool TaskAdd(TMultiCoreThreadFunc func, void* ptr);
  // Starts the cycle: a worker with jobs runs them; one without is
  // finished at once.
  void TaskStart();
  // Waits until the started cycle is finished (at once when none was
  // started) and clears the flags.  Answers how many of its jobs threw;
  // the first reason is in failure.
  int32_t TaskSync(std::string& failure);
  // Empties the job list (between cycles only).
  void Init();

  int32_t ThreadIndex() const { return FThreadIndex; }
  int32_t ThreadCount() const { return FThreadCount; }
  int32_t JobCount() const;
  std::thread& Thread() { return FThread; }
  std::thread::id Id() const { return FThread.get_id(); }

 private:
  void Execute();

  mutable std::mutex FSem;
  std::condition_variable FWake;      // FStart or FTerminated became true
  std::condition_variable FFinishedCv;  // FFinished became true
  int32_t FThreadCount;
  int32_t FThreadIndex;
  int32_t FDataCount;
  std::vector<TMultiCoreThreadData> FData;  // the job list
  bool FStart = false;     // a cycle was started for this worker
  bool FFinished = false;  // its jobs of the cycle are done
  bool FTerminated = false;
  int32_t FFailed = 0;     // jobs of the cycle that threw
  std::string FFailure;    // why the first one did
  std::thread FThread;     // last: starts once everything above exists
};

}  // namespace kel
