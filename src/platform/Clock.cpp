#include "platform/Clock.h"

#include <cerrno>
#include <ctime>

namespace kel {

uint64_t MonotonicClock::NowMs() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

void MonotonicClock::SleepUntil(uint64_t deadlineMs) {
  // The deadline is a whole millisecond of the same clock NowMs reads, so
  // once the kernel wakes us at or after it, NowMs() >= deadlineMs holds.
  timespec ts{};
  ts.tv_sec = time_t(deadlineMs / 1000u);
  ts.tv_nsec = long(deadlineMs % 1000u) * 1000000L;
  for (;;) {
    const int rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
    if (rc == 0) break;
    if (rc != EINTR) break;  // EINVAL cannot happen with a valid timespec; never spin on it
  }
}

void ManualClock::SleepUntil(uint64_t deadlineMs) {
  if (FMode == SleepMode::Ignore || deadlineMs <= FNow) return;
  FNow = deadlineMs;
  ++FSleeps;
}

}  // namespace kel
