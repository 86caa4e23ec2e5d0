// TOggPlayer, the streamed channels' mixer: the peak limiter row by row
// (exact samples injected through the stream event, rendered with no
// device), the output clamp and level, channels summed before the limiter,
// a glide heard through the player, and a channel steered by the main
// thread while another thread mixes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "SoundToolFiles.h"
#include "sound/OggData.h"
#include "sound/OggPlayer.h"

namespace kel {
namespace {

using namespace soundtest;

constexpr int32_t kBlock = TOggPlayer::kLimiterBlock;

// A player of two channels, none loaded, whose mix is whatever Feed holds:
// every call adds the next frames of Feed (repeating its last block).
class LimiterTest : public ::testing::Test {
 protected:
  LimiterTest() : Player(2048 * 4, 2) {
    Player.SetHDRArea();
    Player.SetStreamEvent([this](int32_t* mix, int32_t frames) {
      for (int32_t i = 0; i < frames * 2; ++i) mix[i] += Feed[size_t(i) % Feed.size()];
    });
  }

  // One call of `frames` frames; the 16-bit output.
  std::vector<int16_t> Render(int32_t frames) {
    std::vector<int16_t> out(size_t(frames) * 2);
    EXPECT_EQ(Player.RenderingToPointer(out.data(), frames * 4, 1.0), frames * 4);
    return out;
  }

  // One block whose first frame is (l, r) and second (l2, r2), the rest quiet.
  static std::vector<int32_t> Block(int32_t l, int32_t r, int32_t l2, int32_t r2) {
    std::vector<int32_t> b(kBlock * 2, 0);
    b[0] = l, b[1] = r, b[2] = l2, b[3] = r2;
    return b;
  }

  TOggPlayer Player;
  std::vector<int32_t> Feed;
};

// Two channels at full scale (32,767 each) sum to 65,534: the level follows
// (level + 768 p) / 4 per block and the output never leaves ±32,767.
TEST_F(LimiterTest, TwoFullScaleChannelsArePulledBackWithinAFewBlocks) {
  Feed = Block(65534, -65534, 16384, -16384);
  struct Row {
    int32_t Block;
    int64_t Level;  // 16-bit units after the block
    int16_t Probe;  // the 16,384 sample after scaling
  };
  const Row rows[] = {{0, 57342, 9344}, {1, 63486, 8448}, {2, 65022, 8256}, {3, 65406, 8192},
                      {7, 65533, 8192}, {40, 65533, 8192}};
  int32_t done = 0;
  for (const Row& row : rows) {
    std::vector<int16_t> out;
    for (; done <= row.Block; ++done) out = Render(kBlock);
    SCOPED_TRACE(row.Block);
    EXPECT_EQ(Player.GetMasterLevel(), row.Level);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32767);
    EXPECT_EQ(out[2], row.Probe);
    EXPECT_EQ(out[3], -row.Probe);
    EXPECT_EQ(out[4], 0);
  }
  EXPECT_EQ(Player.GetMasterPeak(), 65534);
}

// Blocks inside one call follow the same rows as blocks of separate calls.
TEST_F(LimiterTest, BlocksOfOneCallMatchBlocksOfSeparateCalls) {
  Feed = Block(65534, -65534, 16384, -16384);
  const std::vector<int16_t> out = Render(kBlock * 4);
  const int16_t probes[] = {9344, 8448, 8256, 8192};
  for (int32_t b = 0; b < 4; ++b) EXPECT_EQ(out[size_t(b * kBlock) * 2 + 2], probes[b]) << b;
  EXPECT_EQ(Player.GetMasterLevel(), 65406);
}

// After a passage louder than the ceiling the level (65,534) holds for
// 44,100 frames, then falls by 500 / 256 per block to full scale, where
// samples pass unscaled.
TEST_F(LimiterTest, LevelHoldsThenFallsBy500PerBlockToFullScale) {
  Feed = std::vector<int32_t>(kBlock * 2, 100000);
  Render(kBlock);
  EXPECT_EQ(Player.GetMasterLevel(), 0xFFFE);
  Feed.assign(kBlock * 2, 1000);
  for (size_t i = 1; i < Feed.size(); i += 2) Feed[i] = -1000;
  struct Row {
    int32_t Quiet;  // quiet blocks rendered so far
    int64_t Level;
    int16_t Out;
  };
  // 1,379 blocks = 44,128 frames: the first block starting after 44,100
  // frames is the first to fall.  (65,534 × 256 − 500 n) / 256 after n falls.
  const Row rows[] = {{1, 65534, 500},    {1378, 65534, 500},  {1379, 65534, 500},   {1380, 65532, 500},
                      {1381, 65530, 500}, {5000, 58461, 558},  {18155, 32768, 996},  {18156, 32767, 1000},
                      {20000, 32767, 1000}};
  int32_t quiet = 0;
  for (const Row& row : rows) {
    std::vector<int16_t> out;
    for (; quiet < row.Quiet; ++quiet) out = Render(kBlock);
    SCOPED_TRACE(row.Quiet);
    EXPECT_EQ(Player.GetMasterLevel(), row.Level);
    EXPECT_EQ(out[0], row.Out);
    EXPECT_EQ(out[1], -row.Out);
  }
  EXPECT_EQ(Player.GetHDRArea().Volume, 0x7FFF);
}

// A quiet block between loud ones does not start the release early: the
// hold counts from the last loud block.
TEST_F(LimiterTest, ALoudBlockRestartsTheHold) {
  Feed = std::vector<int32_t>(kBlock * 2, 100000);
  Render(kBlock);
  Feed.assign(kBlock * 2, 1000);
  for (int32_t i = 0; i < 1000; ++i) Render(kBlock);
  Feed.assign(kBlock * 2, 100000);
  Render(kBlock);
  Feed.assign(kBlock * 2, 1000);
  for (int32_t i = 0; i < 1379; ++i) Render(kBlock);
  EXPECT_EQ(Player.GetMasterLevel(), 0xFFFE);
  Render(kBlock);
  EXPECT_EQ(Player.GetMasterLevel(), 65532);
}

// The output stage: level × output volume / 256, clamped to ±32,767 (never
// −32,768), with the limiter fixed or free.
TEST_F(LimiterTest, OutputIsScaledByTheOutputVolumeAndClampedSymmetrically) {
  struct Case {
    const char* Name;
    int32_t Min, Max;  // limiter bounds (equal: fixed level)
    int32_t OutputVolume;
    int32_t In;
    int16_t Out;
  };
  const Case cases[] = {
      {"fixed, unity", 0x7FFF, 0x7FFF, 256, 1234, 1234},
      {"fixed, over full scale", 0x7FFF, 0x7FFF, 256, 100000, 32767},
      {"fixed, under full scale", 0x7FFF, 0x7FFF, 256, -100000, -32767},
      {"fixed, -32768", 0x7FFF, 0x7FFF, 256, -32768, -32767},
      {"fixed, half volume", 0x7FFF, 0x7FFF, 128, -1001, -500},
      {"fixed, muted", 0x7FFF, 0x7FFF, 0, 30000, 0},
      {"fixed, double volume", 0x7FFF, 0x7FFF, 512, 20000, 32767},
      {"free, int32 minimum", 0x7FFF, 0xFFFE, 256, std::numeric_limits<int32_t>::min(), -32767},
      {"free, int32 maximum", 0x7FFF, 0xFFFE, 256, std::numeric_limits<int32_t>::max(), 32767},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TOggPlayer p(2048 * 4, 1);
    p.SetHDRArea(c.Min, c.Max, 500, 44100, 0);
    p.SetOutputVolume(c.OutputVolume);
    p.SetStreamEvent([&](int32_t* mix, int32_t frames) {
      for (int32_t i = 0; i < frames * 2; ++i) mix[i] = c.In;
    });
    std::vector<int16_t> out(kBlock * 2 * 3);
    p.RenderingToPointer(out.data(), kBlock * 4 * 3, 1.0);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], c.Out) << i;
  }
}

TEST_F(LimiterTest, ACallIsCutToTheLargestHalf) {
  Feed = std::vector<int32_t>(kBlock * 2, 7);
  std::vector<int16_t> out(4096 * 2, -1);
  EXPECT_EQ(Player.RenderingToPointer(out.data(), 4096 * 4, 1.0), 2048 * 4);
  EXPECT_EQ(out[2048 * 2 - 1], 7);
  EXPECT_EQ(out[2048 * 2], -1);
  EXPECT_EQ(Player.RenderingToPointer(out.data(), -4, 1.0), 0);
}

TEST(PlatformVolumeTest, HundredthsOfADecibel) {
  struct Case {
    int32_t Volume, Master, Want;
  };
  const Case cases[] = {{256, 256, 0},    {128, 256, -424},     {256, 128, -424}, {0, 256, -10000},
                        {256, 0, -10000}, {512, 256, 0},        {-5, 256, -10000}, {64, 256, -830},
                        {1, 1, -5000}};
  for (const Case& c : cases)
    EXPECT_EQ(PlatformVolume(c.Volume, c.Master), c.Want) << c.Volume << " x " << c.Master;
}

// ---- with real channels -----------------------------------------------------

class OggPlayerFileTest : public ::testing::Test {
 protected:
  static constexpr int32_t kHalf = 2048;

  void SetUp() override {
    const std::string missing = MissingTool({"sox", "oggenc", "oggdec"});
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (scripts/install-deps installs it)";
    ASSERT_FALSE(Dir.Path().empty());
    ASSERT_TRUE(MakeSine(Dir, "music", 44100, 2, 3.0));
    Ref = OggDecReference(Dir, "music");
    ASSERT_FALSE(Ref.empty());
  }

  std::unique_ptr<TOggData> Channel() {
    auto o = std::make_unique<TOggData>(kHalf * 8);
    if (!o->LoadOgg((Dir / "music.ogg").string())) return nullptr;
    return o;
  }

  TTempDir Dir;
  std::vector<int16_t> Ref;
};

// The stream event sees the channels summed in 32 bits; the limiter then
// keeps the louder-than-full-scale sum within 16 bits.
TEST_F(OggPlayerFileTest, ChannelsAreSummedBeforeTheLimiter) {
  std::unique_ptr<TOggData> a = Channel(), b = Channel();
  ASSERT_TRUE(a && b);
  a->SetVolume(1.5, 0, 0, true);
  b->SetVolume(1.5, 0, 0, true);
  TOggPlayer p(kHalf * 4, 3);
  p.SetHDRArea();
  p.Load(0, a.get());
  p.Load(2, b.get());
  p.Play();
  std::vector<int32_t> mix;
  p.SetStreamEvent([&](int32_t* m, int32_t frames) { mix.assign(m, m + frames * 2); });
  std::vector<int16_t> out(kHalf * 2);
  int64_t loudest = 0;
  for (int32_t call = 0; call < 8; ++call) {
    ASSERT_EQ(p.RenderingToPointer(out.data(), kHalf * 4, 1.0 + call * 0.05), kHalf * 4);
    ASSERT_EQ(mix.size(), size_t(kHalf) * 2);
    for (size_t i = 0; i < mix.size(); ++i) {
      // Volume 1.5 is 384 / 256 of the source, truncated toward zero.
      const int64_t one = int64_t(Ref[size_t(call) * kHalf * 2 + i]) * 384 / 256;
      ASSERT_EQ(mix[i], 2 * one) << call << ":" << i;
      ASSERT_LE(std::abs(int32_t(out[i])), 32767);
      loudest = std::max<int64_t>(loudest, std::abs(mix[i]));
    }
  }
  EXPECT_GT(loudest, 40000);
  EXPECT_GT(p.GetMasterLevel(), 0x7FFF);
}

// A two-second glide to half volume, rendered half by half through the
// player, reaches its target at exactly frame 88,200; from then on every
// sample is the source halved.
TEST_F(OggPlayerFileTest, GlideReachesItsTargetAfterExactly88200Frames) {
  std::unique_ptr<TOggData> o = Channel();
  ASSERT_TRUE(o);
  TOggPlayer p(kHalf * 4, 1);
  p.SetHDRArea();
  p.Load(0, o.get());
  o->Play(false, true);
  o->SetVolume(0.5, 2.0, 0, true);
  std::vector<int16_t> out(kHalf * 2);
  double t = 1.0;
  int32_t frames = 0;
  auto render = [&](int32_t n) {
    EXPECT_EQ(p.RenderingToPointer(out.data(), n * 4, t), n * 4);
    t += double(n) / 44100.0;
    frames += n;
  };
  while (frames + kHalf < 88200) render(kHalf);  // 43 halves = 88,064 frames
  render(88199 - frames);
  EXPECT_GT(o->GetNowVolume(), 0.5);
  render(1);
  EXPECT_EQ(o->GetNowVolume(), 0.5);
  render(kHalf);
  for (int32_t i = 0; i < kHalf * 2; ++i) ASSERT_EQ(out[size_t(i)], Ref[size_t(88200) * 2 + size_t(i)] / 2) << i;
}

// The main thread stops, restarts, seeks and steers a channel while another
// thread mixes it (run under ThreadSanitizer, this shows the ring is read
// under the channel's lock); afterwards the channel mixes as usual.
TEST_F(OggPlayerFileTest, MainThreadSteersAChannelWhileThePlayerMixes) {
  std::unique_ptr<TOggData> o = Channel();
  ASSERT_TRUE(o);
  TOggPlayer p(kHalf * 4, 1);
  p.SetHDRArea();
  p.Load(0, o.get());
  o->Play(true, true);
  std::atomic<bool> done{false};
  std::atomic<int32_t> halves{0};
  std::thread mixer([&] {
    std::vector<int16_t> out(kHalf * 2);
    double t = 1.0;
    while (!done) {
      p.RenderingToPointer(out.data(), kHalf * 4, t);
      t += double(kHalf) / 44100.0;
      ++halves;
    }
  });
  for (int32_t i = 0; i < 200 || halves < 20; ++i) {
    o->Stop(true);
    o->Play(true, true);
    o->TimeSeek(0.5 * (i % 5), true);
    o->SetVolume(0.25 * (i % 4), 0.01, 0, true);
    if (i % 7 == 0) p.SetHDRArea();
    std::this_thread::yield();
  }
  done = true;
  mixer.join();

  o->SetVolume(1, 0, 0, true);
  o->TimeSeek(0, true);
  std::vector<int16_t> out(kHalf * 2);
  p.RenderingToPointer(out.data(), kHalf * 4, 100.0);
  for (int32_t i = 0; i < kHalf * 2; ++i) ASSERT_EQ(out[size_t(i)], Ref[size_t(i)]) << i;
}

}  // namespace
}  // namespace kel
