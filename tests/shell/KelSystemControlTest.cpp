// TKelSystemControl against recording fakes of the subsystems.
#include "shell/KelSystemControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace kel {
namespace {

using Volumes = std::array<int32_t, kSoundGroupCount>;

// Every fake appends what it was asked to one shared log, so the order of
// calls across subsystems can be checked too.
struct TLog {
  // Call names from all the fakes, kept in the order the calls were made.
  std::vector<std::string> Calls;
};

// Records each mode setup and each background request. ModeChangeWorks decides what
// ChangeDisplayMode returns, and Shown keeps the last background name so that BackgroundName
// reports it back.
class FakeDisplay : public IDisplayTarget {
 public:
  explicit FakeDisplay(TLog& log) : FLog(log) {}
  void ReloadSettings() override { FLog.Calls.push_back("display.reload"); }
  bool ChangeDisplayMode(const TDisplaySetup& setup) override {
    FLog.Calls.push_back("display.mode");
    Modes.push_back(setup);
    return ModeChangeWorks;
  }
  std::u16string BackgroundName() const override { return Shown; }
  void SetBackground(const TBackgroundRequest& request) override {
    FLog.Calls.push_back("display.background");
    Backgrounds.push_back(request);
    Shown = request.Name;
  }
  bool ModeChangeWorks = true;
  std::u16string Shown;
  std::vector<TDisplaySetup> Modes;
  std::vector<TBackgroundRequest> Backgrounds;

 private:
  TLog& FLog;
};

class FakeSound : public ISoundGroupTarget {
 public:
  // All groups start at 256, which the SoundGroups test treats as equal to the volumes the default
  // settings produce.
  explicit FakeSound(TLog& log) : FLog(log) { Current.fill(256); }
  void GetGroupVolumes(Volumes& volumes) const override { volumes = Current; }
  void SetGroupVolumes(const Volumes& volumes) override {
    FLog.Calls.push_back("sound.set");
    Current = volumes;
    // SetCount shows whether the control skipped a set because the volumes were unchanged.
    ++SetCount;
  }
  Volumes Current;
  int SetCount = 0;

 private:
  TLog& FLog;
};

class FakeFont : public IFontTarget {
 public:
  explicit FakeFont(TLog& log) : FLog(log) {}
  void RefreshFontSlots(const TSystemData&) override { FLog.Calls.push_back("font.refresh"); }

 private:
  TLog& FLog;
};

class FakeMessage : public IMessageAlphaTarget {
 public:
  explicit FakeMessage(TLog& log) : FLog(log) {}
  void SetMessageAlpha(int32_t a, int32_t b, int32_t c, int32_t d) override {
    FLog.Calls.push_back("message.alpha");
    Args = {a, b, c, d};
  }
  std::array<int32_t, 4> Args{};

 private:
  TLog& FLog;
};

class FakeCache : public ICacheTarget {
 public:
  explicit FakeCache(TLog& log) : FLog(log) {}
  void SetCacheSizes(int32_t a, int32_t b, int32_t c) override {
    FLog.Calls.push_back("cache.sizes");
    Sizes = {a, b, c};
  }
  void ClearCaches() override { FLog.Calls.push_back("cache.clear"); }
  std::tuple<int32_t, int32_t, int32_t> Sizes{};

 private:
  TLog& FLog;
};

class FakeJpeg : public IJpegTarget {
 public:
  explicit FakeJpeg(TLog& log) : FLog(log) {}
  void SetTwoPassDecode(bool twoPass) override {
    FLog.Calls.push_back("jpeg.twopass");
    TwoPass = twoPass;
  }
  // Stays empty until SetTwoPassDecode is called, so a missing call can be told apart from a false
  // value.
  std::optional<bool> TwoPass;

 private:
  TLog& FLog;
};

class FakeWorkers : public IWorkerPoolTarget {
 public:
  explicit FakeWorkers(TLog& log) : FLog(log) {}
  bool IsRunning() const override { return Running; }
  int32_t WorkerCount() const override { return Count; }
  // Restart also updates Count, so a later refresh sees the new worker count.
  void Restart(int32_t workers) override {
    FLog.Calls.push_back("workers.restart");
    Restarts.push_back(workers);
    Count = workers;
  }
  bool Running = true;
  int32_t Count = 2;
  std::vector<int32_t> Restarts;

 private:
  TLog& FLog;
};

class FakeArchive : public IArchiveTarget {
 public:
  explicit FakeArchive(TLog& log) : FLog(log) {}
  void SetCrcCheck(bool verify) override {
    FLog.Calls.push_back("archive.crc");
    Crc = verify;
  }
  void ClearFileCache() override { FLog.Calls.push_back("archive.clear"); }
  std::optional<bool> Crc;

 private:
  TLog& FLog;
};

class KelSystemControlTest : public ::testing::Test {
 protected:
  // Aggregate order of the targets: display, sound, font, message, cache, jpeg, workers, archive.
  TKelSystemControlTargets All() {
    return {&Display, &Sound, &Font, &Message, &Cache, &Jpeg, &Workers, &Archive};
  }

  // Log is declared before the fakes because each fake keeps a reference to it, and members are
  // initialised in declaration order.
  TLog Log;
  TSystemData Data;
  FakeDisplay Display{Log};
  FakeSound Sound{Log};
  FakeFont Font{Log};
  FakeMessage Message{Log};
  FakeCache Cache{Log};
  FakeJpeg Jpeg{Log};
  FakeWorkers Workers{Log};
  FakeArchive Archive{Log};
};

TEST_F(KelSystemControlTest, RefreshAllOrder) {
  // With 256 in every group the sound step would find nothing different and skip its set, and then
  // "sound.set" would be missing from the expected order.
  Sound.Current.fill(0);  // so that the sound step has something to set
  TKelSystemControl control(Data, All());
  control.RefreshAll();
  // No background call is expected because both the setting and the display's name are empty. No
  // clear calls are expected because RefreshAll only sets values and does not empty the caches.
  EXPECT_EQ(Log.Calls, (std::vector<std::string>{"display.reload", "display.mode", "sound.set", "font.refresh",
                                                 "message.alpha", "cache.sizes", "jpeg.twopass", "archive.crc"}));
}

TEST_F(KelSystemControlTest, NullTargetsAreSkipped) {
  // With every target null, RefreshAll and CacheInit must run without calling anything; the log
  // stays empty up to the partial control's call.
  TKelSystemControl control(Data, TKelSystemControlTargets{});
  control.RefreshAll();
  control.CacheInit();
  TKelSystemControlTargets some;
  some.Message = &Message;
  TKelSystemControl partial(Data, some);
  partial.RefreshAll();
  EXPECT_EQ(Log.Calls, std::vector<std::string>{"message.alpha"});
}

TEST_F(KelSystemControlTest, MessageAlphaThirdAndFourthSwap) {
  // The values are stored as a, b, c, d and must reach the target as a, b, d, c.
  Data.MessageAlpha = {10, 20, 30, 40};  // MessageAlpha, MessageAlpha1, MessageAlpha2, MessageAlpha3
  TKelSystemControl(Data, All()).RefreshMessage();
  EXPECT_EQ(Message.Args, (std::array<int32_t, 4>{10, 20, 40, 30}));
}

TEST_F(KelSystemControlTest, SoundGroups) {
  TKelSystemControl control(Data, All());
  control.RefreshSound();
  EXPECT_EQ(Sound.SetCount, 0);  // defaults equal the manager's volumes

  // Volume 100 goes through unchanged, Mute 1 forces volume 0, Mute 2 leaves 256, and index 31
  // shows that the last group is handled as well.
  Data.Volume[3] = 100;
  Data.Mute[5] = 1;
  Data.Mute[6] = 2;  // only 1 mutes
  Data.Volume[31] = 7;
  control.RefreshSound();
  Volumes expected;
  expected.fill(256);
  expected[3] = 100;
  expected[5] = 0;
  expected[31] = 7;
  EXPECT_EQ(Sound.SetCount, 1);
  EXPECT_EQ(Sound.Current, expected);

  // The volumes the control computes now match what GetGroupVolumes returns, so no set is made.
  control.RefreshSound();
  EXPECT_EQ(Sound.SetCount, 1);  // nothing differs any more
}

// The cases expect the size clamped to 0..268435456, the second value min(size/6, 8388608) and the
// third 8388608 + size/4. For example, 6000 gives 1000 and 8388608 + 1500 = 8390108, while -1 is
// clamped to 0 first.
TEST_F(KelSystemControlTest, CacheSizes) {
  const struct {
    int32_t CacheSize;
    std::tuple<int32_t, int32_t, int32_t> Expected;
  } cases[] = {
      {67108864, {67108864, 8388608, 25165824}},
      {6000, {6000, 1000, 8390108}},
      {0, {0, 0, 8388608}},
      {268435456, {268435456, 8388608, 75497472}},
      {-1, {0, 0, 8388608}},                       // set out of range by a script
      {2147483647, {268435456, 8388608, 75497472}},
  };
  for (const auto& c : cases) {
    Data.CacheSize = c.CacheSize;
    TKelSystemControl(Data, All()).RefreshOption();
    EXPECT_EQ(Cache.Sizes, c.Expected) << c.CacheSize;
  }
}

// The cases expect a target of MultiCoreCount clamped to 1..8 when enabled, or 1 when disabled. A
// restart happens only if the pool runs and its count differs: 20 becomes 8, while 0 and -3 become
// 1.
TEST_F(KelSystemControlTest, WorkerCount) {
  const struct {
    int32_t Enable, Count;
    bool Running;
    int32_t Current;
    std::vector<int32_t> Restarts;
  } cases[] = {
      {1, 4, true, 2, {4}},
      {1, 2, true, 2, {}},  // unchanged: no restart
      {0, 6, true, 2, {1}},
      {0, 6, true, 1, {}},
      {1, 20, true, 2, {8}},
      {1, 0, true, 2, {1}},
      {1, -3, true, 4, {1}},
      {1, 4, false, 2, {}},  // the pool does not run
  };
  for (const auto& c : cases) {
    Data.MultiCoreEnable = c.Enable;
    Data.MultiCoreCount = c.Count;
    Workers.Running = c.Running;
    Workers.Count = c.Current;
    Workers.Restarts.clear();
    TKelSystemControl(Data, All()).RefreshOption();
    EXPECT_EQ(Workers.Restarts, c.Restarts) << c.Enable << " " << c.Count;
  }
}

// Only the exact value 1 turns a switch on; 2 and -1 count as off, just like 0.
TEST_F(KelSystemControlTest, SwitchesFollowExactlyOne) {
  const struct {
    int32_t Value;
    bool Expected;
  } cases[] = {{1, true}, {0, false}, {2, false}, {-1, false}};
  for (const auto& c : cases) {
    Data.JpegTwoPassDecode = c.Value;
    Data.CRCCheck = c.Value;
    TKelSystemControl control(Data, All());
    control.RefreshOption();
    // Both refreshes run, so each switch has been passed on whichever of the two refreshes sets
    // it.
    control.RefreshSystem();
    EXPECT_EQ(Jpeg.TwoPass, c.Expected) << c.Value;
    EXPECT_EQ(Archive.Crc, c.Expected) << c.Value;
  }
}

// The image caches are cleared before the archive's file cache.
TEST_F(KelSystemControlTest, CacheInitEmptiesBoth) {
  TKelSystemControl(Data, All()).CacheInit();
  EXPECT_EQ(Log.Calls, (std::vector<std::string>{"cache.clear", "archive.clear"}));
}

TEST_F(KelSystemControlTest, DisplayModeOnlyWhenItsSettingsChange) {
  TKelSystemControl control(Data, All());
  // There is no earlier setup to compare with, so the first refresh always changes the mode.
  control.RefreshGraphic();  // never set up: always
  ASSERT_EQ(Display.Modes.size(), 1u);
  EXPECT_EQ(Display.Modes[0], TDisplaySetup::From(Data));

  Data.FPSLimit = 10;  // not a display mode setting
  Data.BitBltMode = 3;
  control.RefreshGraphic();
  EXPECT_EQ(Display.Modes.size(), 1u);

  // Pointers to each field that makes up the display mode. Raising any one of them by 1 must cause
  // exactly one mode change, and an immediate second refresh must cause none.
  int32_t TSystemData::*const fields[] = {&TSystemData::FullScreen, &TSystemData::ManualAspectMode,
                                          &TSystemData::AspectWidth, &TSystemData::AspectHeight,
                                          &TSystemData::NoChangeSizeFullScreenMode,
                                          &TSystemData::FullScreenDispMode};
  size_t expected = 1;
  for (auto field : fields) {
    Data.*field += 1;
    control.RefreshGraphic();
    EXPECT_EQ(Display.Modes.size(), ++expected);
    control.RefreshGraphic();
    EXPECT_EQ(Display.Modes.size(), expected);
  }
  // Every refresh lets the display re-read its settings.
  EXPECT_EQ(std::count(Log.Calls.begin(), Log.Calls.end(), "display.reload"), 2 + 2 * 6);
}

// A failed change is not remembered as done, so both refreshes try it. After the first success the
// setup is stored, so the fourth refresh skips it: 3 attempts in total.
TEST_F(KelSystemControlTest, FailedModeChangeIsRetried) {
  Display.ModeChangeWorks = false;
  TKelSystemControl control(Data, All());
  control.RefreshGraphic();
  control.RefreshGraphic();
  EXPECT_EQ(Display.Modes.size(), 2u);
  Display.ModeChangeWorks = true;
  control.RefreshGraphic();
  control.RefreshGraphic();
  EXPECT_EQ(Display.Modes.size(), 3u);
}

TEST_F(KelSystemControlTest, BackgroundFollowsTheName) {
  TKelSystemControl control(Data, All());
  control.RefreshGraphic();
  EXPECT_TRUE(Display.Backgrounds.empty());  // both empty

  Data.BGImageFilename = u"frame.PNG";
  control.RefreshGraphic();
  ASSERT_EQ(Display.Backgrounds.size(), 1u);
  control.RefreshGraphic();
  // The control compares the setting with the display's BackgroundName rather than with its own
  // last request.
  EXPECT_EQ(Display.Backgrounds.size(), 1u);  // the display shows it already

  Data.BGImageFilename = u"";
  control.RefreshGraphic();
  ASSERT_EQ(Display.Backgrounds.size(), 2u);
  EXPECT_EQ(Display.Backgrounds[1].Name, u"");
  // Clearing the setting sends a request with an empty name that is marked as not a picture.
  EXPECT_FALSE(Display.Backgrounds[1].IsPicture);
}

// The expected results show that .png, .bmp and .jpg count as pictures in any letter case and even
// with an empty stem. ".jpeg", ".gif", a name with no dot, and the empty name do not. Only picture
// names get the two prefixed paths.
TEST(BackgroundRequestTest, PictureNames) {
  const struct {
    std::u16string_view Name;
    bool IsPicture;
  } cases[] = {
      {u"frame.png", true}, {u"frame.BMP", true}, {u"sub\\frame.Jpg", true},
      {u"frame.jpeg", false}, {u"frame.gif", false}, {u"png", false}, {u".png", true}, {u"", false},
  };
  for (const auto& c : cases) {
    const TBackgroundRequest r = TKelSystemControl::BackgroundFor(c.Name);
    EXPECT_EQ(r.Name, c.Name);
    EXPECT_EQ(r.IsPicture, c.IsPicture) << std::string(c.Name.begin(), c.Name.end());
    if (c.IsPicture) {
      EXPECT_EQ(r.ArchiveName, u"System\\etc\\" + std::u16string(c.Name));
      EXPECT_EQ(r.DiskName, u"GameData\\System\\" + std::u16string(c.Name));
    } else {
      EXPECT_TRUE(r.ArchiveName.empty() && r.DiskName.empty());
    }
  }
}

}  // namespace
}  // namespace kel
