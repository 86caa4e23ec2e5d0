// The sound manager (TSound, TDSound, TSSound) on a device with no output,
// its clock advanced by mixing: the effect replay lock, platform volumes,
// the save blocks byte by byte, saving and resuming playing and paused
// streams, settings that survive a save, damaged blocks refused with
// nothing changed, and other parts' sound added to the streamed mix.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "SoundToolFiles.h"
#include "archive/StringRecord.h"
#include "archive/TextUtil.h"
#include "sound/Sound.h"

namespace kel {
namespace {

using namespace soundtest;

// Byte length of each stream buffer; at 4 bytes per stereo frame it holds two halves, and the
// tests below expect the first half the device plays to be silent.
constexpr int32_t kStreamLength = 16384;  // 2,048 frames per half

// Stereo 16-bit PCM with every sample equal to v, written low byte first.
std::shared_ptr<const TBytes> ConstantPcm(int16_t v, int32_t frames) {
  auto b = std::make_shared<TBytes>();
  for (int32_t i = 0; i < frames * 2; ++i) {
    b->push_back(uint8_t(uint16_t(v)));
    b->push_back(uint8_t(uint16_t(v) >> 8));
  }
  return b;
}

// The device is mixed in calls of at most 1,000 frames, so a request of 4,400 becomes four of
// 1,000 and one of 400, and the device clock advances by each call.
std::vector<int16_t> MixFrames(TDDSD& d, int32_t frames) {
  std::vector<int16_t> out(size_t(frames) * 2);
  for (int32_t done = 0; done < frames;) {
    const int32_t n = std::min(frames - done, 1000);
    d.Mix(out.data() + size_t(done) * 2, n);
    done += n;
  }
  return out;
}

// Little-endian signed 32-bit value at byte offset at.
int32_t I32At(const TBytes& b, size_t at) {
  return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24);
}

// The same four bytes taken as a float, through memcpy.
float F32At(const TBytes& b, size_t at) {
  const uint32_t u = uint32_t(I32At(b, at));
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// The whole manager as it saves itself, effect block then stream block.
TBytes Saved(TSound& s) {
  TMemoryStream ss;
  TBinaryWriter w(ss);
  s.SaveToStream(w);
  return ss.Data();
}

// ---- effects without files ----------------------------------------------------

TEST(DSoundTest, ASecondPlayWithinPlayLockTimeIsIgnored) {
  TDDSD dev;
  ASSERT_TRUE(dev.Initialize(nullptr));
  TWaveDataManager cache;
  TDSound ds(dev, nullptr, cache);
  ds.SetPlayLockTime(100);  // 4,410 frames
  ASSERT_TRUE(ds.LoadPcm(0, u"$$$beep", ConstantPcm(1000, 100000), 2));
  ASSERT_TRUE(ds.LoadPcm(1, u"$$$boop", ConstantPcm(1000, 100000), 2));

  ds.Play(0, false, 0);
  EXPECT_EQ(ds.GetPlayState(0), psPLAY);
  ds.Stop(0);
  ds.Play(0, false, 0);  // at once: ignored
  EXPECT_EQ(ds.GetPlayState(0), psSTOP);
  ds.Play(1, false, 0);  // another channel has its own lock
  EXPECT_EQ(ds.GetPlayState(1), psPLAY);

  MixFrames(dev, 4400);
  ds.Play(0, false, 0);  // 99.8 ms after the start: still ignored
  EXPECT_EQ(ds.GetPlayState(0), psSTOP);
  // Together the two mixes make 4,420 frames, past the 4,410-frame lock, so this Play is accepted
  // and loops.
  MixFrames(dev, 20);
  ds.Play(0, true, 0);
  EXPECT_EQ(ds.GetPlayState(0), psLOOP);
  // Restarting while playing is locked too: the position goes on.
  MixFrames(dev, 100);
  ds.Play(0, false, 0);
  EXPECT_EQ(ds.GetPlayState(0), psLOOP);
}

TEST(DSoundTest, PlatformVolumeFollowsVolumeAndTemplate) {
  TDDSD dev;
  TWaveDataManager cache;
  TDSound ds(dev, nullptr, cache);
  ASSERT_TRUE(ds.LoadPcm(0, u"$$$beep", ConstantPcm(10000, 1000), 2));
  // A freshly loaded channel sits at 0, full level.
  EXPECT_EQ(ds.GetPlatformVolume(0), 0);
  ds.SetVolume(0, 128);
  EXPECT_EQ(ds.GetPlatformVolume(0), -424);
  ds.SetVolume(0, 256);
  ds.SetMasterTemplate(2, 128);
  // Halving through the channel's master template gives the same -424 as halving the channel
  // volume.
  EXPECT_EQ(ds.GetPlatformVolume(0), -424);
  ds.SetMasterTemplate(3, 0);  // another template: no effect on channel 0
  EXPECT_EQ(ds.GetPlatformVolume(0), -424);
  // Moving channel 0 under template 3, whose level is 0, silences it at -10,000.
  ds.SetType(0, 3);
  EXPECT_EQ(ds.GetPlatformVolume(0), -10000);
  ds.SetType(0, 2);
  ds.SetVolume(0, 999);
  // Effect volumes above 256 are held at 256.
  EXPECT_EQ(ds.GetVolume(0), 256);

  // The device plays at that level: -4.24 dB of 10,000.
  ds.Play(0, true, 0);
  const std::vector<int16_t> out = MixFrames(dev, 4);
  // 10,000 × 10^(−4.24 / 20) ≈ 6,138.
  EXPECT_NEAR(out[0], 6138, 1);
  EXPECT_NEAR(out[1], 6138, 1);
}

TEST(DSoundTest, SeekTimeStartsAtTheNearestFrame) {
  TDDSD dev;
  TWaveDataManager cache;
  TDSound ds(dev, nullptr, cache);
  auto pcm = std::make_shared<TBytes>();
  // Both samples of frame f equal f, so a mixed sample reads back the frame it came from.
  for (int32_t f = 0; f < 1000; ++f)
    for (int c = 0; c < 2; ++c) {
      pcm->push_back(uint8_t(f));
      pcm->push_back(uint8_t(f >> 8));
    }
  ASSERT_TRUE(ds.LoadPcm(0, u"$$$ramp", pcm, 0));
  ds.Play(0, false, 10);  // 10 ms = 441 frames
  EXPECT_EQ(MixFrames(dev, 1)[0], 441);
}

// ---- the manager with files ---------------------------------------------------

class SoundManagerTest : public ::testing::Test {
 protected:
  // The test is skipped when the tools are missing; it makes a 15 s stereo sine as bgm and a
  // half-second square wave as se.wav.
  void SetUp() override {
    const std::string missing = MissingTool({"sox", "oggenc", "oggdec"});
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (scripts/install-deps installs it)";
    ASSERT_FALSE(Dir.Path().empty());
    ASSERT_TRUE(MakeSine(Dir, "bgm", 44100, 2, 15.0));
    ASSERT_TRUE(Shell("sox -n -r 44100 -c 2 -b 16 " + Q(Dir / "se.wav") + " synth 0.5 square 300 gain -6"));
  }

  // Names resolve inside the temporary directory; anything that is not a regular file yields
  // nullopt, which is how missing names fail to load.
  TSoundFileReader Reader() {
    return [this](std::u16string_view name) -> std::optional<TBytes> {
      const auto p = Dir / Utf16ToUtf8(name);
      if (!std::filesystem::is_regular_file(p)) return std::nullopt;
      return ReadAll(p);
    };
  }

  // The block layout test below reads back 8 effect records and 2 stream records from a manager
  // built here.
  std::unique_ptr<TSound> Manager(TDDSD& dev) {
    dev.Initialize(nullptr);
    return std::make_unique<TSound>(dev, Reader(), kStreamLength, 2);
  }

  // Decoded only on first use and kept in FRef, so tests that never compare samples never run
  // oggdec.
  const std::vector<int16_t>& Ref() {
    if (FRef.empty()) FRef = OggDecReference(Dir, "bgm");
    return FRef;
  }

  // Stream channel 0 of a fresh manager holds bgm.ogg, playing at 12.5 s
  // as heard: from 12.0 s, the stretch after the first (silent) half.
  void PlayTo12Point5(TDDSD& dev, TSound& s) {
    ASSERT_TRUE(s.SS->Load(0, u"bgm.ogg", 0, false, 0));
    s.SS->Seek(0, 12000);
    s.SS->Play(0, false);
    // The first 2,048 frames are the silent half; the remaining 22,050 frames are 0.5 s of source,
    // which takes the heard position from 12.0 to 12.5 s.
    MixFrames(dev, 2048 + 22050);
  }

  TTempDir Dir;
  std::vector<int16_t> FRef;
};

TEST_F(SoundManagerTest, BlocksHaveTheirLayout) {
  TDDSD dev;
  std::unique_ptr<TSound> s = Manager(dev);
  ASSERT_TRUE(s->DS->Load(1, u"se.wav", 3, false, 7));
  s->DS->SetVolume(1, 200);
  s->DS->Play(1, true, 0);
  ASSERT_TRUE(s->SS->Load(1, u"bgm.ogg", 4, false, 0));
  s->SS->SetFilter(1, u"echo,delay:120");
  s->SS->SetPlayMode(1, true, false);
  s->SS->SetPan(1, -128, 300, 0);
  s->SS->Seek(1, 12500);
  s->SS->SetVolume(1, 128, 500, 1000);  // waits 1 s, then glides 0.5 s
  // The paused channel is saved with psSTOP at offset 16.
  s->SS->Pause(1);

  const TBytes b = Saved(*s);
  TBinaryReader r(b);
  // Effect block.
  ASSERT_EQ(std::string(b.begin(), b.begin() + 8), std::string("dsnd\0\0\0\0", 8));
  ASSERT_EQ(I32At(b, 8), 8);
  size_t at = 12;
  for (int32_t ch = 0; ch < 8; ++ch) {
    SCOPED_TRACE(ch);
    EXPECT_EQ(I32At(b, at + 0), 10);
    if (ch == 1) {
      EXPECT_EQ(I32At(b, at + 4), 200);
      EXPECT_EQ(b[at + 8], psLOOP);
      // Offsets 9 and 13 hold the type 3 and the last Load argument 7.
      EXPECT_EQ(I32At(b, at + 9), 3);
      EXPECT_EQ(I32At(b, at + 13), 7);
    } else {
      EXPECT_EQ(b[at + 8], psNONE);
    }
    EXPECT_EQ(b[at + 17], 0);
    // The data pointer and the reserved bytes: zeros, never an address.
    for (size_t i = 18; i < 86; ++i) ASSERT_EQ(b[at + i], 0) << i;
    // The name that follows each 86-byte fixed part varies in length, so the next record starts
    // wherever the reader stops.
    ASSERT_TRUE(r.Seek(at + 86));
    EXPECT_EQ(LoadString(r), ch == 1 ? u"se.wav" : u"");
    at = r.Position();
  }
  // Stream block.
  ASSERT_EQ(std::string(b.begin() + at, b.begin() + at + 8), std::string("ssnd\0\0\0\0", 8));
  ASSERT_EQ(I32At(b, at + 8), 2);
  at += 12;
  for (int32_t ch = 0; ch < 2; ++ch) {
    SCOPED_TRACE(ch);
    EXPECT_EQ(I32At(b, at + 0), 10);
    if (ch == 1) {
      EXPECT_EQ(I32At(b, at + 4), 128);
      EXPECT_EQ(I32At(b, at + 8), 500);
      EXPECT_EQ(b[at + 16], psSTOP);
      EXPECT_EQ(I32At(b, at + 17), 4);
      // The seek position is stored in seconds as a float: 12,500 ms gives 12.5.
      EXPECT_EQ(F32At(b, at + 21), 12.5f);
      EXPECT_EQ(I32At(b, at + 29), -128);
      EXPECT_EQ(I32At(b, at + 33), 300);
      // These two bytes hold SetPlayMode's flags, true and false here; an untouched channel has
      // both set.
      EXPECT_EQ(b[at + 37], 1);
      EXPECT_EQ(b[at + 38], 0);
      // The delayed glide is stored as target 128 / 256 = 0.5, time 500 ms = 0.5 s, and a wait of
      // 1,000 ms = 44,100 frames.
      EXPECT_EQ(F32At(b, at + 43), 0.5f);   // DelayVol.v
      EXPECT_EQ(F32At(b, at + 47), 0.5f);   // DelayVol.t
      EXPECT_EQ(I32At(b, at + 51), 44100);  // DelayVol.DelayHz
      EXPECT_EQ(I32At(b, at + 63), 0);      // DelayPan.DelayHz
    } else {
      EXPECT_EQ(b[at + 16], psNONE);
      EXPECT_EQ(b[at + 37], 1);
      EXPECT_EQ(b[at + 38], 1);
    }
    for (size_t i = 67; i < 131; ++i) ASSERT_EQ(b[at + i], 0) << i;
    ASSERT_TRUE(r.Seek(at + 131));
    EXPECT_EQ(LoadString(r), ch == 1 ? u"bgm.ogg" : u"");
    EXPECT_EQ(LoadString(r), ch == 1 ? u"echo,delay:120" : u"");
    at = r.Position();
  }
  // Nothing may follow the last filter string.
  EXPECT_EQ(at, b.size());
}

TEST_F(SoundManagerTest, PlayingStreamResumesWhereItWasHeard) {
  TDDSD dev;
  std::unique_ptr<TSound> s = Manager(dev);
  PlayTo12Point5(dev, *s);
  EXPECT_EQ(s->SS->GetOutputTime(0), 12500);
  const TBytes b = Saved(*s);

  TDDSD dev2;
  std::unique_ptr<TSound> s2 = Manager(dev2);
  TBinaryReader r(b);
  ASSERT_TRUE(s2->LoadFromStream(r));
  EXPECT_EQ(s2->SS->GetFilename(0), u"bgm.ogg");
  EXPECT_EQ(s2->SS->GetPlayState(0), psPLAY);
  EXPECT_EQ(s2->SS->TimeTell(0), 12500);
  // Heard after the new device's first half: the frames from 12.5 s on.
  const std::vector<int16_t> out = MixFrames(dev2, 2048 * 3);
  const std::vector<int16_t>& ref = Ref();
  ASSERT_GE(ref.size(), size_t(551250 + 4096) * 2);
  // 551,250 = 12.5 × 44,100; out starts at 4,096 because the new device's first 2,048 frames are
  // its silent half.
  for (size_t i = 0; i < 4096 * 2; ++i) ASSERT_EQ(out[2048 * 2 + i], ref[size_t(551250) * 2 + i]) << i;
}

TEST_F(SoundManagerTest, PausedStreamKeepsItsPositionAndState) {
  TDDSD dev;
  std::unique_ptr<TSound> s = Manager(dev);
  ASSERT_TRUE(s->SS->Load(0, u"bgm.ogg", 0, false, 0));
  s->SS->Seek(0, 12500);
  s->SS->Pause(0);
  // Mixing while paused must not move the position that is saved next.
  MixFrames(dev, 5000);
  const TBytes b = Saved(*s);

  TDDSD dev2;
  std::unique_ptr<TSound> s2 = Manager(dev2);
  TBinaryReader r(b);
  ASSERT_TRUE(s2->LoadFromStream(r));
  EXPECT_EQ(s2->SS->GetPlayState(0), psSTOP);
  EXPECT_EQ(s2->SS->TimeTell(0), 12500);
  MixFrames(dev2, 5000);
  // Once loaded, the channel stays paused and does not advance either.
  EXPECT_EQ(s2->SS->TimeTell(0), 12500);
  // Going on plays from there.
  s2->SS->Play(0, false);
  const std::vector<int16_t> out = MixFrames(dev2, 2048 * 3);
  const std::vector<int16_t>& ref = Ref();
  // The first half rendered after Play is the one refilled at frame 6,144,
  // heard from frame 8,192 (3,192 frames into this mix).
  const size_t start = size_t(8192 - 5000) * 2;
  for (size_t i = 0; i < 2048 * 2; ++i) ASSERT_EQ(out[start + i], ref[size_t(551250) * 2 + i]) << i;
}

// Everything a save names comes back: files, volumes, templates, pan,
// filters, loop and pause settings, the looping effect.
TEST_F(SoundManagerTest, SettingsSurviveASave) {
  TDDSD dev;
  std::unique_ptr<TSound> s = Manager(dev);
  ASSERT_TRUE(s->DS->Load(2, u"se.wav", 5, false, 3));
  s->DS->SetVolume(2, 77);
  s->DS->Play(2, true, 0);
  ASSERT_TRUE(s->SS->Load(1, u"bgm.ogg", 6, false, 0));
  s->SS->SetPlayMode(1, false, false);
  s->SS->SetVolume(1, 300, 0, 0);
  s->SS->SetPan(1, 64, 0, 0);
  s->SS->SetFilter(1, u"volume,vol:90");
  s->SS->Play(1, true);
  MixFrames(dev, 3000);
  const TBytes b = Saved(*s);

  TDDSD dev2;
  std::unique_ptr<TSound> s2 = Manager(dev2);
  TBinaryReader r(b);
  ASSERT_TRUE(s2->LoadFromStream(r));
  EXPECT_EQ(s2->DS->GetFilename(2), u"se.wav");
  EXPECT_EQ(s2->DS->GetVolume(2), 77);
  EXPECT_EQ(s2->DS->GetType(2), 5);
  EXPECT_EQ(s2->DS->GetPlayState(2), psLOOP);
  EXPECT_EQ(s2->SS->GetFilename(1), u"bgm.ogg");
  EXPECT_EQ(s2->SS->GetType(1), 6);
  EXPECT_EQ(s2->SS->GetVolume(1), 300);
  EXPECT_EQ(s2->SS->GetPan(1), 64);
  EXPECT_EQ(s2->SS->GetFilter(1), u"volume,vol:90");
  EXPECT_EQ(s2->SS->GetPlayState(1), psLOOP);
  ASSERT_TRUE(s2->SS->Channel(1));
  EXPECT_FALSE(s2->SS->Channel(1)->GetLoopEnable());
  EXPECT_FALSE(s2->SS->Channel(1)->GetAutoPause());
  // Stream volumes may exceed 256, unlike effect volumes, and 300 is restored as a level of 300 /
  // 256.
  EXPECT_DOUBLE_EQ(s2->SS->Channel(1)->GetNowVolume(), 300 / 256.0);
  // And the same bytes again.
  EXPECT_EQ(Saved(*s2).size(), b.size());
}

// A damaged save is refused and leaves a playing manager as it was.
TEST_F(SoundManagerTest, DamagedBlocksAreRefusedWithNothingChanged) {
  TDDSD dev;
  std::unique_ptr<TSound> src = Manager(dev);
  ASSERT_TRUE(src->DS->Load(0, u"se.wav", 2, false, 0));
  ASSERT_TRUE(src->SS->Load(1, u"bgm.ogg", 0, false, 0));
  src->SS->SetFilter(1, u"echo");
  src->SS->Play(1, true);
  const TBytes valid = Saved(*src);

  TDDSD dev2;
  std::unique_ptr<TSound> s = Manager(dev2);
  ASSERT_TRUE(s->DS->Load(3, u"se.wav", 2, false, 0));
  s->DS->SetVolume(3, 99);
  s->DS->Play(3, true, 0);
  ASSERT_TRUE(s->SS->Load(0, u"bgm.ogg", 0, false, 0));
  s->SS->SetVolume(0, 200, 0, 0);
  s->SS->Play(0, false);
  MixFrames(dev2, 4096);
  const int32_t heard = s->SS->TimeTell(0);
  auto unchanged = [&] {
    EXPECT_EQ(s->DS->GetFilename(3), u"se.wav");
    EXPECT_EQ(s->DS->GetVolume(3), 99);
    EXPECT_EQ(s->DS->GetPlayState(3), psLOOP);
    EXPECT_EQ(s->DS->GetFilename(0), u"");
    EXPECT_EQ(s->SS->GetFilename(0), u"bgm.ogg");
    EXPECT_EQ(s->SS->GetFilename(1), u"");
    EXPECT_EQ(s->SS->GetVolume(0), 200);
    EXPECT_EQ(s->SS->GetPlayState(0), psPLAY);
    EXPECT_EQ(s->SS->TimeTell(0), heard);
  };

  // Every truncation, from empty to one byte short, must be refused.
  for (size_t cut = 0; cut < valid.size(); ++cut) {
    TBinaryReader r(std::span<const uint8_t>(valid.data(), cut));
    ASSERT_FALSE(s->LoadFromStream(r)) << cut;
  }
  unchanged();

  // Names are int16 lengths and UTF-16 units: one of 6 units, 7 empty.
  const size_t streamBlock = 12 + 8 * (86 + 2) + 6 * 2;
  // 728 + 12 + 131 + 4 = 875, the two empty strings of stream 0 taking 2 bytes each.
  const size_t secondStream = streamBlock + 12 + 131 + 2 * 2;
  // This checks that the offset arithmetic lands on the stream tag.
  ASSERT_EQ(valid[streamBlock], 's');
  struct Damage {
    const char* Name;
    size_t At;
    std::vector<uint8_t> Bytes;
  };
  const Damage damages[] = {
      {"effect tag", 0, {'D'}},
      {"effect tag padding", 5, {1}},
      {"stream tag", streamBlock + 1, {'S'}},
      {"huge effect count", 8, {0xFF, 0xFF, 0xFF, 0x7F}},
      {"negative effect count", 8, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"effect count one too many", 8, {9, 0, 0, 0}},
      {"huge stream count", streamBlock + 8, {0xFF, 0xFF, 0xFF, 0x7F}},
      {"stream count past the limit", streamBlock + 8, {0x01, 0x10, 0, 0}},
      {"NaN seek position", secondStream + 21, {0, 0, 0xC0, 0x7F}},
      {"infinite glide time", secondStream + 47, {0, 0, 0x80, 0x7F}},
  };
  // Each damage is applied to a fresh copy; offsets 21 and 47 of the second stream are the
  // seek-position and glide-time floats from the layout test.
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.Name);
    TBytes bad = valid;
    std::copy(d.Bytes.begin(), d.Bytes.end(), bad.begin() + std::ptrdiff_t(d.At));
    TBinaryReader r(bad);
    EXPECT_FALSE(s->LoadFromStream(r));
    unchanged();
  }

  // The undamaged save loads.
  TBinaryReader r(valid);
  // The valid save replaces everything: effect 3 and stream 0, absent from it, become empty.
  ASSERT_TRUE(s->LoadFromStream(r));
  EXPECT_EQ(s->SS->GetFilename(1), u"bgm.ogg");
  EXPECT_EQ(s->SS->GetFilename(0), u"");
  EXPECT_EQ(s->DS->GetFilename(3), u"");
}

// Other parts' sound (movies) joins the streamed mix before the limiter;
// once deleted it is gone.  Disabled output feeds silence.
TEST_F(SoundManagerTest, CallbacksJoinTheMixAndEnableSilences) {
  TDDSD dev;
  std::unique_ptr<TSound> s = Manager(dev);
  // The returned id is nonzero and is what Delete takes.
  const uint64_t id = s->SSCallBack.Add([](int32_t* mix, int32_t frames) {
    for (int32_t i = 0; i < frames * 2; ++i) mix[i] += 1000;
  });
  EXPECT_NE(id, 0u);
  std::vector<int16_t> out(512 * 2);
  // 512 frames rendered straight from the stream player hold only the callback's 1,000 on silence.
  EXPECT_EQ(s->SS->RenderingToPointer(out.data(), 512 * 4), 512 * 4);
  EXPECT_EQ(out[0], 1000);
  EXPECT_EQ(out[1023], 1000);

  // Through the device: the first half is silent, then the callback's sound.
  std::vector<int16_t> heard = MixFrames(dev, 2048 + 16);
  EXPECT_EQ(heard[0], 0);
  EXPECT_EQ(heard[2048 * 2], 1000);
  s->Enable(false);
  heard = MixFrames(dev, 4096);
  // Disabled, the device's output ends in silence.
  EXPECT_EQ(heard[4096 * 2 - 1], 0);
  s->Enable(true);

  s->SSCallBack.Delete(id);
  EXPECT_EQ(s->SSCallBack.Count(), 0u);
  EXPECT_EQ(s->SS->RenderingToPointer(out.data(), 512 * 4), 512 * 4);
  // After Delete the same render is silent again.
  EXPECT_EQ(out[0], 0);
}

TEST_F(SoundManagerTest, UnreadableFilesLeaveTheChannelEmpty) {
  TDDSD dev;
  std::unique_ptr<TSound> s = Manager(dev);
  ASSERT_TRUE(s->SS->Load(0, u"bgm.ogg", 0, false, 0)) << s->SS->LastError();
  // A failed Load also drops the file that was already loaded on the channel.
  EXPECT_FALSE(s->SS->Load(0, u"missing.ogg", 0, false, 0));
  EXPECT_EQ(s->SS->GetPlayState(0), psNONE);
  EXPECT_EQ(s->SS->GetFilename(0), u"");
  EXPECT_NE(s->SS->LastError().find("missing.ogg"), std::string::npos);
  // A readable file that is not Ogg Vorbis is refused the same way.
  EXPECT_FALSE(s->SS->Load(0, u"se.wav", 0, false, 0));  // not Ogg Vorbis
  EXPECT_EQ(s->SS->GetPlayState(0), psNONE);

  ASSERT_TRUE(s->DS->Load(0, u"se.wav", 2, false, 0));
  // Effect channels empty themselves on failure too and report an error.
  EXPECT_FALSE(s->DS->Load(0, u"missing.wav", 2, false, 0));
  EXPECT_EQ(s->DS->GetPlayState(0), psNONE);
  EXPECT_FALSE(s->DS->LastError().empty());
}

}  // namespace
}  // namespace kel
