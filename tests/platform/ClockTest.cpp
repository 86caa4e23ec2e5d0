/*
 * Tests both clocks. MonotonicClock's SleepUntil must keep sleeping through repeated signal
 * interruptions until the deadline has passed. It must also return at once for a deadline already
 * past. ManualClock either moves its time forward on a sleep or ignores sleeps, depending on the
 * mode it was built with.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

namespace kel {
namespace {

TEST(ClockTest, MonotonicSleepReachesDeadlineDespiteSignals) {
  // A handler without SA_RESTART makes every signal interrupt the sleep.
  struct sigaction action {}, old {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);

  MonotonicClock clock;
  const pthread_t sleeper = pthread_self();
  std::atomic<bool> done{false};
  // Sends SIGUSR1 to the sleeping thread every 2 ms until the sleep ends, so the 60 ms sleep is
  // interrupted many times; done is atomic because both threads read or write it.
  std::thread interrupter([&] {
    while (!done) {
      pthread_kill(sleeper, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  const uint64_t start = clock.NowMs();
  const uint64_t deadline = start + 60;
  clock.SleepUntil(deadline);
  const uint64_t woke = clock.NowMs();
  done = true;
  interrupter.join();
  // Puts back whatever handler was installed before, only after the interrupter has stopped
  // sending.
  sigaction(SIGUSR1, &old, nullptr);

  EXPECT_GE(woke, deadline);
  // The one-second upper bound only catches a sleep that overshoots badly.
  EXPECT_LT(woke, deadline + 1000);
  // A deadline in the past returns at once.
  const uint64_t before = clock.NowMs();
  clock.SleepUntil(before - 50);
  EXPECT_LT(clock.NowMs(), before + 50);
}

TEST(ClockTest, ManualClockModes) {
  ManualClock fake(1000, ManualClock::SleepMode::Advance);
  fake.SleepUntil(900);  // already due: no wait, no jump back
  EXPECT_EQ(fake.NowMs(), 1000u);
  EXPECT_EQ(fake.SleepCount(), 0);
  fake.SleepMs(16);
  EXPECT_EQ(fake.NowMs(), 1016u);
  EXPECT_EQ(fake.SleepCount(), 1);

  // In Ignore mode SleepMs leaves the time unchanged; only Advance moves it.
  ManualClock headless(1000, ManualClock::SleepMode::Ignore);
  headless.SleepMs(16);
  EXPECT_EQ(headless.NowMs(), 1000u);
  headless.Advance(16);
  EXPECT_EQ(headless.NowMs(), 1016u);
}

}  // namespace
}  // namespace kel
