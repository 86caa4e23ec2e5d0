#include "graphics/MultiCoreThreadManager.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/Processors.h"

namespace kel {
namespace {

// A job that notes the thread it ran on and how often it ran.
struct TProbe {
  std::thread::id Where;
  int Runs = 0;
};
void NoteThread(void* p) {
  auto* probe = static_cast<TProbe*>(p);
  probe->Where = std::this_thread::get_id();
  ++probe->Runs;
}
void Throw(void*) { throw std::runtime_error("band 3 failed"); }

// The worker each probe ran on (-1: the calling thread or none).
std::vector<int> WorkersOf(const TMultiCoreThreadManager& pool, const std::vector<TProbe>& probes) {
  std::vector<int> out;
  for (const TProbe& p : probes) {
    int w = -1;
    for (int i = 0; i < pool.ThreadCount(); ++i)
      if (pool.WorkerId(i) == p.Where) w = i;
    out.push_back(w);
  }
  return out;
}

std::vector<int> RunCycle(TMultiCoreThreadManager& pool, std::vector<TProbe>& probes, int32_t index = -1) {
  for (TProbe& p : probes) pool.Add(NoteThread, &p, 1, index);
  pool.Start(false);
  EXPECT_TRUE(pool.Sync(0));
  return WorkersOf(pool, probes);
}

// Equal weights spread over the workers in index order; every 32 cycles
// the binding moves on by one worker (unless rotation is off).
TEST(MultiCoreThreadManager, JobsBindByWeightAndRotateEvery32Cycles) {
  for (const bool rotate : {true, false}) {
    TMultiCoreThreadManager pool(4, false);
    pool.SetTaskRotate(rotate);
    std::vector<TProbe> probes(6);
    for (int cycle = 1; cycle <= 31; ++cycle)
      ASSERT_EQ(RunCycle(pool, probes), (std::vector<int>{0, 1, 2, 3, 0, 1})) << cycle;
    const std::vector<int> moved = rotate ? std::vector<int>{1, 2, 3, 0, 1, 2} : std::vector<int>{0, 1, 2, 3, 0, 1};
    EXPECT_EQ(RunCycle(pool, probes), moved) << rotate;
    EXPECT_EQ(pool.RotateSycle(), 32);
  }
}

TEST(MultiCoreThreadManager, NamedWorkerIsLimitedToTheLast) {
  TMultiCoreThreadManager pool(4, false);
  std::vector<TProbe> probes(2);
  EXPECT_EQ(RunCycle(pool, probes, 9), (std::vector<int>{3, 3}));
}

TEST(MultiCoreThreadManager, HeavierJobsSteerTheNextOnes) {
  TMultiCoreThreadManager pool(2, false);
  std::array<TProbe, 3> probes;
  pool.Add(NoteThread, &probes[0], 5, -1);  // worker 0 weighs 5
  pool.Add(NoteThread, &probes[1], 1, -1);  // worker 1 weighs 1
  pool.Add(NoteThread, &probes[2], 1, -1);  // worker 1 again
  pool.Start(false);
  ASSERT_TRUE(pool.Sync());
  EXPECT_EQ(WorkersOf(pool, {probes.begin(), probes.end()}), (std::vector<int>{0, 1, 1}));
}

// A job beyond the cycle's capacity is not lost: it runs at once, on the
// calling thread.
TEST(MultiCoreThreadManager, JobBeyondTheCapacityRunsAtOnce) {
  TMultiCoreThreadManager pool(2, false);
  std::vector<TProbe> probes(TMultiCoreThreadManager::DefaultDataCount + 1);
  for (TProbe& p : probes) pool.Add(NoteThread, &p, 1, -1);
  EXPECT_EQ(probes.back().Runs, 1);
  EXPECT_EQ(probes.back().Where, std::this_thread::get_id());
  pool.Start(false);
  ASSERT_TRUE(pool.Sync());
  for (const TProbe& p : probes) EXPECT_EQ(p.Runs, 1);
}

TEST(MultiCoreThreadManager, SingleCoreCycleRunsOnTheCaller) {
  TMultiCoreThreadManager pool(3, false);
  std::vector<TProbe> probes(5);
  for (TProbe& p : probes) pool.Add(NoteThread, &p, 1, -1);
  pool.Start(true);
  for (const TProbe& p : probes) {
    EXPECT_EQ(p.Runs, 1);
    EXPECT_EQ(p.Where, std::this_thread::get_id());
  }
  EXPECT_TRUE(pool.Sync());
  // Nothing is left over for the next cycle.
  pool.Start(false);
  EXPECT_TRUE(pool.Sync());
  for (const TProbe& p : probes) EXPECT_EQ(p.Runs, 1);
}

// A job that throws is reported, and the jobs after it on the same worker
// still run; the next cycle is clean again.
TEST(MultiCoreThreadManager, ThrowingJobIsReportedAndTheRestRun) {
  for (const bool single : {false, true}) {
    TMultiCoreThreadManager pool(1, false);
    std::vector<TProbe> probes(3);
    pool.Add(NoteThread, &probes[0], 1, -1);
    pool.Add(Throw, nullptr, 1, -1);
    pool.Add(NoteThread, &probes[1], 1, -1);
    pool.Add(NoteThread, &probes[2], 1, -1);
    pool.Start(single);
    EXPECT_FALSE(pool.Sync());
    EXPECT_EQ(pool.FirstFailure(), "band 3 failed");
    for (const TProbe& p : probes) EXPECT_EQ(p.Runs, 1) << single;
    pool.Add(NoteThread, &probes[0], 1, -1);
    pool.Start(single);
    EXPECT_TRUE(pool.Sync());
    EXPECT_EQ(pool.FirstFailure(), "");
  }
}

TEST(MultiCoreThreadManager, SyncWithoutJobsOrStartReturns) {
  TMultiCoreThreadManager pool(4, true);
  EXPECT_TRUE(pool.Sync());
  pool.Start(false);
  EXPECT_TRUE(pool.Sync());
}

// Many cycles of many jobs, each adding to its own counter: every job runs
// exactly once per cycle.
TEST(MultiCoreThreadManager, EveryJobRunsOncePerCycle) {
  TMultiCoreThreadManager pool(4, true);
  std::vector<TProbe> probes(100);
  for (int cycle = 0; cycle < 300; ++cycle) {
    for (TProbe& p : probes) pool.Add(NoteThread, &p, 1 + cycle % 3, -1);
    pool.Start(false);
    ASSERT_TRUE(pool.Sync());
  }
  for (const TProbe& p : probes) EXPECT_EQ(p.Runs, 300);
}

TEST(MultiCoreThreadManager, PoolSizeFollowsTheProcessors) {
  const int32_t processors = int32_t(AllowedProcessors().size());
  ASSERT_GE(processors, 1);
  EXPECT_EQ(TMultiCoreThreadManager::PoolThreadCount(processors + 6), processors);
  EXPECT_EQ(TMultiCoreThreadManager::PoolThreadCount(1), 1);
  EXPECT_EQ(TMultiCoreThreadManager::PoolThreadCount(0), 1);
  EXPECT_EQ(TMultiCoreThreadManager(0, false).ThreadCount(), 1);
  EXPECT_EQ(TMultiCoreThreadManager(300, false, 4).ThreadCount(), TMultiCoreThreadManager::MaxThreads);
}

}  // namespace
}  // namespace kel
