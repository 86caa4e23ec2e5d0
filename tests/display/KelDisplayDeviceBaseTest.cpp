/*
 * Checks the mode searches of the base device against a device whose mode list and reported count
 * are scripted, along with how a blit setting maps to a mode and how a background bitmap is
 * stored. Each case builds a fresh world and device, so no count or list carries over between
 * cases. The searches only ask the device for its list while FUse is set.
 */
#include "display/KelDisplayDeviceBase.h"

#include <gtest/gtest.h>

#include <optional>

#include "FakeDisplayDevice.h"

namespace kel {
namespace {

using test::FakeDeviceWorld;
using test::FakeDisplayDevice;

// A device whose mode list is exactly what the test says, count included.
class ListDevice final : public FakeDisplayDevice {
 public:
  // FUse is set because, on a device that has not been initialised, the searches answer 800x600
  // without reading the list.
  explicit ListDevice(FakeDeviceWorld& world) : FakeDisplayDevice(world, dbBitBlt) { FUse = true; }
  // Returns the whole scripted list regardless of max and counts each request, so tests can see
  // whether and how the search asked.
  int32_t GetDisplayModeList(int32_t max, std::vector<TDisplaySize>& list) override {
    ++Asked;
    AskedMax = max;
    list = Modes;
    return Reported.value_or(int32_t(Modes.size()));
  }
  std::vector<TDisplaySize> Modes;
  std::optional<int32_t> Reported;  // the count it answers, when not the true one
  int Asked = 0;
  int32_t AskedMax = 0;
};

// Mixes 4:3, 5:4, 16:10 and 16:9 sizes, not in area order: 1366x768 comes before the smaller
// 1280x800.
const std::vector<TDisplaySize> kMonitor = {{640, 480},  {800, 600},  {1024, 768}, {1280, 720}, {1366, 768},
                                            {1280, 800}, {1280, 1024}, {1600, 900}, {1920, 1080}};

TEST(DisplayModeSearchTest, AspectSearch) {
  struct Case {
    const char* Name;
    std::vector<TDisplaySize> Modes;
    int32_t dw, dh, sw, sh;
    TDisplaySize Expected;
  };
  const Case cases[] = {
      // 1280x720 and 1366x768 both read 1.77: the smaller area wins.
      {"wide desktop", kMonitor, 1920, 1080, 800, 600, {1280, 720}},
      {"4:3 desktop, game fits the smallest", kMonitor, 1024, 768, 800, 600, {800, 600}},
      {"4:3 desktop, game one pixel wider", kMonitor, 1024, 768, 801, 600, {1024, 768}},
      {"5:4 desktop", kMonitor, 1280, 1024, 640, 480, {1280, 1024}},
      {"nothing large enough in that aspect", kMonitor, 1280, 800, 1300, 0, {0, 0}},
      {"no modes at all", {}, 1920, 1080, 800, 600, {0, 0}},
      {"desktop without height", kMonitor, 1920, 0, 800, 600, {320, 240}},
      // 602x900 and 600x903: the same area, both 0.66.
      {"equal areas keep the first", {{602, 900}, {600, 903}}, 2, 3, 0, 0, {602, 900}},
      {"equal areas keep the first (reversed)", {{600, 903}, {602, 900}}, 2, 3, 0, 0, {600, 903}},
      {"modes without area are passed over", {{0, 0}, {1280, 0}, {800, 600}}, 4, 3, 0, 0, {800, 600}},
  };
  for (const Case& c : cases) {
    FakeDeviceWorld world;
    ListDevice d(world);
    d.Modes = c.Modes;
    EXPECT_EQ(d.SerchSizeAspect(c.dw, c.dh, c.sw, c.sh), c.Expected) << c.Name;
  }
}

TEST(DisplayModeSearchTest, SmallestSearch) {
  struct Case {
    const char* Name;
    std::vector<TDisplaySize> Modes;
    int32_t dw, dh, sw, sh;
    bool Stretch;
    TDisplaySize Expected;
  };
  // A tall mode with the smaller area, and a squarer one the desktop
  // fills better: the two costs choose differently.
  const std::vector<TDisplaySize> tallOrSquare = {{1000, 2000}, {1500, 1400}};
  const Case cases[] = {
      {"smallest area", kMonitor, 1920, 1080, 800, 600, false, {800, 600}},
      {"smallest area at least the game", kMonitor, 1920, 1080, 1025, 700, false, {1280, 720}},
      {"area picks the tall mode", tallOrSquare, 1920, 1080, 900, 900, false, {1000, 2000}},
      {"desktop fill picks the square mode", tallOrSquare, 1920, 1080, 900, 900, true, {1500, 1400}},
      {"equal area keeps the first", {{1600, 900}, {1200, 1200}}, 1920, 1080, 0, 0, false, {1600, 900}},
      {"equal area keeps the first (reversed)", {{1200, 1200}, {1600, 900}}, 1920, 1080, 0, 0, false, {1200, 1200}},
      {"equal fill keeps the first", {{3840, 1080}, {1920, 2160}}, 1920, 1080, 0, 0, true, {3840, 1080}},
      {"equal fill keeps the first (reversed)", {{1920, 2160}, {3840, 1080}}, 1920, 1080, 0, 0, true, {1920, 2160}},
      {"none large enough", kMonitor, 1920, 1080, 2000, 600, false, {0, 0}},
      {"desktop without height", kMonitor, 1920, 0, 0, 0, true, {320, 240}},
      {"modes without area are passed over", {{0, 600}, {800, 600}}, 1920, 1080, 0, 0, true, {800, 600}},
  };
  for (const Case& c : cases) {
    FakeDeviceWorld world;
    ListDevice d(world);
    d.Modes = c.Modes;
    EXPECT_EQ(d.SerchSizeMin(c.dw, c.dh, c.sw, c.sh, c.Stretch), c.Expected) << c.Name;
  }
}

TEST(DisplayModeSearchTest, NotInitialisedDeviceAnswers800x600WithoutAsking) {
  FakeDeviceWorld world;
  ListDevice d(world);
  d.FUse = false;
  d.Modes = kMonitor;
  EXPECT_EQ(d.SerchSizeAspect(1920, 1080, 800, 600), (TDisplaySize{800, 600}));
  EXPECT_EQ(d.SerchSizeMin(1920, 0, 800, 600, true), (TDisplaySize{800, 600}));
  EXPECT_EQ(d.Asked, 0);
}

TEST(DisplayModeSearchTest, ListIsAskedForAtMost1024AndItsCountIsNotTrusted) {
  FakeDeviceWorld world;
  ListDevice d(world);
  d.Modes = {{800, 600}, {640, 480}};
  // Only the two filled entries are read, so 640x480 is still found; the request asks for at most
  // 1024.
  d.Reported = 100000;  // more than it filled
  EXPECT_EQ(d.SerchSizeMin(1920, 1080, 0, 0, false), (TDisplaySize{640, 480}));
  EXPECT_EQ(d.AskedMax, 1024);
  // A count of 1 leaves only 800x600 to choose from, and a negative count leaves nothing.
  d.Reported = 1;  // fewer than it filled: only the first counts
  EXPECT_EQ(d.SerchSizeMin(1920, 1080, 0, 0, false), (TDisplaySize{800, 600}));
  d.Reported = -5;
  EXPECT_EQ(d.SerchSizeMin(1920, 1080, 0, 0, false), (TDisplaySize{0, 0}));
  // Past 1024 entries nothing is looked at.
  d.Modes.assign(1024, TDisplaySize{1920, 1080});
  d.Modes.push_back({640, 480});
  d.Reported.reset();
  // The 640x480 at index 1024 is never looked at, so the best of the first 1024 entries,
  // 1920x1080, is the answer.
  EXPECT_EQ(d.SerchSizeMin(1920, 1080, 0, 0, false), (TDisplaySize{1920, 1080}));
}

TEST(DisplayBltModeTest, SettingOutsideTheModesMeansLinear) {
  // Settings 0 to 4 map to the five modes in turn; any other value, negative ones included, gives
  // linear filtering.
  const std::pair<int32_t, TDisplayBltMode> cases[] = {
      {0, dbD3D9Linear}, {1, dbD3D9SharpLinear}, {2, dbD3D9Cubic}, {3, dbD3D9Lanczos},
      {4, dbBitBlt},     {5, dbD3D9Linear},      {7, dbD3D9Linear}, {-1, dbD3D9Linear}};
  for (const auto& [setting, mode] : cases) EXPECT_EQ(DisplayBltModeOf(setting), mode) << setting;
}

TEST(DisplayDeviceBaseTest, BackgroundIsAnOwnCopy) {
  FakeDeviceWorld world;
  FakeDisplayDevice d(world, dbBitBlt);
  TALSGBitmap b;
  ASSERT_TRUE(b.SetSize(3, 2));
  b.SetPixel(2, 1, 0xFF123456u);
  d.SetBGBitmap(&b, u"bg.png");
  // Changing the source after the call leaves the stored copy as it was; a null bitmap clears both
  // the copy and the file name.
  b.SetPixel(2, 1, 0);
  ASSERT_NE(d.FBGBitmap, nullptr);
  EXPECT_EQ(d.FBGBitmap->Width(), 3);
  EXPECT_EQ(d.FBGBitmap->Pixel(2, 1), 0xFF123456u);
  EXPECT_EQ(d.FBGFilename, u"bg.png");
  d.SetBGBitmap(nullptr, u"");
  EXPECT_EQ(d.FBGBitmap, nullptr);
  EXPECT_EQ(d.FBGFilename, u"");
}

}  // namespace
}  // namespace kel
