// TDDSD with no output, mixed by hand: the stream buffer refilled half by
// half as playback enters each half, effect channels summed with saturation,
// looping, stopping, fading, volume, muting and the frame clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "sound/DDSD.h"

namespace kel {
namespace {

// 16-bit stereo PCM of the given (left, right) frames.
std::shared_ptr<const TBytes> Pcm(const std::vector<std::pair<int16_t, int16_t>>& frames) {
  auto b = std::make_shared<TBytes>();
  for (auto [l, r] : frames)
    for (int16_t s : {l, r}) {
      b->push_back(uint8_t(uint16_t(s)));
      b->push_back(uint8_t(uint16_t(s) >> 8));
    }
  return b;
}

std::shared_ptr<const TBytes> Constant(int16_t v, int32_t frames) {
  return Pcm(std::vector<std::pair<int16_t, int16_t>>(size_t(frames), {v, int16_t(-v)}));
}

std::vector<int16_t> Mix(TDDSD& d, int32_t frames) {
  std::vector<int16_t> out(size_t(frames) * 2, 12345);
  d.Mix(out.data(), frames);
  return out;
}

std::vector<int16_t> Lefts(const std::vector<int16_t>& s) {
  std::vector<int16_t> l;
  for (size_t i = 0; i < s.size(); i += 2) l.push_back(s[i]);
  return l;
}

TEST(DDSDTest, StreamHalvesAreRefilledAsPlaybackEntersEachHalf) {
  TDDSD d;
  ASSERT_TRUE(d.Initialize(nullptr));
  struct Call {
    uintptr_t Half;  // where the half to refill starts
    int32_t Bytes;
    double FixTime;
  };
  std::vector<Call> calls;
  // Each refill fills its half with its own number (1, 2, ...).
  d.CreateStream(16384, [&](int16_t* half, int32_t bytes, double fix) {
    calls.push_back({reinterpret_cast<uintptr_t>(half), bytes, fix});
    for (int32_t i = 0; i < bytes / 2; ++i) half[i] = int16_t(calls.size());
  });
  // Chunks that never line up with the 2,048-frame halves.
  std::vector<int16_t> out;
  for (int32_t i = 0; i < 10; ++i) {
    const std::vector<int16_t> part = Mix(d, 1000);
    out.insert(out.end(), part.begin(), part.end());
  }
  ASSERT_EQ(calls.size(), 5u);
  const uintptr_t lower = std::min(calls[0].Half, calls[1].Half);
  for (size_t k = 0; k < calls.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(calls[k].Bytes, 8192);
    // First the second half (the first plays silence), then alternately.
    EXPECT_EQ(calls[k].Half - lower, k % 2 == 0 ? 2048u * 4 : 0u);
    // The clock at which the half just entered starts being heard.
    EXPECT_DOUBLE_EQ(calls[k].FixTime, 1.0 + double(k * 2048) / 44100.0);
  }
  const std::vector<int16_t> left = Lefts(out);
  for (int32_t f = 0; f < 10000; ++f) ASSERT_EQ(left[size_t(f)], f / 2048) << f;
  EXPECT_DOUBLE_EQ(d.Now(), 1.0 + 10000.0 / 44100.0);

  d.StopStream();
  const std::vector<int16_t> after = Mix(d, 64);
  for (int16_t s : after) ASSERT_EQ(s, 0);
  EXPECT_EQ(calls.size(), 5u);
}

TEST(DDSDTest, EffectChannelsAreSummedAndSaturate) {
  struct Case {
    const char* Name;
    int16_t A, B;  // the left samples of two channels (right: negated)
    int16_t Left;
  };
  const Case cases[] = {
      {"sum", 1000, -300, 700},
      {"positive saturation", 30000, 30000, 32767},
      {"negative saturation", -30000, -30000, -32767},
      {"full scale", 32767, 1, 32767},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TDDSD d;
    d.SetBuffer(0, Constant(c.A, 100));
    d.SetBuffer(5, Constant(c.B, 100));
    d.Play(0, false, 0);
    d.Play(5, false, 0);
    const std::vector<int16_t> out = Mix(d, 10);
    for (size_t i = 0; i < out.size(); i += 2) {
      ASSERT_EQ(out[i], c.Left);
      ASSERT_EQ(out[i + 1], c.Left == 32767 ? -32767 : c.Left == -32767 ? 32767 : -c.Left);
    }
  }
}

TEST(DDSDTest, PlayLoopStopAndSeek) {
  TDDSD d;
  d.SetBuffer(1, Pcm({{1, 1}, {2, 2}, {3, 3}}));
  EXPECT_TRUE(d.HasBuffer(1));
  EXPECT_FALSE(d.HasBuffer(0));

  d.Play(1, true, 1);  // looping, from frame 1
  EXPECT_EQ(Lefts(Mix(d, 7)), (std::vector<int16_t>{2, 3, 1, 2, 3, 1, 2}));
  EXPECT_TRUE(d.Playing(1));
  d.Stop(1);
  EXPECT_EQ(Lefts(Mix(d, 2)), (std::vector<int16_t>{0, 0}));

  d.Play(1, false, 0);  // once: ends, silent after
  EXPECT_EQ(Lefts(Mix(d, 5)), (std::vector<int16_t>{1, 2, 3, 0, 0}));
  EXPECT_FALSE(d.Playing(1));

  d.Play(1, false, 3);  // at the end: nothing
  EXPECT_FALSE(d.Playing(1));
  d.Play(0, false, 0);  // no buffer
  EXPECT_FALSE(d.Playing(0));
  d.Play(99, true, 0);  // no such channel
  d.Stop(-1);

  d.Play(1, true, 0);
  d.SetBuffer(1, nullptr);  // emptied while playing
  EXPECT_FALSE(d.Playing(1));
  EXPECT_EQ(Lefts(Mix(d, 2)), (std::vector<int16_t>{0, 0}));
}

TEST(DDSDTest, FadeStopRampsDownThenStops) {
  TDDSD d;
  d.SetBuffer(0, Constant(10000, 100));
  d.Play(0, true, 0);
  d.FadeStop(0, 4);
  d.FadeStop(0, 400);  // a fade already running is not restarted
  EXPECT_EQ(Lefts(Mix(d, 6)), (std::vector<int16_t>{10000, 7500, 5000, 2500, 0, 0}));
  EXPECT_FALSE(d.Playing(0));

  d.Play(0, false, 0);
  d.FadeStop(0, 0);
  EXPECT_FALSE(d.Playing(0));
}

TEST(DDSDTest, VolumePanAndMute) {
  TDDSD d;
  d.SetBuffer(0, Constant(10000, 1000));
  d.Play(0, true, 0);
  d.SetVolume(0, -600);  // 10^(-0.3)
  std::vector<int16_t> out = Mix(d, 1);
  EXPECT_NEAR(out[0], 5012, 1);
  EXPECT_NEAR(out[1], -5012, 1);
  d.SetVolume(0, 0);
  d.SetPan(0, -10000);  // hard left
  out = Mix(d, 1);
  EXPECT_EQ(out[0], 10000);
  EXPECT_EQ(out[1], 0);
  d.SetPan(0, 0);
  d.SetVolume(0, -20000);  // below -10000: silence
  EXPECT_EQ(Mix(d, 1)[0], 0);
  d.SetVolume(0, 0);

  // Muted channels keep moving: unmuted, playback has gone on.
  d.SetBuffer(1, Pcm({{1, 0}, {2, 0}, {3, 0}, {4, 0}}));
  d.Stop(0);
  d.Play(1, false, 0);
  d.SetMute(true);
  EXPECT_EQ(Lefts(Mix(d, 2)), (std::vector<int16_t>{0, 0}));
  d.SetMute(false);
  EXPECT_EQ(Lefts(Mix(d, 2)), (std::vector<int16_t>{3, 4}));

  d.Play(1, false, 0);
  d.SetFocusMute(true);
  EXPECT_EQ(Lefts(Mix(d, 2)), (std::vector<int16_t>{0, 0}));
  d.SetFocusMute(false);
  EXPECT_EQ(Lefts(Mix(d, 2)), (std::vector<int16_t>{3, 4}));
}

TEST(DDSDTest, SwapMovesChannelsWithTheirPosition) {
  TDDSD d(4);
  EXPECT_EQ(d.ChannelCount(), 4);
  d.SetBuffer(0, Pcm({{1, 0}, {2, 0}, {3, 0}}));
  d.Play(0, false, 0);
  Mix(d, 1);
  d.Swap(0, 3);
  EXPECT_FALSE(d.Playing(0));
  EXPECT_TRUE(d.Playing(3));
  EXPECT_EQ(Lefts(Mix(d, 2)), (std::vector<int16_t>{2, 3}));
  d.Swap(0, 4);  // out of range: nothing
}

}  // namespace
}  // namespace kel
