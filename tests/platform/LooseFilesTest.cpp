/*
 * Checks that TLooseFiles loads and tests files only through names that TGamePath resolves under
 * the game folder, matching case-insensitively. It refuses folders, missing files, empty names and
 * names that climb out of the game folder.
 */
#include "platform/LooseFiles.h"

#include <gtest/gtest.h>

#include "platform/TempFolder.h"

namespace kel {
namespace {

TEST(LooseFilesTest, LoadsFilesByGameNameOnly) {
  test::TTempFolder f;
  f.Write("game/System/etc/Game.txt", "abc");
  // This file lies beside the game folder and is reachable only by a name that climbs out with
  // "..".
  f.Write("outside.txt", "secret");
  TGamePath paths(f / "game");
  TLooseFiles files(paths);

  const auto data = files.LoadFile(u"system\\etc\\GAME.TXT");
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(std::string(data->begin(), data->end()), "abc");
  EXPECT_TRUE(files.FileExists(u"System\\etc\\Game.txt"));

  // Folders, missing files and names outside the game are no files.
  EXPECT_FALSE(files.LoadFile(u"System\\etc").has_value());
  EXPECT_FALSE(files.FileExists(u"System"));
  EXPECT_FALSE(files.LoadFile(u"missing.txt").has_value());
  EXPECT_FALSE(files.FileExists(u"..\\outside.txt"));
  EXPECT_FALSE(files.LoadFile(u"..\\outside.txt").has_value());
  EXPECT_FALSE(files.LoadFile(u"").has_value());
}

}  // namespace
}  // namespace kel
