// TOggData against files made by sox and oggenc: decoding compared with
// oggdec, rate and channel rules, loops, repeat counts, glides, pan, the
// output clamp, time marks, leading-silence skip and damaged streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SoundToolFiles.h"
#include "sound/OggData.h"

namespace kel {
namespace {

using namespace soundtest;

// A 16,384-byte ring holds two halves of 8,192 bytes, which is 2,048 frames of 16-bit stereo (4
// bytes per frame).
constexpr int32_t kRing = 16384;  // 2048 frames per half
constexpr int32_t kHalf = 2048;

// Renders until the sound stops (or maxFrames), half a ring per call, and
// returns the sound produced (interleaved stereo).
std::vector<int16_t> RenderAll(TOggData& o, int64_t maxFrames, bool stream = true, double* clock = nullptr) {
  std::vector<int16_t> out;
  std::vector<int16_t> buf(kHalf * 2);
  // The clock starts at 100 s and advances by one half (2048 / 44100 s, about 46 ms) per call, so
  // time marks can be looked up later.
  double t = 100.0;
  while (int64_t(out.size() / 2) < maxFrames) {
    // Asks for kHalf * 4 bytes, one half of 16-bit stereo. r is the number of bytes written, so r
    // / 2 int16 values are kept.
    const int32_t r = o.RenderingToPointer(buf.data(), kHalf * 4, t, false, true, stream);
    t += double(kHalf) / 44100.0;
    if (r <= 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + r / 2);
    // A short half means the sound ended inside it, so the loop stops without asking for more.
    if (r < kHalf * 4) break;
  }
  if (clock) *clock = t;
  // The last half can go past maxFrames, so the output is cut back to it.
  if (int64_t(out.size() / 2) > maxFrames) out.resize(size_t(maxFrames) * 2);
  return out;
}

// The oggdec samples of a source as the runtime must hear them: every frame
// repeated `rep` times, mono doubled.
std::vector<int16_t> Expand(const std::vector<int16_t>& ref, int channels, int rep) {
  std::vector<int16_t> out;
  // The loop condition drops a trailing partial frame. For mono, i + channels - 1 is i, so the one
  // sample fills both sides; each frame is pushed rep times, so 22,050 Hz with rep 2 gives 44,100
  // frames per second.
  for (size_t i = 0; i + size_t(channels) <= ref.size(); i += size_t(channels))
    for (int k = 0; k < rep; ++k) {
      out.push_back(ref[i]);
      out.push_back(ref[i + size_t(channels) - 1]);
    }
  return out;
}

// Frames [from, to) of a stereo sample vector.
std::vector<int16_t> Frames(const std::vector<int16_t>& s, int64_t from, int64_t to) {
  // Only the end is clamped to the vector's length; from must already lie within it.
  to = std::min<int64_t>(to, int64_t(s.size() / 2));
  return std::vector<int16_t>(s.begin() + from * 2, s.begin() + to * 2);
}

void Append(std::vector<int16_t>& a, const std::vector<int16_t>& b) { a.insert(a.end(), b.begin(), b.end()); }

class OggDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sources are made with these command-line tools, so the fixture skips when any of them is
    // absent.
    const std::string missing = MissingTool({"sox", "oggenc", "oggdec", "vorbiscomment"});
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (scripts/install-deps installs it)";
    ASSERT_FALSE(Dir.Path().empty());
  }

  // A 3 s stereo 44,100 Hz tone "music" with optional loop comment.
  std::unique_ptr<TOggData> Music(const std::string& comment = "") {
    if (!MakeSine(Dir, "music", 44100, 2, 3.0)) return nullptr;
    // vorbiscomment -w rewrites the file's comments with a single COMMENT tag holding the loop
    // text. Any failure returns nullptr, which callers reject with ASSERT_TRUE.
    if (!comment.empty() && !Shell("vorbiscomment -w -t " + Q("COMMENT=" + comment) + " " + Q(Dir / "music.ogg")))
      return nullptr;
    auto o = std::make_unique<TOggData>(kRing);
    if (!o->LoadOgg((Dir / "music.ogg").string())) return nullptr;
    return o;
  }

  TTempDir Dir;
};

// ---- decoding -------------------------------------------------------------

struct DecodeCase {
  int rate;
  int channels;
  int rep;
};

class OggDecodeTest : public OggDataTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(OggDecodeTest, MatchesOggdecWithFramesRepeatedAndChannelsDoubled) {
  const DecodeCase c = GetParam();
  ASSERT_TRUE(MakeSine(Dir, "s", c.rate, c.channels, 1.0));
  const std::vector<int16_t> ref = OggDecReference(Dir, "s");
  ASSERT_FALSE(ref.empty());
  TOggData o(kRing);
  ASSERT_TRUE(o.LoadOgg((Dir / "s.ogg").string())) << o.LastError();
  EXPECT_EQ(o.OggRate(), c.rate);
  EXPECT_EQ(o.OggChannels(), c.channels);
  const std::vector<int16_t> want = Expand(ref, c.channels, c.rep);
  // want holds int16 values, so its size × 2 is the byte count that TotalSize must equal.
  EXPECT_EQ(o.TotalSize(), int64_t(want.size()) * 2);
  o.Play(false, true);
  const std::vector<int16_t> got = RenderAll(o, 1 << 20);
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want) << "decoded samples differ from oggdec";
  EXPECT_EQ(o.GetPlayState(true), psSTOP);
}

// rep is 44,100 / rate, so each case must come out at 44,100 frames per second of source.
INSTANTIATE_TEST_SUITE_P(Rates, OggDecodeTest,
                         ::testing::Values(DecodeCase{44100, 2, 1}, DecodeCase{44100, 1, 1}, DecodeCase{22050, 2, 2},
                                           DecodeCase{22050, 1, 2}, DecodeCase{11025, 2, 4},
                                           DecodeCase{11025, 1, 4}));

TEST_F(OggDataTest, Source48kHzIsResampledToItsShareOfFrames) {
  // 1 s of a 1 kHz tone at 48,000 Hz: 44,100 frames out, still 1 kHz.
  ASSERT_TRUE(Shell("sox -n -r 48000 -c 1 -b 16 " + Q(Dir / "k.wav") + " synth 1 sine 1000 gain -3"));
  ASSERT_TRUE(Shell("oggenc -Q -q 5 -o " + Q(Dir / "k.ogg") + " " + Q(Dir / "k.wav")));
  const std::vector<int16_t> ref = OggDecReference(Dir, "k");
  TOggData o(kRing);
  ASSERT_TRUE(o.LoadOgg((Dir / "k.ogg").string())) << o.LastError();
  // 0.91875 is 44100 / 48000. ref is mono, so its size is its frame count, and ×4 turns the
  // resampled frame count into 16-bit stereo bytes: 48,000 frames become 44,100 and then 176,400
  // bytes.
  EXPECT_EQ(o.TotalSize(), int64_t(double(ref.size()) * 0.91875) * 4);
  o.Play(false, true);
  const std::vector<int16_t> got = RenderAll(o, 1 << 20);
  // About 1 s of output, within 45 frames.
  EXPECT_NEAR(double(got.size() / 2), 44100.0, 45.0);
  int crossings = 0;
  for (size_t i = 2; i < got.size(); i += 2) crossings += (got[i - 2] < 0) != (got[i] < 0);
  // A 1 kHz tone changes sign about 2,000 times per second, so the pitch survives the resampling.
  EXPECT_NEAR(crossings, 2000, 10);
  // The mono source is doubled, so the two channels must match.
  for (size_t i = 0; i < got.size(); i += 2) ASSERT_EQ(got[i], got[i + 1]);
}

TEST_F(OggDataTest, DesktopSoundsAcceptedOrRefusedByRate) {
  const std::string dir = "/usr/share/sounds/freedesktop/stereo/";
  struct Case {
    const char* file;
    bool accepted;
  };
  const Case cases[] = {{"bell.oga", true},          {"service-login.oga", true},
                        {"alarm-clock-elapsed.oga", true}, {"audio-channel-front-left.oga", true},
                        {"camera-shutter.oga", false},     {"phone-outgoing-busy.oga", false}};
  int seen = 0;
  for (const Case& c : cases) {
    if (!std::filesystem::exists(dir + c.file)) continue;
    ++seen;
    TOggData o(kRing);
    // A refused file must name the sample rate in its error and leave nothing loaded.
    EXPECT_EQ(o.LoadOgg(dir + c.file), c.accepted) << c.file << ": " << o.LastError();
    if (!c.accepted) {
      EXPECT_NE(o.LastError().find("sample rate"), std::string::npos) << o.LastError();
      EXPECT_FALSE(o.Loaded());
    }
  }
  if (seen == 0) GTEST_SKIP() << "sound-theme-freedesktop is not installed";
  // A 44,100 Hz desktop sound decodes exactly as oggdec decodes it.
  if (std::filesystem::exists(dir + "bell.oga")) {
    // This overload decodes an existing file by path, with Dir as its work space.
    const std::vector<int16_t> ref = OggDecReference(dir + "bell.oga", Dir);
    TOggData o(kRing);
    ASSERT_TRUE(o.LoadOgg(dir + "bell.oga"));
    o.Play(false, true);
    EXPECT_TRUE(RenderAll(o, 1 << 22) == ref);
  }
}

// ---- loops ----------------------------------------------------------------

struct LoopCase {
  const char* comment;
  int64_t render;                                // frames to render (0: to the end)
  std::vector<std::pair<int64_t, int64_t>> plan;  // reference frame ranges heard in order
  bool refused;
};

class OggLoopTest : public OggDataTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(OggLoopTest, PlaysTheFramesTheLoopSays) {
  const LoopCase& c = GetParam();
  std::unique_ptr<TOggData> o = Music(c.comment);
  ASSERT_TRUE(o);
  const std::vector<int16_t> ref = OggDecReference(Dir, "music");
  const int64_t total = int64_t(ref.size() / 2);
  // Warnings appear exactly for the cases marked refused, and a refused loop leaves plain
  // playback.
  EXPECT_EQ(!o->LoadWarnings().empty(), c.refused) << o->LoadWarnings();
  std::vector<int16_t> want;
  // A plan end of -1 stands for the stream's last frame.
  for (auto [from, to] : c.plan) Append(want, Frames(ref, from, to < 0 ? total : to));
  o->Play(false, true);
  // Without a render limit, 10,000 frames beyond the plan are asked for, so a sound that fails to
  // stop shows up as a size mismatch.
  const int64_t frames = c.render ? c.render : int64_t(want.size() / 2) + 10000;
  std::vector<int16_t> got = RenderAll(*o, frames);
  if (c.render) want.resize(std::min(want.size(), size_t(c.render) * 2));
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
}

// Each loop comment reads a slot, a start, an end and an optional repeat count. "loopsample"
// counts frames and "looptime" counts seconds, so 0.5 s and 1.0 s are frames 22,050 and 44,100.
INSTANTIATE_TEST_SUITE_P(
    Comments, OggLoopTest,
    ::testing::Values(
        // 0-2 s, back to 1 s twice, then on to the end.
        LoopCase{"*loopsample,0,44100,88200,2", 0, {{0, 88200}, {44100, 88200}, {44100, -1}}, false},
        // Endless loop in seconds, written with spaces, upper case and a trailing remark.
        LoopCase{" *LoopTime , 3, 0.5, 1.0 // intro", 44100 * 3, {{0, 44100}, {22050, 44100}, {22050, 44100},
                                                                   {22050, 44100}, {22050, 44100}}, false},
        // An end written in rounded seconds just past the last frame still loops.
        LoopCase{"*looptime,0,1,3.0005", 44100 * 6, {{0, -1}, {44100, -1}, {44100, -1}}, false},
        LoopCase{"*loopsample,0,88200,44100", 0, {{0, -1}}, true},   // end before start
        LoopCase{"*looptime,0,1,99", 0, {{0, -1}}, true},            // end past the stream
        LoopCase{"*looptime,0,-1,2", 0, {{0, -1}}, true},            // start before the stream
        LoopCase{"*looptime,16,0,1", 0, {{0, -1}}, true},            // no slot 16
        LoopCase{"*looptime,0,zero,1", 0, {{0, -1}}, true},          // not a number
        LoopCase{"just a remark", 0, {{0, -1}}, false}));

TEST_F(OggDataTest, LoopFileGivesAnEndlessLoopAndSkipsShortOnes) {
  std::unique_ptr<TOggData> o = Music();
  ASSERT_TRUE(o);
  const std::string sli =
      "# loops\r\nLink { From=88200; To=44100; Smooth=True }\r\nLink { From=10000; To=11000 }\r\n"
      "link{From=0;To=9999999}\r\nLoop { From=0; To=50000 }\r\n";
  ASSERT_TRUE(o->AttachSLILoopFile(TMemoryStream(TBytes(sli.begin(), sli.end()))));
  const TOggLoop l = o->GetLoop(0);
  EXPECT_TRUE(l.Used);
  EXPECT_DOUBLE_EQ(l.StartTime, 1.0);
  EXPECT_DOUBLE_EQ(l.EndTime, 2.0);
  EXPECT_EQ(l.RepeatLimit, -1);
  EXPECT_TRUE(l.Smooth);
  EXPECT_FALSE(o->GetLoop(1).Used);
  EXPECT_NE(o->LoadWarnings().find("after the stream"), std::string::npos);

  const std::vector<int16_t> ref = OggDecReference(Dir, "music");
  std::vector<int16_t> want = Frames(ref, 0, 88200);
  // The first 2 s, then three passes of the 1–2 s loop: 88,200 + 3 × 44,100 = 220,500 frames, the
  // amount rendered below.
  for (int i = 0; i < 3; ++i) Append(want, Frames(ref, 44100, 88200));
  o->Play(false, true);
  EXPECT_TRUE(RenderAll(*o, 88200 * 2 + 44100) == want);
}

TEST_F(OggDataTest, RepeatCountPlaysTwiceThenStops) {
  std::unique_ptr<TOggData> o = Music();
  ASSERT_TRUE(o);
  const std::vector<int16_t> ref = OggDecReference(Dir, "music");
  // Repeat count 1 plays the whole sound twice and then stops.
  o->Play(int32_t(1), true);
  EXPECT_EQ(o->GetPlayState(true), psPLAY);
  std::vector<int16_t> want = ref;
  Append(want, ref);
  EXPECT_TRUE(RenderAll(*o, 1 << 22) == want);
  EXPECT_EQ(o->GetPlayState(true), psSTOP);
  // Passing true as the first argument of Play marks the sound as looping.
  o->Play(true, true);
  EXPECT_EQ(o->GetPlayState(true), psLOOP);
}

TEST_F(OggDataTest, ManyLoopJumpsInOneHalfStayWithinTheTimeMarks) {
  // A 2 ms loop jumps about ten times in each half of the ring.
  std::unique_ptr<TOggData> o = Music("*loopsample,0,1000,1100");
  ASSERT_TRUE(o);
  const std::vector<int16_t> ref = OggDecReference(Dir, "music");
  std::vector<int16_t> want = Frames(ref, 0, 1100);
  while (want.size() < size_t(kHalf) * 8 * 2) Append(want, Frames(ref, 1000, 1100));
  o->Play(false, true);
  std::vector<int16_t> got = RenderAll(*o, kHalf * 8);
  want.resize(got.size());
  EXPECT_TRUE(got == want);
  // 8.5 halves after the clock start used by RenderAll, the reported position must lie inside the
  // 1,000–1,100 frame loop.
  const double t = o->GetOutputTimeAt(100.0 + 8.5 * kHalf / 44100.0);
  EXPECT_GE(t, 1000 / 44100.0 - 1e-9);
  EXPECT_LE(t, 1100 / 44100.0 + 1e-9);
}

// ---- output time ----------------------------------------------------------

TEST_F(OggDataTest, OutputTimeFollowsMarksOfTheHalfBeingHeard) {
  std::unique_ptr<TOggData> o = Music("*loopsample,0,44100,88200,1");
  ASSERT_TRUE(o);
  o->Play(false, true);
  std::vector<int16_t> buf(kHalf * 2);
  const double step = double(kHalf) / 44100.0;
  double clock = 10.0;
  // 88200 = 43 * 2048 + 136: the jump lies in half 43, at frame 136.
  for (int i = 0; i <= 44; ++i, clock += step) o->RenderingToPointer(buf.data(), kHalf * 4, clock, false, true, true);
  const double heardSince = clock - step;  // half 43 is heard since the last call
  // Frame 100 of half 43 comes before the jump at frame 136, so the time is still linear: (43 ×
  // 2048 + 100) / 44100.
  EXPECT_NEAR(o->GetOutputTimeAt(heardSince + 100 / 44100.0), (43 * kHalf + 100) / 44100.0, 1e-9);
  // Frame 500 is 364 frames past the jump back to 1 s, so the time is 1.0 + 364/44100.
  EXPECT_NEAR(o->GetOutputTimeAt(heardSince + 500 / 44100.0), 1.0 + 364 / 44100.0, 1e-9);
  // Jitter a little backwards is not reported.
  EXPECT_NEAR(o->GetOutputTimeAt(heardSince + 490 / 44100.0), 1.0 + 364 / 44100.0, 1e-9);

  // At the end the time stands at the total.
  o->Play(false, true);
  // Restarts and renders up to 200 halves until the sound stops; one more call then stamps a half
  // after the end.
  for (int i = 0; i < 200 && o->GetPlayState(true) != psSTOP; ++i, clock += step)
    o->RenderingToPointer(buf.data(), kHalf * 4, clock, false, true, true);
  o->RenderingToPointer(buf.data(), kHalf * 4, clock, false, true, true);
  EXPECT_DOUBLE_EQ(o->GetOutputTimeAt(clock + step * 0.9), o->TotalTime());
  EXPECT_EQ(o->GetNowPlayStateAt(clock + step * 0.9, true), psSTOP);
}

// ---- volume and pan -------------------------------------------------------

TEST_F(OggDataTest, GlidesReachTheirTargetAfterExactlyTheirFrames) {
  std::unique_ptr<TOggData> o = Music();
  ASSERT_TRUE(o);
  o->Play(false, true);
  std::vector<int16_t> buf(88200 * 2);
  // Target 0.5 over 2 s, which is 88,200 frames. After 88,199 frames the volume is still above the
  // target, and the next frame reaches it exactly.
  o->SetVolume(0.5, 2.0, 0, true);
  o->RenderingToPointer(buf.data(), 88199 * 4, 0, false, true, false);
  EXPECT_GT(o->GetNowVolume(), 0.5);
  o->RenderingToPointer(buf.data(), 4, 0, false, true, false);
  EXPECT_EQ(o->GetNowVolume(), 0.5);

  // A delayed change waits its frames, then glides.
  o->SetPan(-1, 0.5, 0.25, true);
  o->RenderingToPointer(buf.data(), 11024 * 4, 0, false, true, false);
  EXPECT_EQ(o->GetNowPan(), 0.0);
  o->RenderingToPointer(buf.data(), 4, 0, false, true, false);  // the delay ends at this call
  o->RenderingToPointer(buf.data(), 22048 * 4, 0, false, true, false);
  EXPECT_GT(o->GetNowPan(), -1.0);
  o->RenderingToPointer(buf.data(), 4, 0, false, true, false);  // the 22,050th frame of the glide
  EXPECT_EQ(o->GetNowPan(), -1.0);

  o->SetVolume(100, 0, 0, true);
  // Volume is clamped to 64 and pan to -1.
  EXPECT_EQ(o->GetSetVolume(), 64.0);
  o->SetPan(-7, 0, 0, true);
  EXPECT_EQ(o->GetSetPan(), -1.0);
}

TEST_F(OggDataTest, PanMinusOneSilencesTheRightChannel) {
  std::unique_ptr<TOggData> o = Music();
  ASSERT_TRUE(o);
  const std::vector<int16_t> ref = OggDecReference(Dir, "music");
  o->SetPan(-1, 0, 0, true);
  o->Play(false, true);
  const std::vector<int16_t> got = RenderAll(*o, 20000);
  ASSERT_EQ(got.size(), 40000u);
  for (size_t i = 0; i < got.size(); i += 2) {
    // The left channel is the source unchanged, and pan -1 zeroes the right.
    ASSERT_EQ(got[i], ref[i]) << i;
    ASSERT_EQ(got[i + 1], 0) << i;
  }
}

TEST_F(OggDataTest, LoudSamplesSaturateInsteadOfWrapping) {
  std::unique_ptr<TOggData> o = Music();
  ASSERT_TRUE(o);
  // Volume, master and channel volume are all at their top value of 64, driving most samples
  // beyond both output ranges.
  o->SetVolume(64, 0, 0, true);
  o->SetMasterVolume(64);
  o->SetChannelVolume(64);
  o->Play(false, true);
  std::vector<int16_t> s16(4096 * 2);
  std::vector<int32_t> s32(4096 * 2);
  o->RenderingToPointer(s16.data(), 4096 * 4, 0, false, true, false);
  // Seeks back so the 32-bit render covers the same 4,096 frames as the 16-bit one.
  o->TimeSeek(0, true);
  o->RenderingToPointer(s32.data(), 4096 * 8, 0, true, true, false);
  const std::vector<int16_t> ref = OggDecReference(Dir, "music");
  int saturated = 0;
  for (size_t i = 0; i < s16.size(); ++i) {
    const int sign = (ref[i] > 0) - (ref[i] < 0);
    // Signs must match the source in both forms; a wrap would flip them.
    ASSERT_EQ((s16[i] > 0) - (s16[i] < 0), sign) << i;
    ASSERT_EQ((s32[i] > 0) - (s32[i] < 0), sign) << i;
    // Counts 32-bit samples pinned at the int32 limits; more than 1,000 must be.
    saturated += s32[i] == INT32_MAX || s32[i] == INT32_MIN;
    if (std::abs(ref[i]) > 600) {
      // Source samples louder than 600 must reach full 16-bit scale.
      ASSERT_EQ(std::abs(s16[i]), 32767) << i;
    }
  }
  EXPECT_GT(saturated, 1000);
}

TEST_F(OggDataTest, AutoPauseStopsASilencedSoundAndADelayedFadeResumesIt) {
  std::unique_ptr<TOggData> o = Music();
  ASSERT_TRUE(o);
  std::vector<int16_t> buf(kHalf * 2);
  o->SetVolume(0, 0, 0, true);
  o->Play(false, true);
  // Delay 0.05 s is 2,205 frames; the fade then takes 0.1 s.
  o->SetVolume(1, 0.1, 0.05, true);
  // The first half is only 2,048 frames, still inside the delay at volume 0, so nothing is
  // rendered and the sound is stopped.
  EXPECT_EQ(o->RenderingToPointer(buf.data(), kHalf * 4, 0, false, true, true), 0);
  EXPECT_EQ(o->GetPlayState(true), psSTOP);
  o->RenderingToPointer(buf.data(), kHalf * 4, 0, false, true, true);  // 4096 frames: the 2205-frame delay is over
  EXPECT_EQ(o->GetPlayState(true), psPLAY);
}

// ---- filter chain ---------------------------------------------------------

TEST_F(OggDataTest, FilterChainRunsOnThe32BitFormAndTimeScaleSpeedsDecoding) {
  std::unique_ptr<TOggData> o = Music();
  ASSERT_TRUE(o);
  const std::vector<int16_t> ref = OggDecReference(Dir, "music");
  ASSERT_TRUE(o->SetFilterString(u"mono", true));
  o->Play(false, true);
  std::vector<int32_t> s32(2048 * 2);
  std::vector<int16_t> s16(2048 * 2);
  // 2,048 frames of 32-bit stereo are 2,048 × 8 bytes.
  o->RenderingToPointer(s32.data(), 2048 * 8, 0, true, true, false);
  int differ = 0;
  for (size_t i = 0; i < s32.size(); i += 2) {
    ASSERT_EQ(s32[i], s32[i + 1]) << i;
    differ += ref[i] != ref[i + 1];
  }
  EXPECT_GT(differ, 100);  // the source itself is not mono
  o->TimeSeek(0, true);
  // The 16-bit render of the same frames must equal the source exactly, though the mono filter is
  // still set.
  o->RenderingToPointer(s16.data(), 2048 * 4, 0, false, true, false);
  EXPECT_TRUE(s16 == Frames(ref, 0, 2048));

  ASSERT_TRUE(o->SetFilterString(u"timescale,pitch:200", true));
  o->TimeSeek(0, true);
  std::vector<int32_t> second(22050 * 2);
  // 22,050 output frames (0.5 s) at pitch 200 use 1 s of source, so the position ends at 1.0 s.
  o->RenderingToPointer(second.data(), 22050 * 8, 0, true, true, false);
  EXPECT_NEAR(o->TimeTell(true), 1.0, 1e-9);
}

// ---- leading silence ------------------------------------------------------

TEST_F(OggDataTest, WhiteSkipFindsTheSoundAndEndsOnSilence) {
  ASSERT_TRUE(MakeSine(Dir, "late", 44100, 2, 0.5, 1.0));
  TOggData o(kRing);
  ASSERT_TRUE(o.LoadOgg((Dir / "late.ogg").string()));
  // WhiteSkip(100) moves the position to where the sound starts, expected between 0.55 and 0.85 s.
  o.WhiteSkip(100);
  EXPECT_GE(o.TimeTell(true), 0.55);
  EXPECT_LE(o.TimeTell(true), 0.85);

  // A silent looping stream: the skip ends after one pass, where it began.
  ASSERT_TRUE(Shell("sox -n -r 44100 -c 2 -b 16 " + Q(Dir / "quiet.wav") + " trim 0 2"));
  ASSERT_TRUE(Shell("oggenc -Q -o " + Q(Dir / "quiet.ogg") + " " + Q(Dir / "quiet.wav")));
  TOggData q(kRing);
  ASSERT_TRUE(q.LoadOgg((Dir / "quiet.ogg").string()));
  q.Play(true, true);
  q.TimeSeek(0.4, true);
  q.WhiteSkip(100);
  // On a looping silent stream the skip goes round once and stops at the 0.4 s it started from.
  EXPECT_NEAR(q.TimeTell(true), 0.4, 1e-6);
}

// ---- meters ---------------------------------------------------------------

TEST_F(OggDataTest, MetersReadTheHalfBeingHeard) {
  std::unique_ptr<TOggData> o = Music();
  ASSERT_TRUE(o);
  o->SetPan(1, 0, 0, true);  // left silent after volume and pan
  o->Play(false, true);
  // Two renders fill both halves of the ring, so the meters have a half being heard.
  o->Rendering(0, kHalf * 4);
  o->Rendering(0, kHalf * 4);
  EXPECT_GT(o->GetOutputSum(true, 0), 0.05);
  // The meter read with false, 0 is exactly zero with pan 1, while false, 1 and true, 0 read
  // sound.
  EXPECT_EQ(o->GetOutputSum(false, 0), 0.0);
  EXPECT_GT(o->GetOutputSum(false, 1), 0.05);
  std::vector<float> graph(256);
  o->GetOutputGraph(true, graph.data());
  EXPECT_GT(*std::max_element(graph.begin(), graph.end()), 0.0f);
}

// ---- threads --------------------------------------------------------------

TEST_F(OggDataTest, MixerThreadRendersWhileTheMainThreadReloadsAndSteers) {
  std::unique_ptr<TOggData> o = Music("*looptime,0,0.5,1.0");
  ASSERT_TRUE(o);
  ASSERT_TRUE(MakeSine(Dir, "other", 22050, 1, 0.5));
  const std::vector<uint8_t> other = ReadAll(Dir / "other.ogg");
  const std::vector<uint8_t> music = ReadAll(Dir / "music.ogg");
  o->Play(true, true);
  // The mixer thread renders 300 halves of 32-bit stereo (kHalf × 8 bytes) while the main thread
  // changes volume, pan and position and reloads the sound.
  std::thread mixer([&] {
    std::vector<int32_t> buf(kHalf * 2);
    for (int i = 0; i < 300; ++i) {
      o->Lock();  // the mixer holds the source's lock around its own work
      o->RenderingToPointer(buf.data(), kHalf * 8, 0, true, false, true);
      o->Unlock();
      o->GetOutputSum(false);
    }
  });
  for (int i = 0; i < 40; ++i) {
    o->SetVolume(0.2 + (i % 5) * 0.2, 0.05, i % 3 == 0 ? 0.01 : 0, true);
    o->SetPan((i % 3) - 1.0, 0.02, 0, true);
    o->TimeSeek(i * 0.05, true);
    o->GetOutputTime();
    // Reloads happen at i = 5, 15, 25 and 35. i % 20 == 5 chooses the 22,050 Hz mono sound (5 and
    // 25); the others reload the music.
    if (i % 10 == 5) {
      ASSERT_TRUE(o->LoadOgg(std::make_unique<TMemoryStream>(i % 20 == 5 ? other : music)));
      o->Play(true, true);
    }
  }
  mixer.join();
  EXPECT_TRUE(o->Loaded());
}

// ---- damaged streams ------------------------------------------------------

TEST_F(OggDataTest, DamagedStreamsAreRefusedAndTheLoadedSoundStays) {
  std::unique_ptr<TOggData> o = Music();
  ASSERT_TRUE(o);
  const double total = o->TotalTime();
  const std::vector<uint8_t> good = ReadAll(Dir / "music.ogg");
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
  };
  std::vector<uint8_t> flipped = good;
  // Bytes 28 to 59 are XOR-ed with a fixed mask.
  for (size_t i = 28; i < 60; ++i) flipped[i] ^= 0x5A;  // inside the identification header
  std::vector<uint8_t> garbage(4096);
  // A fixed byte pattern with no Ogg structure.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 37 + 11);
  const Case cases[] = {{"empty", {}},
                        {"cut in the headers", std::vector<uint8_t>(good.begin(), good.begin() + 100)},
                        {"damaged header", flipped},
                        {"not Ogg", garbage}};
  for (const Case& c : cases) {
    EXPECT_FALSE(o->LoadOgg(std::make_unique<TMemoryStream>(c.data))) << c.name;
    // Each case must report the same load-failure message.
    EXPECT_NE(o->LastError().find("ファイルの読み込みに失敗"), std::string::npos) << c.name;
    // A failed load leaves the earlier sound loaded with its total time unchanged.
    EXPECT_TRUE(o->Loaded()) << c.name;
    EXPECT_EQ(o->TotalTime(), total) << c.name;
  }
  // Cut in the audio: loads, plays what is there and ends cleanly.
  TOggData cut(kRing);
  // The stream is cut to the first 60 % of its bytes, past the headers.
  ASSERT_TRUE(cut.LoadOgg(std::make_unique<TMemoryStream>(TBytes(good.begin(), good.begin() + good.size() * 6 / 10))));
  cut.Play(false, true);
  const std::vector<int16_t> got = RenderAll(cut, 1 << 22);
  EXPECT_GT(got.size(), 0u);
  // Less than the full 3 s of stereo is heard, and playback still ends in the stop state.
  EXPECT_LT(got.size(), size_t(3 * 44100 * 2));
  EXPECT_EQ(cut.GetPlayState(true), psSTOP);
}

}  // namespace
}  // namespace kel
