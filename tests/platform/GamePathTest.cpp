#include "platform/GamePath.h"

#include <gtest/gtest.h>

#include "platform/TempFolder.h"

namespace kel {
namespace {

class GamePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    F.Write("System/etc/Game.txt", "game");
    F.Write("StartUp.s", "start");
    // Names that differ only by case.
    F.Write("readme.txt", "lower");
    F.Write("README.txt", "upper");
    // A file "bgm" beside a folder "BGM": a name through "bgm\" must go
    // into the folder even though the file has the exact spelling.
    F.Write("bgm", "file");
    F.Write("BGM/a.ogg", "ogg");
    F.Write("画像/背景.png", "png");
    Paths = TGamePath(F.Path());
  }

  test::TTempFolder F;
  TGamePath Paths;
};

struct TFindCase {
  std::u16string Name;
  const char* Expected;  // relative to the root; nullptr: not found
  bool ExactCase;
};

TEST_F(GamePathTest, FindResolvesGameNames) {
  const TFindCase cases[] = {
      {u"System\\etc\\Game.txt", "System/etc/Game.txt", true},
      {u"system\\ETC\\game.TXT", "System/etc/Game.txt", false},
      {u"System/etc/Game.txt", "System/etc/Game.txt", true},
      {u"System\\\\etc\\.\\Game.txt", "System/etc/Game.txt", true},
      {u"System\\etc\\..\\..\\StartUp.s", "StartUp.s", true},
      {u"startup.s", "StartUp.s", false},
      {u"System\\", "System", true},
      // Duplicate-case entries: the exact spelling wins, else a fixed choice.
      {u"readme.txt", "readme.txt", true},
      {u"README.txt", "README.txt", true},
      {u"Readme.TXT", "README.txt", false},
      {u"bgm\\a.ogg", "BGM/a.ogg", false},
      {u"bgm", "bgm", true},
      // Only ASCII letters fold.
      {u"画像\\背景.PNG", "画像/背景.png", false},
      // Refused: climbing out, absolute, drive letters.
      {u"..\\StartUp.s", nullptr, false},
      {u"System\\..\\..\\StartUp.s", nullptr, false},
      {u"\\StartUp.s", nullptr, false},
      {u"/StartUp.s", nullptr, false},
      {u"\\\\server\\share\\x", nullptr, false},
      {u"C:\\StartUp.s", nullptr, false},
      {u"c:StartUp.s", nullptr, false},
      {std::u16string(u"StartUp.s\0.txt", 14), nullptr, false},
      // Missing, or a file used as a folder.
      {u"missing.txt", nullptr, false},
      {u"System\\missing\\Game.txt", nullptr, false},
      {u"StartUp.s\\x", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Name.begin(), c.Name.end()));
    const auto m = Paths.Find(c.Name);
    if (!c.Expected) {
      EXPECT_FALSE(m.has_value());
      continue;
    }
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->Path, F.Path() / c.Expected);
    EXPECT_EQ(m->ExactCase, c.ExactCase);
  }
}

TEST_F(GamePathTest, SplitCleansElements) {
  EXPECT_EQ(TGamePath::Split(u"a\\b//./c\\..\\d"), (std::vector<std::string>{"a", "b", "d"}));
  EXPECT_EQ(TGamePath::Split(u"a\\.."), std::vector<std::string>{});
  EXPECT_EQ(TGamePath::Split(u"画像\\x"), (std::vector<std::string>{"\xE7\x94\xBB\xE5\x83\x8F", "x"}));
  EXPECT_FALSE(TGamePath::Split(u"a\\..\\..").has_value());
}

TEST_F(GamePathTest, TargetMatchesExistingFoldersAndKeepsNewSpelling) {
  EXPECT_EQ(Paths.Target(u"system\\ETC\\New.txt"), F.Path() / "System/etc/New.txt");
  EXPECT_EQ(Paths.Target(u"system\\NewDir\\Sub\\f.txt"), F.Path() / "System/NewDir/Sub/f.txt");
  // An existing file is replaced, not joined by a twin differing in case.
  EXPECT_EQ(Paths.Target(u"startup.S"), F.Path() / "StartUp.s");
  EXPECT_EQ(Paths.Target(u"bgm\\b.ogg"), F.Path() / "BGM/b.ogg");
  EXPECT_FALSE(Paths.Target(u"..\\x").has_value());
  EXPECT_FALSE(Paths.Target(u"/etc/passwd").has_value());
  EXPECT_FALSE(Paths.Target(u"").has_value());
}

TEST_F(GamePathTest, IndexIsCachedUntilInvalidated) {
  EXPECT_FALSE(Paths.Exists(u"System\\etc\\Later.txt"));
  F.Write("System/etc/Later.txt", "x");
  EXPECT_FALSE(Paths.Exists(u"System\\etc\\Later.txt"));
  Paths.Invalidate();
  EXPECT_TRUE(Paths.Exists(u"system\\etc\\later.txt"));
}

TEST(GamePathNoRoot, ResolvesNothing) {
  TGamePath none;
  EXPECT_FALSE(none.Find(u"x").has_value());
  EXPECT_FALSE(none.Target(u"x").has_value());
}

}  // namespace
}  // namespace kel
