// The thread's cursor images: "csr" and "scsr" objects act on them, the
// cursor plays the motion of the routine's state ("*Default" when it has no
// such motion), and a motion the engine asks of the system cursor plays once.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "graphics/ARGB8888CellDraw.h"
#include "platform/HeadlessMessageBox.h"
#include "platform/HeadlessWindow.h"
#include "scene/ImageLib.h"
#include "scene/KelObjectManager.h"
#include "script/ScriptRunner.h"
#include "shell/ErrorLog.h"
#include "shell/KelSystem.h"
#include "shell/Messages.h"
#include "shell/SystemData.h"

namespace kel {
namespace {

using test::TScriptRunner;

// An animation with one motion per name, each a small rectangle.
TBytes Motions(std::initializer_list<const char16_t*> names) {
  TCelMotion anim;
  anim.Data = std::make_shared<TCMOTData10>();
  anim.Data->SizeWidth = anim.Data->SizeHeight = 8;
  for (const char16_t* name : names) {
    TCMOTMotion10 m;
    m.Name = name;
    TCMOTKey20 k;
    k.BlendMethod = amRect;
    k.BlendMode = abAlpha;
    k.dx2 = k.dy2 = 8;
    k.Alpha = 255;
    k.RepImage = {-1, -1, -1, -1};
    TCMOTLayer10 l;
    l.Key.push_back(k);
    m.Layer.push_back(std::move(l));
    anim.Data->Motion.push_back(std::move(m));
  }
  TMemoryStream ss;
  EXPECT_TRUE(anim.Save(ss));
  return TBytes(ss.View().begin(), ss.View().end());
}

class CursorImage : public ::testing::Test {
 protected:
  TSystemData Settings;
  ManualClock Clock{1000, ManualClock::SleepMode::Advance};
  HeadlessWindow Window;
  HeadlessMessageBox Boxes;
  TErrorLog Log;
  TMessages Messages;
  std::unique_ptr<TKelSystem> Kel;
  TKelObjectManager* Manager = nullptr;
  TScriptRunner Run;

  CursorImage() {
    Settings.Init();
    Settings.ScreenWidth = Settings.ScreenHeight = 32;
    Kel = std::make_unique<TKelSystem>(TPlatform{&Clock, &Window, &Boxes, nullptr}, Settings, Log, Messages);
    Kel->Initialize(nullptr, nullptr, nullptr);
    Run.Host.Cell = &Kel->Cell();
    Run.Host.MakeObjects = [this] {
      auto m = Kel->MakeObjectManager([](std::u16string_view name) -> std::optional<TBytes> {
        if (name == u"cursor.b") return Motions({u"*Default", u"*OnClick", u"*OnWait"});
        if (name == u"syscursor.b") return Motions({u"idle", u"*OnSceneReturn"});
        return std::nullopt;
      });
      Manager = m.get();
      return std::unique_ptr<IScriptObjects>(std::move(m));
    };
  }
};

TEST_F(CursorImage, CursorFollowsTheRoutineState) {
  Run.Start(
      "@@top\n\\gvar,csr,c\n\\gvar,scsr,s\n\\scp,c\n\\l,\"cursor.b\"\n\\e\n\\scp,s\n\\l,\"syscursor.b\"\n\\e\n"
      "\\wait,100\n\\clk\n\\cal,1\n\\btn\n");
  Run.Frame();
  ASSERT_FALSE(Run.Errors.Flag) << Run.Errors.Text();
  TImageLib& cursor = *Manager->Cursor();
  TImageLib& sys = *Manager->SystemCursor();
  EXPECT_EQ(cursor.BaseFilename(), u"cursor.b");
  EXPECT_EQ(sys.BaseFilename(), u"syscursor.b");
  Run.Frame();
  EXPECT_EQ(cursor.GetMotionName(), u"*OnWait");
  Run.Frames(10, 16);
  EXPECT_EQ(cursor.GetMotionName(), u"*OnClick");
  Run.S->Click(ckPointer, true);
  Run.Frames(2, 16);
  EXPECT_EQ(cursor.GetMotionName(), u"*Default") << "a button wait has no motion of its own here";

  // The engine's request plays on the system cursor once.
  EXPECT_EQ(sys.GetMotionName(), u"idle");
  Run.S->SetSystemCursorMotion(u"*OnSceneReturn");
  Run.Frame();
  EXPECT_EQ(sys.GetMotionName(), u"*OnSceneReturn");

  // Both are drawn with the system layer.
  Kel->Cell().LogInit();
  Run.S->Draw(false, true, 0, 0, false);
  TARGB8888CellDraw probe;
  Manager->Draw(probe, 0xFF, true);
  EXPECT_EQ(probe.Log().Count(), 2);
  probe.LogInit();
  Manager->Draw(probe, 0xFF, false);
  EXPECT_EQ(probe.Log().Count(), 0);
}

}  // namespace
}  // namespace kel
