#include "shell/DisplayControl.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "display/DirectXPack.h"
#include "graphics/ARGB8888.h"
#include "platform/Clock.h"
#include "platform/HeadlessMessageBox.h"
#include "platform/HeadlessWindow.h"
#include "shell/SystemData.h"

namespace kel {
namespace {

TBytes PngOf(uint32_t colour) {
  TARGB8888 p;
  EXPECT_TRUE(p.SetSize(8, 8, colour));
  TMemoryStream ss;
  std::string error;
  EXPECT_TRUE(p.SavePngToStream(ss, 6, true, error)) << error;
  return ss.Release();
}

// The background picture reaches the software display and shows around the
// game picture: the disk file before the archived one, nothing (reported)
// when neither exists or the file is no picture.
class DisplayControlTest : public ::testing::Test {
 protected:
  DisplayControlTest() {
    Settings.GameTitle = u"Game";
    Settings.ScreenWidth = 80;
    Settings.ScreenHeight = 60;
    Settings.AspectStretchBlt = 1;
    Window.Show();
    Pack = std::make_unique<TDirectXPack>(TPlatform{&Clock, &Window, &Boxes, nullptr}, Settings,
                                          [](std::string_view) { return std::u16string(); });
    EXPECT_TRUE(Pack->Initialize());
    Pack->SetDisplayMode(false);
    Control = std::make_unique<TDisplayControl>(
        *Pack, Settings,
        [this](const std::u16string& name, bool disk) -> std::optional<TBytes> {
          Asked.push_back((disk ? u"disk:" : u"pack:") + name);
          const auto& files = disk ? Disk : Archive;
          const auto it = files.find(name);
          return it == files.end() ? std::nullopt : std::optional<TBytes>(it->second);
        },
        [this](const std::u16string& text) { Reports.push_back(text); });
  }

  // The pixel the window shows at (x, y) after a full flip in a client of
  // 100 x 60 (the picture stretched into 80 x 60 with 10 columns each side).
  uint32_t Shown(int x, int y) {
    Window.SetClientSize(100, 60);
    Pack->ClientResized();
    Pack->Flip(true);
    return Window.Presented()[size_t(y) * size_t(Window.PresentedWidth()) + size_t(x)];
  }

  TSystemData Settings;
  ManualClock Clock;
  HeadlessWindow Window;
  HeadlessMessageBox Boxes;
  std::unique_ptr<TDirectXPack> Pack;
  std::unique_ptr<TDisplayControl> Control;
  std::map<std::u16string, TBytes> Disk, Archive;
  std::vector<std::u16string> Asked, Reports;
};

TEST_F(DisplayControlTest, DiskPictureBeforeArchivedOne) {
  Disk[u"GameData\\System\\bg.png"] = PngOf(0xFFFF0000);
  Archive[u"System\\etc\\bg.png"] = PngOf(0xFF0000FF);
  Control->SetBackground(TKelSystemControl::BackgroundFor(u"bg.png"));
  EXPECT_EQ(Control->BackgroundName(), u"bg.png");
  EXPECT_EQ(Shown(3, 30), 0xFFFF0000u);
  EXPECT_EQ(Shown(50, 30), 0xFF000000u);  // the (black) game picture
  EXPECT_TRUE(Reports.empty());

  // Without the disk file, the archived one.
  Disk.clear();
  Control->SetBackground(TKelSystemControl::BackgroundFor(u"bg.png"));
  EXPECT_EQ(Shown(96, 10), 0xFF0000FFu);
}

TEST_F(DisplayControlTest, MissingOrDamagedPicturesShowBlackAndAreReported) {
  struct TCase {
    const char16_t* Name;
    bool Stored, Damaged, Reported;
  };
  for (const TCase c : {TCase{u"gone.png", false, false, true}, TCase{u"bad.jpg", true, true, true},
                        TCase{u"plain.txt", true, false, false}}) {
    Archive.clear();
    Reports.clear();
    Asked.clear();
    // A background shown before must go.
    Archive[u"System\\etc\\ok.png"] = PngOf(0xFF00FF00);
    Control->SetBackground(TKelSystemControl::BackgroundFor(u"ok.png"));
    ASSERT_EQ(Shown(3, 30), 0xFF00FF00u);
    Reports.clear();
    Asked.clear();
    if (c.Stored) Archive[u"System\\etc\\" + std::u16string(c.Name)] = c.Damaged ? TBytes{1, 2, 3} : PngOf(0xFFFFFFFF);
    Control->SetBackground(TKelSystemControl::BackgroundFor(c.Name));
    EXPECT_EQ(Control->BackgroundName(), c.Name);
    EXPECT_EQ(Shown(3, 30), 0xFF000000u);
    EXPECT_EQ(!Reports.empty(), c.Reported);
    // Only picture names are looked for.
    EXPECT_EQ(Asked.empty(), std::u16string(c.Name) == u"plain.txt");
  }
}

}  // namespace
}  // namespace kel
