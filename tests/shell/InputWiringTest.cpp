// Input inside the runtime: window events reach the scripts through the
// input device and the system-key table, keys a script sends come back
// through the engine's own queue, and a game save carries the key table.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TempGame.h"
#include "archive/TextUtil.h"
#include "platform/HeadlessMessageBox.h"
#include "platform/HeadlessWindow.h"
#include "platform/NullClipboard.h"
#include "platform/VirtualKeys.h"
#include "script/KelScript.h"
#include "shell/Form1.h"
#include "shell/SystemData.h"

namespace kel {
namespace {

using test::TempGame;

class InputWiringTest : public ::testing::Test {
 protected:
  void Start(const std::string& top) {
    Game.WritePack("GameData/data0.pack", {{u"StartUp.s", "\xEF\xBB\xBF@@top\r\n" + top +
                                                              "\\for\r\n\\wait,1000\r\n\\end\r\n"
                                                              "@@reset\r\n\\go,\"@@top\",\"StartUp.s\"\r\n"}});
    Game.Write("System/etc/Game.txt", "GameTitle=Test\r\nScreenWidth=64\r\nScreenHeight=48\r\n");
    Form = std::make_unique<TForm1>(TPlatform{&Clock, &Window, &Boxes, &Clipboard}, Game.Root, Xdg,
                                    TForm1::TOptions{});
    ASSERT_TRUE(Form->FormCreate());
    Form->Timer1Timer();
    ASSERT_TRUE(Form->StartedUp());
    // Past the lock-out input has after start-up.
    Frames(20);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      Clock.Advance(16);
      for (TWindowEvent e; Window.PollEvent(e);) Form->HandleEvent(e);
      Form->Timer1Timer();
    }
  }
  void Key(int vk) {
    TWindowEvent e;
    e.Kind = TWindowEventKind::weKeyDown;
    e.Key = vk;
    Window.PushEvent(e);
    Frames(1);
    e.Kind = TWindowEventKind::weKeyUp;
    Window.PushEvent(e);
    Frames(1);
  }
  TKelScript& Game1() { return *dynamic_cast<TKelScript*>(Form->KEL()->GameThread()); }
  int32_t Var(std::u16string_view name) { return Game1().Calculation(name).IntValue(); }
  void Run(std::u16string text) {
    for (char16_t& c : text)
      if (c == u'|') c = u'\\';
    Game1().DecodeText(u"\\" + text);
  }

  TempGame Game;
  TXdgDirs Xdg = Game.UserDirs();
  ManualClock Clock{1000, ManualClock::SleepMode::Advance};
  HeadlessWindow Window;
  HeadlessMessageBox Boxes;
  NullClipboard Clipboard;
  std::unique_ptr<TForm1> Form;
};

// Without bindings Return clicks as a key; once the game binds keys only
// its bindings count, and a key sent by the script itself ("sk") arrives
// through the engine's queue on the next frame.
TEST_F(InputWiringTest, KeysReachTheScriptsThroughTheTable) {
  Start("\\gvar,int,n\r\n\\clk\r\n\\cal,n=1\r\n\\clk\r\n\\cal,n=2\r\n\\clk\r\n\\cal,n=3\r\n");
  EXPECT_EQ(Var(u"n"), 0);
  Key(kVkReturn);
  EXPECT_EQ(Var(u"n"), 1);
  // Bound: 'A' clicks as a key, Return no longer does.
  Run(u"scp,skey|a,65,\"keyclick\"");
  Key(kVkReturn);
  Frames(2);
  EXPECT_EQ(Var(u"n"), 1);
  Key('A');
  EXPECT_EQ(Var(u"n"), 2);
  // Ctrl+A (code 0x1041) sent by the script: the binding of plain 'A'
  // does not answer it, and Ctrl is released again.
  Run(u"scp,inp|sk,4161");
  Frames(3);
  EXPECT_EQ(Var(u"n"), 2);
  EXPECT_FALSE(Form->KEL()->Input()->GetKey(kVkControl | 0x40000));
  Run(u"scp,inp|sk,65");
  Frames(2);
  EXPECT_EQ(Var(u"n"), 3);
  EXPECT_FALSE(Form->Errors().ErrorFlag());
}

// The selection keys move the pointer from button to button (to the
// selection point each button gives).
TEST_F(InputWiringTest, SelectionKeysPutThePointerOnTheNextButton) {
  Start(
      "\\gvar,btn,b1,b2\r\n\\scp,b1\r\n\\l,\"rect,0,0,10,10,$FFFFFFFF\"\r\n\\ss,0,0,10,10\r\n\\sp,5,5\r\n\\p,4,20,0,0\r\n\\e\r\n"
      "\\scp,b2\r\n\\l,\"rect,0,0,10,10,$FFFFFFFF\"\r\n\\ss,0,0,10,10\r\n\\sp,5,5\r\n\\p,44,20,0,0\r\n\\e\r\n"
      "\\scp,skey\r\n\\a,39,\"selectright\"\r\n\\a,37,\"selectleft\"\r\n");
  TInput& inp = *Form->KEL()->Input();
  // From above the first button, Right goes to the second one's point and
  // Left comes back.
  inp.SetMousePosition(9, 0);
  Key(kVkRight);
  Frames(1);
  EXPECT_EQ(inp.MX(), 49);
  EXPECT_EQ(inp.MY(), 25);
  Key(kVkLeft);
  Frames(1);
  EXPECT_EQ(inp.MX(), 9);
  EXPECT_EQ(inp.MY(), 25);
  EXPECT_FALSE(Form->Errors().ErrorFlag());
}

// With SystemInputInitializeTime set, every reset of an interpreter (here a
// game load) locks input out for a moment; without it, it does not.
TEST_F(InputWiringTest, InterpreterResetLocksInputOutWhenConfigured) {
  Start("");
  TInput& inp = *Form->KEL()->Input();
  TMemoryStream ss;
  ASSERT_TRUE(Game1().GameDataSave(u"", 2, &ss, 4 | 8));
  for (int32_t setting : {0, 1}) {
    Form->Settings().SystemInputInitializeTime = setting;
    Frames(20);
    ASSERT_EQ(inp.DisableTime(), 0);
    ss.Seek(0);
    ASSERT_TRUE(Game1().GameDataLoad(u"", &ss));
    EXPECT_EQ(inp.DisableTime(), setting > 0 ? TInput::DefaultDisableTime : 0) << setting;
  }
}

// The key table travels in game saves: a load brings the bindings back.
TEST_F(InputWiringTest, GameSaveCarriesTheKeyTable) {
  Start("\\gvar,int,r\r\n\\scp,skey\r\n\\a,116,\"quicksave\",\"\",\"7\"\r\n\\lk,1\r\n");
  TMemoryStream ss;
  ASSERT_TRUE(Game1().GameDataSave(u"", 2, &ss, 4 | 8));
  Run(u"scp,skey|i|?lk|cal,r=ResultInt[0]");
  EXPECT_EQ(Var(u"r"), 0);
  ss.Seek(0);
  ASSERT_TRUE(Game1().GameDataLoad(u"", &ss));
  Run(u"scp,skey|?lk|cal,r=ResultInt[0]");
  EXPECT_EQ(Var(u"r"), 1);
  // The binding works again: F5 asks for a quick save, which the engine
  // makes itself (the game has no system script), once saving is unlocked.
  Run(u"scp,skey|lk,0|scp,sys|lk,0");
  Key(0x74);
  Frames(1);
  EXPECT_TRUE(Game.Exists("SaveData/QuickSaveData.svd"));
  EXPECT_FALSE(Form->Errors().ErrorFlag());
}

}  // namespace
}  // namespace kel
