// The sound manager inside the runtime: scripts play through "snd"
// objects, '\wav' waits for what is heard, game saves carry the channels,
// and the configuration's group volumes reach the templates.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TempGame.h"
#include "archive/TextUtil.h"
#include "platform/HeadlessMessageBox.h"
#include "platform/HeadlessWindow.h"
#include "platform/NullClipboard.h"
#include "script/KelScript.h"
#include "shell/Form1.h"
#include "shell/SystemData.h"
#include "sound/Sound.h"
#include "sound/SoundToolFiles.h"

namespace kel {
namespace {

using namespace soundtest;
using test::TempGame;

class SoundWiringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = MissingTool({"sox", "oggenc"});
    if (!missing.empty()) GTEST_SKIP() << missing;
  }

  // A game whose pack holds StartUp.s and a sine of `seconds` as m.ogg.
  void WriteGame(const std::string& script, double seconds) {
    TTempDir dir;
    ASSERT_TRUE(MakeSine(dir, "m", 44100, 2, seconds));
    const std::vector<uint8_t> ogg = ReadAll(dir / "m.ogg");
    // The runtime enters at "@@reset" before "@@top".
    const std::string reset = "@@reset\r\n\\for\r\n\\wait,1000\r\n\\end\r\n";
    Game.WritePack("GameData/data0.pack", {{u"StartUp.s", "\xEF\xBB\xBF" + script + reset},
                                           {u"m.ogg", std::string(ogg.begin(), ogg.end())}});
    Game.Write("System/etc/Game.txt", "GameTitle=Test\r\nScreenWidth=64\r\nScreenHeight=48\r\nStreamLength=16384\r\n");
  }

  void Start() {
    Form = std::make_unique<TForm1>(TPlatform{&Clock, &Window, &Boxes, &Clipboard}, Game.Root, Xdg,
                                    TForm1::TOptions{});
    ASSERT_TRUE(Form->FormCreate());
    Form->Timer1Timer();
    ASSERT_TRUE(Form->StartedUp());
  }

  // One frame of 16 ms and its sound, as a headless run does.
  void Frame() {
    Clock.Advance(16);
    Form->Timer1Timer();
    std::vector<int16_t> out(706 * 2);
    Form->DDSD()->Mix(out.data(), 706);
  }

  TKelScript& Game1() { return *dynamic_cast<TKelScript*>(Form->KEL()->GameThread()); }
  TSound& Sound() { return *Form->KEL()->Sound(); }
  int32_t Var(const char16_t* name) { return Game1().SC.GetValue(name, 0).IntValue(); }

  TempGame Game;
  TXdgDirs Xdg = Game.UserDirs();
  ManualClock Clock{1000, ManualClock::SleepMode::Advance};
  HeadlessWindow Window;
  HeadlessMessageBox Boxes;
  NullClipboard Clipboard;
  std::unique_ptr<TForm1> Form;
};

// '\wav' ends when the sound has been heard to its end, not when decoding
// stopped: here decoding ends a stream buffer (about 0.1 s) before.
TEST_F(SoundWiringTest, WavWaitsUntilTheSoundHasBeenHeard) {
  WriteGame("@@top\r\n\\gvar,int,done\r\n\\scp,snd[0]\r\n\\l,\"m.ogg\"\r\n\\p,0\r\n\\wav,0\r\n\\cal,done=1\r\n"
            "\\for\r\n\\wait,1000\r\n\\end\r\n",
            0.5);
  Start();
  // The first frame declares the variable and starts the sound.
  Frame();
  int frames = 1;
  ASSERT_EQ(Sound().SS->GetPlayState(0), psPLAY);
  while (Var(u"done") == 0 && frames < 200) {
    Frame();
    ++frames;
  }
  ASSERT_EQ(Var(u"done"), 1) << Utf16ToUtf8(Game1().ErrorStr());
  // Half a second of sound, then at most a buffer of output latency.
  EXPECT_GE(frames * 16, 500);
  EXPECT_LE(frames * 16, 500 + 250);
  EXPECT_FALSE(Form->Errors().ErrorFlag());
}

// A game save taken while music plays at 12.5 s resumes it there; a damaged
// save changes nothing.
TEST_F(SoundWiringTest, GameSaveCarriesThePlayingChannel) {
  WriteGame("@@top\r\n\\scp,snd[0]\r\n\\l,\"m.ogg\"\r\n\\v,128\r\n\\sk,12500\r\n\\p,1\r\n"
            "\\for\r\n\\wait,1000\r\n\\end\r\n",
            20.0);
  Start();
  for (int i = 0; i < 3; ++i) Frame();
  TSSound& ss = *Sound().SS;
  ASSERT_EQ(ss.GetPlayState(0), psLOOP);
  TMemoryStream save;
  ASSERT_TRUE(Game1().SaveToStream(save));
  const int32_t heard = ss.GetOutputTime(0);
  EXPECT_NEAR(heard, 12500, 100);

  // Something else plays; then the save comes back.
  ss.Init(0);
  ASSERT_EQ(ss.GetPlayState(0), psNONE);
  save.Seek(0);
  ASSERT_TRUE(Game1().LoadFromStream(save));
  EXPECT_EQ(ss.GetPlayState(0), psLOOP);
  EXPECT_EQ(Utf16ToUtf8(ss.GetFilename(0)), "m.ogg");
  EXPECT_EQ(ss.GetVolume(0), 128);
  EXPECT_NEAR(ss.TimeTell(0), heard, 1);

  // The save cut short inside the sound block: refused, channel untouched.
  ss.Pause(0);
  const int32_t at = ss.TimeTell(0);
  TMemoryStream cut;
  cut.Write(save.Data().data(), save.Size() / 3);
  cut.Seek(0);
  EXPECT_FALSE(Game1().LoadFromStream(cut));
  EXPECT_EQ(ss.GetPlayState(0), psSTOP);
  EXPECT_EQ(ss.TimeTell(0), at);
}

// The configuration's group volumes (0 when muted) become the templates of
// both halves when the settings are applied.
TEST_F(SoundWiringTest, GroupVolumesReachTheTemplates) {
  WriteGame("@@top\r\n\\for\r\n\\wait,1000\r\n\\end\r\n", 0.1);
  Start();
  TSystemData& s = Form->Settings();
  s.Volume[0] = 100;
  s.Volume[2] = 50;
  s.Mute[2] = 1;
  Form->KEL()->SystemReset(u"", u"");
  EXPECT_EQ(Sound().GetMasterTemplate(0), 100);
  EXPECT_EQ(Sound().DS->GetMasterTemplate(0), 100);
  EXPECT_EQ(Sound().GetMasterTemplate(1), 256);
  EXPECT_EQ(Sound().GetMasterTemplate(2), 0);
}

}  // namespace
}  // namespace kel
