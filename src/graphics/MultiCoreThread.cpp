/*
 * Each TMultiCoreThread owns one thread that runs its job list once per cycle. TaskAdd fills
 * FData, and TaskStart sets FStart and wakes the thread through FWake. Execute runs the jobs with
 * FSem released, then under FSem clears the list, stores the failure count and signals
 * FFinishedCv, which TaskSync waits on. FSem guards every flag and the list.
 */
#include "graphics/MultiCoreThread.h"

#include <exception>

namespace kel {

// A throw becomes false plus its text (what(), or a fixed text for non-std exceptions), so it
// never leaves a worker thread, where it would end the process.
bool RunMultiCoreJob(TMultiCoreThreadFunc func, void* ptr, std::string& failure) {
  try {
    func(ptr);
    return true;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown exception";
  }
  return false;
}

TMultiCoreThread::TMultiCoreThread(int32_t aThreadIndex, int32_t aThreadCount, int32_t aDataCount)
    : FThreadCount(aThreadCount), FThreadIndex(aThreadIndex), FDataCount(aDataCount < 0 ? 0 : aDataCount) {
  FData.reserve(size_t(FDataCount));
  FThread = std::thread([this] { Execute(); });
}

TMultiCoreThread::~TMultiCoreThread() {
  {
    std::lock_guard<std::mutex> lock(FSem);
    FStart = false;
    FTerminated = true;
  }
  FWake.notify_all();
  if (FThread.joinable()) FThread.join();
}

bool TMultiCoreThread::TaskAdd(TMultiCoreThreadFunc func, void* ptr) {
  std::lock_guard<std::mutex> lock(FSem);
  if (int32_t(FData.size()) >= FDataCount) return false;
  FData.push_back({FThreadIndex, func, ptr});
  return true;
}

void TMultiCoreThread::TaskStart() {
  {
    std::lock_guard<std::mutex> lock(FSem);
    // With nothing to run the thread is not woken, and TaskSync sees FFinished and returns 0 at
    // once.
    if (FData.empty()) {
      FFinished = true;
      return;
    }
    FStart = true;
    FFinished = false;
  }
  FWake.notify_one();
}

int32_t TMultiCoreThread::TaskSync(std::string& failure) {
  std::unique_lock<std::mutex> lock(FSem);
  FFinishedCv.wait(lock, [this] { return FFinished || !FStart; });
  FStart = false;
  FFinished = false;
  const int32_t failed = FFailed;
  if (failed > 0 && failure.empty()) failure = FFailure;
  FFailed = 0;
  FFailure.clear();
  return failed;
}

void TMultiCoreThread::Init() {
  std::lock_guard<std::mutex> lock(FSem);
  if (!FStart) FData.clear();
}

int32_t TMultiCoreThread::JobCount() const {
  std::lock_guard<std::mutex> lock(FSem);
  return int32_t(FData.size());
}

void TMultiCoreThread::Execute() {
  std::unique_lock<std::mutex> lock(FSem);
  for (;;) {
    FWake.wait(lock, [this] { return FStart || FTerminated; });
    if (!FStart) return;  // told to end
    // The list is not touched by anyone else until FFinished is set.
    lock.unlock();
    int32_t failed = 0;
    std::string first;
    for (const TMultiCoreThreadData& job : FData) {
      std::string why;
      // failed++ == 0 is true only for the first throwing job, so the reasons of later ones are
      // dropped.
      if (!RunMultiCoreJob(job.FuncPtr, job.UserPtr, why) && failed++ == 0) first = std::move(why);
    }
    lock.lock();
    FStart = false;
    FFinished = true;
    FData.clear();
    FFailed = failed;
    FFailure = std::move(first);
    FFinishedCv.notify_all();
  }
}

}  // namespace kel
