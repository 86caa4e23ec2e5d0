// A game saved while pictures move and fade, loaded into a fresh
// interpreter, goes on showing exactly the same frames.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graphics/ARGB8888CellDraw.h"
#include "platform/HeadlessMessageBox.h"
#include "platform/HeadlessWindow.h"
#include "scene/KelObjectManager.h"
#include "script/ScriptRunner.h"
#include "shell/ErrorLog.h"
#include "shell/KelSystem.h"
#include "shell/Messages.h"
#include "shell/SystemData.h"

namespace kel {
namespace {

using test::TScriptRunner;

// Fixture that builds one headless system with a 160x120 screen. Both runners in the test are
// wired to its single cell, so every shot is read from the same surface.
class ImageSceneSave : public ::testing::Test {
 protected:
  TSystemData Settings;
  ManualClock Clock{1000, ManualClock::SleepMode::Advance};
  HeadlessWindow Window;
  HeadlessMessageBox Boxes;
  TErrorLog Log;
  TMessages Messages;
  std::unique_ptr<TKelSystem> Kel;

  ImageSceneSave() {
    Settings.Init();
    Settings.ScreenWidth = 160;
    Settings.ScreenHeight = 120;
    Kel = std::make_unique<TKelSystem>(TPlatform{&Clock, &Window, &Boxes, nullptr}, Settings, Log, Messages);
    Kel->Initialize(nullptr, nullptr, nullptr);
  }

  // Call this before Start or Make. It makes the runner draw into the shared cell and take its
  // object managers from this system.
  void Wire(TScriptRunner& r) {
    r.Host.Cell = &Kel->Cell();
    r.Host.MakeObjects = [this] { return std::unique_ptr<IScriptObjects>(Kel->MakeObjectManager()); };
  }

  // One frame of r, composed whole; the picture's pixels.
  std::vector<uint32_t> Shot(TScriptRunner& r) {
    r.Frame(16);
    // The other runner may have drawn into the shared cell since the last shot, so the whole
    // surface is redrawn before drawing this runner's scene.
    Kel->Cell().AllRefresh();
    r.S->Draw(false, true, 0, 0, false);
    // Pixels are read row by row, which gives 160*120 = 19200 values. Two shots are equal only if
    // every pixel matches in the same order.
    std::vector<uint32_t> px;
    const TARGB8888& s = Kel->Cell().Surface();
    for (int32_t y = 0; y < s.Height(); ++y)
      for (int32_t x = 0; x < s.Width(); ++x) px.push_back(s.GetPixel(x, y));
    return px;
  }
};

TEST_F(ImageSceneSave, MovesAndFadesGoOnIdenticallyAfterALoad) {
  const std::string text =
      "@@top\n\\gvar,img,back,box,fader\n"
      "\\scp,back\n\\l,\"rect,0,0,160,120,$FF102030\"\n\\e\n"
      "\\scp,box\n\\l,\"rect,0,0,20,10,$FFFF8000\"\n\\alg,1,1\n\\mm,3,150\n"
      "\\p4,10,10,0,100,100,100,0,0,0,5,0,0\n\\p4,140,100,0,200,150,100,0,0,180,5,900,-1\n\\e\n"
      "\\scp,fader\n\\l,\"rect,30,30,90,70,$FF00C0FF\"\n\\col,0,$FF0000,$000040,700,-1\n\\e\n"
      "\\wait,100000\n";
  TScriptRunner a;
  Wire(a);
  a.Start(text);
  std::vector<uint32_t> mid;
  // Twenty frames are run before saving so that the moves and the fade are part-way through when
  // the save is made; mid keeps the last of these frames.
  for (int i = 0; i < 20; ++i) mid = Shot(a);
  ASSERT_FALSE(a.Errors.Flag) << a.Errors.Text();
  TMemoryStream save;
  ASSERT_TRUE(a.S->SaveToStream(save));

  // Runner b only loads the script text, without starting it, so everything it shows after the
  // load comes from the saved stream.
  TScriptRunner b;
  Wire(b);
  b.AddFile(u"main.s", text);
  b.Make();
  // Saving left the stream position at its end, so it is rewound before the load reads it.
  save.Seek(0);
  ASSERT_TRUE(b.S->LoadFromStream(save));
  ASSERT_FALSE(b.Errors.Flag) << b.Errors.Text();
  // Each pass advances a and b by one frame each, so both stay on the same frame count since the
  // save.
  for (int i = 0; i < 40; ++i) {
    const std::vector<uint32_t> pa = Shot(a), pb = Shot(b);
    ASSERT_EQ(pa, pb) << "frame " << i << " after the load";
    if (i == 0) {
      // The first frame after the load must differ from the last frame before the save; otherwise
      // a frozen scene would pass the equality check trivially.
      EXPECT_NE(pa, mid) << "the scene moves";
    }
  }
}

}  // namespace
}  // namespace kel
