#include "platform/SdlAudio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace kel {
namespace {

// Waits until pred holds or two seconds pass.
template <typename P>
bool WaitFor(P pred) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(SdlAudioTest, MissingDeviceFallsBackToTheSilentDriverThatStillPulls) {
  // A driver that does not exist stands for a machine without sound.
  ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  TSdlAudio audio(512);
  std::atomic<int64_t> frames{0};
  std::atomic<bool> badCount{false};
  ASSERT_TRUE(audio.Start([&](int16_t* out, int32_t n) {
    if (n <= 0) badCount = true;
    for (int32_t i = 0; i < n * 2; ++i) out[i] = 0;
    frames += n;
  })) << audio.LastError();
  EXPECT_EQ(audio.Name(), "dummy");
  EXPECT_GT(audio.Latency(), 0.0);
  EXPECT_TRUE(WaitFor([&] { return frames.load() >= 4096; }));
  audio.Stop();
  // Nothing is pulled once Stop has returned.
  const int64_t after = frames.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(frames.load(), after);
  EXPECT_FALSE(badCount);

  // It can start again.
  frames = 0;
  ASSERT_TRUE(audio.Start([&](int16_t*, int32_t n) { frames += n; }));
  EXPECT_TRUE(WaitFor([&] { return frames.load() > 0; }));
  audio.Stop();
  ::unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
}  // namespace kel
