// The one millisecond clock of the runtime, and the sleeps that go with it.
//
// MonotonicClock reads CLOCK_MONOTONIC and sleeps to absolute deadlines, so a
// frame loop that sleeps "until the next frame is due" never drifts and never
// spins.  ManualClock only moves when told to: headless runs advance it by a
// fixed step per frame, tests drive it by hand.
#pragma once

#include <cstdint>

namespace kel {

class IClock {
 public:
  virtual ~IClock() = default;
  // Milliseconds since an arbitrary fixed origin; never goes backwards.
  virtual uint64_t NowMs() const = 0;
  // Returns once NowMs() >= deadlineMs (at once when it already is).
  virtual void SleepUntil(uint64_t deadlineMs) = 0;
  // Sleeps for ms milliseconds (SleepUntil(NowMs() + ms)).
  void SleepMs(uint32_t ms) { SleepUntil(NowMs() + ms); }
};

class MonotonicClock final : public IClock {
 public:
  uint64_t NowMs() const override;
  void SleepUntil(uint64_t deadlineMs) override;
};

// A clock that moves only through Advance.  With SleepMode::Advance a sleep
// moves the clock to its deadline (a fake clock for tests); with
// SleepMode::Ignore sleeps return at once and the time stays (headless runs,
// where every frame is exactly one fixed step).
class ManualClock final : public IClock {
 public:
  enum class SleepMode { Advance, Ignore };
  explicit ManualClock(uint64_t startMs = 1000, SleepMode mode = SleepMode::Advance)
      : FNow(startMs), FMode(mode) {}
  uint64_t NowMs() const override { return FNow; }
  void SleepUntil(uint64_t deadlineMs) override;
  void Advance(uint64_t ms) { FNow += ms; }
  // Number of SleepUntil calls that had to wait (for tests of pacing).
  int SleepCount() const { return FSleeps; }

 private:
  uint64_t FNow;
  SleepMode FMode;
  int FSleeps = 0;
};

}  // namespace kel
