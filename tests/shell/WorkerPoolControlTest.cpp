#include "shell/WorkerPoolControl.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/Processors.h"

namespace kel {
namespace {

void Count(void* p) { ++*static_cast<int*>(p); }

// The settings' count is what the control answers (so that an unchanged
// setting never restarts the pool), while the pool itself gets no more
// workers than there are processors; a restart gives a working pool.
TEST(WorkerPoolControl, RestartMakesAPoolOfTheNewCount) {
  const int32_t processors = int32_t(AllowedProcessors().size());
  TWorkerPoolControl control(8);
  ASSERT_TRUE(control.IsRunning());
  EXPECT_EQ(control.WorkerCount(), 8);
  EXPECT_EQ(control.Pool()->ThreadCount(), std::min(8, processors));
  control.Restart(1);
  EXPECT_EQ(control.WorkerCount(), 1);
  ASSERT_EQ(control.Pool()->ThreadCount(), 1);
  int runs = 0;
  control.Pool()->Add(Count, &runs);
  control.Pool()->Start(false);
  EXPECT_TRUE(control.Pool()->Sync());
  EXPECT_EQ(runs, 1);
}

// Users of the pool never hold a freed one: they are told to let go before
// a restart frees it and given the new one at once; the picture cache
// follows, and forgets the pool when the control goes.
TEST(WorkerPoolControl, UsersFollowEveryChangeOfPool) {
  std::vector<TMultiCoreThreadManager*> told;
  {
    TWorkerPoolControl control(2);
    EXPECT_EQ(TARGB8888Manager::Instance().Pool(), control.Pool());
    control.FOnPoolChange = [&](TMultiCoreThreadManager* pool) { told.push_back(pool); };
    control.Restart(1);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0], nullptr);
    EXPECT_EQ(told[1], control.Pool());
    EXPECT_EQ(TARGB8888Manager::Instance().Pool(), control.Pool());
    control.FOnPoolChange = nullptr;
  }
  EXPECT_EQ(TARGB8888Manager::Instance().Pool(), nullptr);
}

}  // namespace
}  // namespace kel
