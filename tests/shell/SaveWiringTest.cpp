// Saves inside the runtime: "dat" game saves resume after the statement
// that saved, damaged saves change nothing, "mdat" stacks report what
// really happened, and the system data survives a restart and damage.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "TempGame.h"
#include "archive/TextUtil.h"
#include "platform/HeadlessMessageBox.h"
#include "platform/HeadlessWindow.h"
#include "platform/NullClipboard.h"
#include "save/KelStackSaveData.h"
#include "script/KelScript.h"
#include "shell/Form1.h"

namespace kel {
namespace {

using test::TempGame;

// The runtime enters at "@@reset"; games here wait forever after their top.
constexpr const char* kReset = "@@reset\r\n\\go,\"@@top\",\"StartUp.s\"\r\n";
constexpr const char* kWait = "\\for\r\n\\wait,1000\r\n\\end\r\n";

class SaveWiringTest : public ::testing::Test {
 protected:
  void WriteGame(const std::string& top) {
    Game.WritePack("GameData/data0.pack",
                   {{u"StartUp.s", "\xEF\xBB\xBF@@top\r\n" + top + kWait + kReset}});
    Game.Write("System/etc/Game.txt", "GameTitle=Test\r\nScreenWidth=64\r\nScreenHeight=48\r\n");
  }

  void Start() {
    // A closed window stays closed: every start has its own.
    Window = std::make_unique<HeadlessWindow>();
    Form = std::make_unique<TForm1>(TPlatform{&Clock, Window.get(), &Boxes, &Clipboard}, Game.Root, Xdg,
                                    TForm1::TOptions{});
    ASSERT_TRUE(Form->FormCreate());
    Form->Timer1Timer();
    ASSERT_TRUE(Form->StartedUp());
    Frame();
  }
  void Stop() {
    Form->FormDestroy();
    Form.reset();
  }
  void Frame() {
    Clock.Advance(16);
    Form->Timer1Timer();
  }

  TKelScript& Game1() { return *dynamic_cast<TKelScript*>(Form->KEL()->GameThread()); }
  // Statements run at once in the game interpreter, lines split at "|".
  void Run(const std::u16string& text) {
    std::u16string lines = text;
    for (char16_t& c : lines)
      if (c == u'|') c = u'\\';
    Game1().DecodeText(u"\\" + lines);
  }
  int32_t Var(const char16_t* name, int32_t i = 0) { return Game1().Calculation(Element(name, i)).IntValue(); }
  std::u16string Str(const char16_t* name, int32_t i = 0) { return Game1().Calculation(Element(name, i)).StrValue(); }
  static std::u16string Element(const char16_t* name, int32_t i) {
    return std::u16string(name) + u"[" + Utf8ToUtf16(std::to_string(i)) + u"]";
  }
  std::filesystem::path SaveFile(const std::string& name) { return Game.Root / "SaveData" / name; }
  std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
  }

  TempGame Game;
  TXdgDirs Xdg = Game.UserDirs();
  ManualClock Clock{1000, ManualClock::SleepMode::Advance};
  std::unique_ptr<HeadlessWindow> Window;
  HeadlessMessageBox Boxes;
  NullClipboard Clipboard;
  std::unique_ptr<TForm1> Form;
};

// A game save comes back with its variables and goes on after the statement
// that saved; the system variable counting the passes is not in the save.
TEST_F(SaveWiringTest, GameSaveResumesAfterTheSavingStatement) {
  WriteGame(
      "\\gvar,int,a,b,r,q\r\n\\svar,int,pass\r\n\\gvar,dat,d\r\n\\cal,a=1\r\n"
      "\\scp,d\r\n\\s,\"one.svd\"\r\n"
      "\\cal,r=r+ResultInt[0]\r\n\\cal,pass=pass+1\r\n"
      "\\if,pass==1\r\n\\cal,a=5\r\n\\cal,b=7\r\n\\scp,d\r\n\\l,\"one.svd\"\r\n\\end\r\n"
      "\\cal,q=a\r\n");
  Start();
  ASSERT_FALSE(Form->Errors().ErrorFlag()) << Utf16ToUtf8(Form->Errors().Lines()[0]);
  EXPECT_TRUE(std::filesystem::exists(SaveFile("one.svd")));
  EXPECT_EQ(Var(u"pass"), 2);
  EXPECT_EQ(Var(u"a"), 1);
  EXPECT_EQ(Var(u"b"), 0);
  EXPECT_EQ(Var(u"q"), 1);
  // r was 0 in the save; the load's own answer is added after it.
  EXPECT_EQ(Var(u"r"), 1);

  // The header: date and texts; "c" replaces the texts, keeping the rest.
  Run(u"scp,d|gd,\"one.svd\"");
  EXPECT_GE(Var(u"ResultInt", 0), 2026);
  Run(u"scp,d|c,\"one.svd\",\"Chapter_1\",\"夜\"|cal,r=ResultInt[0]|gd,\"one.svd\"");
  EXPECT_EQ(Var(u"r"), 1);
  EXPECT_EQ(Str(u"ResultStr", 0), u"Chapter_1");
  EXPECT_EQ(Str(u"ResultStr", 1), u"夜");
  EXPECT_EQ(Str(u"ResultStr", 2), u"");
  // Copy, existence, delete; a missing file gives 0 everywhere.
  Run(u"scp,d|cp,\"one.svd\",\"two.svd\"|cal,r=ResultInt[0]|g,\"two.svd\"|cal,q=ResultInt[0]");
  EXPECT_EQ(Var(u"r"), 1);
  EXPECT_EQ(Var(u"q"), 1);
  Run(u"scp,d|d,\"two.svd\"|cal,r=ResultInt[0]|g,\"two.svd\"|cal,q=ResultInt[0]|l,\"two.svd\"|cal,b=ResultInt[0]");
  EXPECT_EQ(Var(u"r"), 1);
  EXPECT_EQ(Var(u"q"), 0);
  EXPECT_EQ(Var(u"b"), 0);
  // Names that would leave the save folder are refused.
  Run(u"scp,d|s,\"..\\..\\escape.svd\"|cal,r=ResultInt[0]");
  EXPECT_EQ(Var(u"r"), 0);
  EXPECT_FALSE(std::filesystem::exists(Game.Root.parent_path() / "escape.svd"));
  EXPECT_FALSE(Form->Errors().ErrorFlag());
}

// A damaged save is refused with the error box; the game, its variables and
// the file stay as they were, and the game goes on.
TEST_F(SaveWiringTest, DamagedGameSaveChangesNothing) {
  WriteGame("\\gvar,int,a,r\r\n\\gvar,dat,d\r\n\\cal,a=1\r\n\\scp,d\r\n\\s,\"one.svd\"\r\n\\cal,a=2\r\n");
  Start();
  ASSERT_EQ(Var(u"a"), 2);
  const std::string good = ReadFile(SaveFile("one.svd"));
  ASSERT_GT(good.size(), 200u);
  std::vector<std::string> damaged;
  for (size_t cut : {size_t(0), size_t(8), good.size() / 2, good.size() - 1}) damaged.push_back(good.substr(0, cut));
  for (size_t at : {size_t(20), size_t(150), good.size() / 2, good.size() - 2}) {
    std::string flipped = good;
    flipped[at] = char(flipped[at] ^ 0x10);
    damaged.push_back(flipped);
  }
  for (size_t i = 0; i < damaged.size(); ++i) {
    SCOPED_TRACE(i);
    WriteFile(SaveFile("one.svd"), damaged[i]);
    Boxes.Shown.clear();
    Run(u"cal,a=3|scp,d|l,\"one.svd\"|cal,r=ResultInt[0]");
    EXPECT_EQ(Var(u"r"), 0);
    EXPECT_EQ(Var(u"a"), 3);
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_NE(Boxes.Shown[0].Text.find(u"one.svd"), std::u16string::npos);
    EXPECT_EQ(ReadFile(SaveFile("one.svd")), damaged[i]);
  }
  EXPECT_FALSE(Form->Errors().ErrorFlag());
  // The sound file loads again (the state at the save: a = 1).
  WriteFile(SaveFile("one.svd"), good);
  Run(u"cal,a=3|scp,d|l,\"one.svd\"");
  EXPECT_EQ(Var(u"a"), 1);
}

// The memory save stack: saves, loads, texts, copies and limits, each
// answering 1 only when it really happened.
TEST_F(SaveWiringTest, MemoryStackCommandsReportWhatHappened) {
  WriteGame("\\gvar,int,a,r\r\n\\gvar,mdat,m\r\n");
  Start();
  TKelStackSaveData& stack = Form->KEL()->StackSave();
  Run(u"cal,a=1|scp,m|s,\"A\",8|cal,r=ResultInt[0]");
  EXPECT_EQ(Var(u"r"), 1);
  ASSERT_EQ(stack.Count(), 1);
  Run(u"cal,a=2|scp,m|s,\"B\",8|l,\"A\"|cal,r=ResultInt[0]");
  EXPECT_EQ(Var(u"a"), 1);
  EXPECT_EQ(Var(u"r"), 1);
  // Loading an entry keeps the stack as it is, the newer entry included.
  EXPECT_EQ(stack.Count(), 2);
  // Entries hold no stack: saving many does not make each one larger.
  for (int i = 0; i < 12; ++i) Run(u"scp,m|s,\"P" + Utf8ToUtf16(std::to_string(i)) + u"\",8");
  ASSERT_EQ(stack.Count(), 14);
  EXPECT_LT(stack.Item(13).data->Size(), stack.Item(0).data->Size() * 2);
  // A game save carries the stack, and its load brings it back.
  Run(u"scp,dat|s,\"withstack.svd\",8|scp,m|i");
  EXPECT_EQ(stack.Count(), 0);
  Run(u"scp,dat|l,\"withstack.svd\"");
  EXPECT_EQ(stack.Count(), 14);
  Run(u"scp,m|i");

  Run(u"scp,m|s,\"A\",8|s,\"B\",8|c,\"A\",\"first\"|cal,r=ResultInt[0]|gd,\"A\"");
  EXPECT_EQ(Var(u"r"), 1);
  EXPECT_EQ(Str(u"ResultStr", 0), u"first");
  EXPECT_GE(Var(u"ResultInt", 0), 2026);

  struct Case {
    const char16_t* Line;
    int32_t Expected;
  };
  const Case cases[] = {
      {u"l,\"missing\"", 0}, {u"c,\"missing\",\"x\"", 0}, {u"cp,\"missing\",\"C\"", 0}, {u"cp,\"A\",\"\"", 0},
      {u"d,\"missing\"", 0}, {u"s,\"\",8", 0},            {u"g,\"missing\"", 0},        {u"cp,\"A\",\"C\"", 1},
      {u"g,\"c\"", 1},       {u"d,\"C\"", 1},             {u"g,\"C\"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Line));
    Run(u"cal,r=-1|scp,m|" + std::u16string(c.Line) + u"|cal,r=ResultInt[0]");
    EXPECT_EQ(Var(u"r"), c.Expected);
  }
  Run(u"scp,m|lim,1|?lim|cal,r=ResultInt[0]");
  EXPECT_EQ(Var(u"r"), 1);
  EXPECT_EQ(stack.Count(), 1);
  // "c" stored A again after B: A is the newest.
  EXPECT_EQ(stack.Item(0).name, u"A");
  EXPECT_FALSE(Form->Errors().ErrorFlag());
}

// The system data is loaded at start and saved at exit; a damaged file
// falls back on the copy the last save replaced, and with none the
// variables stay as they were.
TEST_F(SaveWiringTest, SystemDataSurvivesRestartsAndDamage) {
  // The game declares its system variable at every start; the data
  // brings its value back.
  WriteGame("\\svar,int,sv\r\n\\gvar,sdat,sd\r\n\\gvar,int,r\r\n");
  Start();
  Run(u"cal,sv=11");
  Stop();
  ASSERT_TRUE(std::filesystem::exists(SaveFile("SystemData.dat")));
  Start();
  EXPECT_EQ(Var(u"sv"), 11);
  // Saved once more (the previous file becomes the backup), then damaged.
  Run(u"cal,sv=12|scp,sd|s|cal,r=ResultInt[0]");
  EXPECT_EQ(Var(u"r"), 1);
  const std::string good = ReadFile(SaveFile("SystemData.dat"));
  std::string bad = good;
  bad[bad.size() / 2] = char(bad[bad.size() / 2] ^ 1);
  WriteFile(SaveFile("SystemData.dat"), bad);
  Run(u"cal,sv=13|scp,sd|l|cal,r=ResultInt[0]");
  EXPECT_EQ(Var(u"r"), 1);
  EXPECT_EQ(Var(u"sv"), 11);  // the backup: the file before the last save
  // With the backup damaged too nothing changes.
  WriteFile(SaveFile("SystemData.dat.bak"), bad);
  Run(u"cal,sv=14|scp,sd|l|cal,r=ResultInt[0]");
  EXPECT_EQ(Var(u"r"), 0);
  EXPECT_EQ(Var(u"sv"), 14);
  EXPECT_EQ(ReadFile(SaveFile("SystemData.dat")), bad);
  // Cut short at every eighth offset: refused, variables untouched.
  for (size_t cut = 0; cut < good.size(); cut += 8) {
    WriteFile(SaveFile("SystemData.dat"), good.substr(0, cut));
    Run(u"cal,sv=15|scp,sd|l|cal,r=ResultInt[0]");
    ASSERT_EQ(Var(u"r"), 0) << cut;
    ASSERT_EQ(Var(u"sv"), 15) << cut;
  }
  EXPECT_FALSE(Form->Errors().ErrorFlag());
}

}  // namespace
}  // namespace kel
