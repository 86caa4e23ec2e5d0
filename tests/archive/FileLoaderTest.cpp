/*
 * Checks the loader that mounts a game folder's numbered packs and loose files and serves reads by
 * a normalised, case-blind name. The fixture gives each test a fresh temporary game root; MakePack
 * and Loose lay out packs and loose files, then Mount attaches them and LoadFile or FileExists
 * read through the loader. The tests cover name normalisation, the lookup order across loose files
 * and slots, and keeping a mount when a new one fails. They also cover letter case in pack and
 * index names, damaged entries, the CRC switch, the read cache, case warnings for script requests
 * and packs found on removable media.
 */
#include "archive/FileLoader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "archive/FilePack.h"
#include "archive/HashTable.h"
#include "archive/TextUtil.h"
#include "platform/TempFolder.h"

namespace kel {
namespace {

using test::TTempFolder;
using TFiles = std::vector<std::pair<std::u16string, std::string>>;

// Copies the characters as bytes, with no terminator, so B("abc") has size 3.
TBytes B(std::string_view s) { return TBytes(s.begin(), s.end()); }

// Turns a load result into text so EXPECT_EQ prints readably. An empty optional becomes
// "<nothing>", which no test content equals, so a missing file stays distinct from an empty one.
std::string S(const std::optional<TBytes>& b) { return b ? std::string(b->begin(), b->end()) : "<nothing>"; }

// Each entry is added with compress 1 and code 1. An ASSERT failing here only returns from this
// helper, so the calling test runs on and fails later, usually at Mount.
void MakePack(const std::filesystem::path& file, const TFiles& files, std::span<const uint8_t> key = {}) {
  // The pack is written straight to its path, so GameData must exist before the pack is made.
  std::filesystem::create_directories(file.parent_path());
  TFilePack p(key, file, true, true, 0, 0, false, false);
  for (const auto& [id, content] : files) ASSERT_GE(p.Add(id, B(content), 1, 1), 0) << p.ErrorText();
  ASSERT_TRUE(p.Save()) << p.ErrorText();
}

// Xors one byte of a file in place.
void FlipByte(const std::filesystem::path& p, int64_t at, uint8_t mask) {
  // Opened for reading and writing without truncation, so only the one byte changes.
  std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
  // get advances the position, so put needs its own seek back to the same offset. For example, '3'
  // (0x33) xored with 0x01 becomes '2' (0x32).
  f.seekg(at);
  const auto b = uint8_t(f.get());
  f.seekp(at);
  f.put(char(b ^ mask));
}

TEST(FileLoader, NormalisesNames) {
  const struct {
    std::u16string in;
    std::optional<std::u16string> out;
  } cases[] = {
      {u"/GameData//System/../Script/main.txt", u"GameData\\Script\\main.txt"},
      {u"\\\\a\\b", u"a\\b"},
      {u"a/b\\c", u"a\\b\\c"},
      {u"a\\\\b\\", u"a\\b"},
      {u"a\\.\\b", u"a\\b"},
      {u"a\\b\\..\\..\\c", u"c"},
      {u"a\\...\\..b", u"a\\...\\..b"},  // dots that are names
      {u"Script\\Main.S", u"Script\\Main.S"},  // case is kept; lookups ignore it
      {u"", u""},
      // Nothing above the game folder.
      {u"..\\outside.txt", std::nullopt},
      {u"\\..\\outside.txt", std::nullopt},
      {u"/../outside.txt", std::nullopt},
      {u"a\\..\\..\\outside.txt", std::nullopt},
      {u"GameData\\..\\..\\outside.txt", std::nullopt},
      {std::u16string(u"a\0b", 3), std::nullopt},
  };
  // NormalizeName returns nullopt for any name that would climb above the root or holds a NUL. For
  // example, "a\\b\\..\\..\\c" pops b and a and leaves "c", while one more ".." would fail. The
  // input is printed as UTF-8 when a case fails.
  for (const auto& c : cases) EXPECT_EQ(TFileLoader::NormalizeName(c.in), c.out) << Utf16ToUtf8(c.in);
}

// Member order matters: Root is built from F, and Game from Root, so these declarations must stay
// in this order.
class FileLoaderGame : public ::testing::Test {
 protected:
  TTempFolder F;
  std::filesystem::path Root = F / "game";
  TGamePath Game{Root};
  TFileLoader Loader;

  // Makes the root even when a test writes no pack, so Mount finds the game folder and can report
  // that it has no pack.
  void SetUp() override { std::filesystem::create_directories(Root); }
  // dataN.pack under GameData is the name form the loader takes as slot N.
  std::filesystem::path Pack(int n) const { return Root / "GameData" / ("data" + std::to_string(n) + ".pack"); }
  // F.Write is relative to the temporary folder, so the name is put under "game". The game path is
  // invalidated after each write.
  void Loose(const std::string& name, const std::string& content) {
    F.Write(std::filesystem::path("game") / name, content);
    Game.Invalidate();
  }
};

TEST_F(FileLoaderGame, LooseFilesFirstThenPacksFromTheHighestSlot) {
  MakePack(Pack(2), {{u"x.txt", "two"}, {u"low.txt", "only in two"}});
  MakePack(Pack(3), {{u"Shared.txt", "pack three"}});
  MakePack(Pack(5), {{u"X.TXT", "five"}});
  Loose("shared.txt", "loose");
  ASSERT_TRUE(Loader.Mount(Game, {})) << Loader.ErrorText();
  EXPECT_EQ(Loader.PackCount(), 3);
  EXPECT_EQ(Loader.LocalDataFolder(), Root / "GameData");

  // shared.txt is in pack 3 as "Shared.txt" and also loose, and the loose copy wins.
  EXPECT_EQ(S(Loader.LoadFile(u"shared.txt")), "loose");
  // x.txt is in slot 2 and, as X.TXT, in slot 5. Slot 5 is searched first and names ignore case,
  // so the result is "five".
  EXPECT_EQ(S(Loader.LoadFile(u"x.txt")), "five");
  EXPECT_EQ(S(Loader.LoadFile(u"/LOW.txt")), "only in two");
  EXPECT_EQ(S(Loader.LoadFile(u"missing.txt")), "<nothing>");
  EXPECT_TRUE(Loader.FileExists(u"x.txt"));
  EXPECT_FALSE(Loader.FileExists(u"missing.txt"));
  EXPECT_FALSE(Loader.FileExists(u""));

  // One slot only: that slot's pack (loose files still come first).
  EXPECT_EQ(S(Loader.LoadFile(u"x.txt", {.Slot = 2})), "two");
  // Slot 3's pack holds only Shared.txt, so x.txt is not found even though slots 2 and 5 have it.
  EXPECT_EQ(S(Loader.LoadFile(u"x.txt", {.Slot = 3})), "<nothing>");
  EXPECT_EQ(S(Loader.LoadFile(u"shared.txt", {.Slot = 3})), "loose");
  // No pack fills slot 40, so the read finds nothing rather than failing.
  EXPECT_EQ(S(Loader.LoadFile(u"x.txt", {.Slot = 40})), "<nothing>");
  EXPECT_FALSE(Loader.FileExists(u"low.txt", {.Slot = 5}));
}

TEST_F(FileLoaderGame, NamesNeverLeaveTheGameFolder) {
  // The entry stored under a climbing name exists inside the pack, but no normalised request can
  // name it.
  MakePack(Pack(0), {{u"..\\secret.txt", "in pack"}, {u"script\\main.txt", "main"}});
  F.Write("secret.txt", "outside");
  ASSERT_TRUE(Loader.Mount(Game, {}));
  EXPECT_EQ(S(Loader.LoadFile(u"..\\secret.txt")), "<nothing>");
  EXPECT_EQ(S(Loader.LoadFile(u"GameData\\..\\..\\secret.txt")), "<nothing>");
  EXPECT_FALSE(Loader.FileExists(u"../secret.txt"));
  // System is popped by the first ".." and GameData by the second, leaving Script\\main.txt. That
  // matches the pack's entry despite the different case.
  EXPECT_EQ(S(Loader.LoadFile(u"/GameData//System/../../Script/main.txt")), "main");
}

TEST_F(FileLoaderGame, MountingNeedsASoundPackAndKeepsWhatItHadOnFailure) {
  // With no pack at all, mounting fails and ErrorText mentions the missing pack.
  EXPECT_FALSE(Loader.Mount(Game, {}));
  EXPECT_NE(Loader.ErrorText().find("no pack"), std::string::npos) << Loader.ErrorText();

  MakePack(Pack(0), {{u"a.txt", "a"}});
  ASSERT_TRUE(Loader.Mount(Game, {}));

  // A second game whose pack is damaged: refused, the first stays mounted.
  const auto other = F / "other";
  MakePack(other / "GameData" / "data1.pack", {{u"b.txt", "b"}});
  // Cutting the pack to 500 bytes removes its trailer, so the whole second mount is refused, and
  // the error names that file.
  std::filesystem::resize_file(other / "GameData" / "data1.pack", 500);
  TGamePath otherGame(other);
  EXPECT_FALSE(Loader.Mount(otherGame, {}));
  EXPECT_NE(Loader.ErrorText().find("data1.pack"), std::string::npos) << Loader.ErrorText();
  // The failed mount left the first game's packs attached.
  EXPECT_EQ(S(Loader.LoadFile(u"a.txt")), "a");

  Loader.Unmount();
  EXPECT_EQ(S(Loader.LoadFile(u"a.txt")), "<nothing>");
}

TEST_F(FileLoaderGame, PackAndIndexNamesIgnoreCase) {
  // The folder, the pack and the index each use a different letter case, and the loader still
  // matches them to slot 4.
  std::filesystem::create_directories(Root / "gamedata");
  MakePack(Root / "gamedata" / "DATA4.Pack", {{u"a.txt", "four"}});
  // The index maps a.txt to four zero bytes, which is entry number 0 as a 4-byte little-endian
  // value.
  THashTable index(512);
  const uint8_t zero[4] = {};
  index.Add(u"a.txt", zero, 4);
  ASSERT_TRUE(index.Save(Root / "gamedata" / "Data4.HASH", 1));
  ASSERT_TRUE(Loader.Mount(Game, {})) << Loader.ErrorText();
  ASSERT_NE(Loader.LocalPack(4), nullptr);
  // A non-null Hash shows that the index file was attached to the slot-4 pack.
  EXPECT_NE(Loader.LocalPack(4)->Hash, nullptr);
  EXPECT_EQ(S(Loader.LoadFile(u"A.TXT")), "four");
}

TEST_F(FileLoaderGame, BrokenEntriesGiveNothingAndReportTheirName) {
  MakePack(Pack(0), {{u"System\\A.txt", std::string(3000, 'a')}, {u"b.txt", "bbbbbbbbbbbb"}});
  FlipByte(Pack(0), 20, 0x08);  // inside the first entry's data
  ASSERT_TRUE(Loader.Mount(Game, {}));
  std::vector<std::u16string> broken;
  Loader.SetFileBrokenEvent([&](const std::u16string& name) { broken.push_back(name); });

  EXPECT_EQ(S(Loader.LoadFile(u"/system/a.TXT")), "<nothing>");
  // The event gets the normalised name in the caller's letter case, not the stored lowercase ID.
  EXPECT_EQ(broken, std::vector<std::u16string>{u"system\\a.TXT"});
  // FileExists consults only the directory, so a damaged entry still counts as present.
  EXPECT_TRUE(Loader.FileExists(u"system\\a.txt")) << "the entry is there, only its data is broken";
  EXPECT_EQ(S(Loader.LoadFile(u"b.txt")), "bbbbbbbbbbbb");
  EXPECT_EQ(broken.size(), 1u);

  // Without verification the damaged entry goes on to be unpacked; whatever
  // comes of it, damage is reported or the bytes are the entry's size.
  Loader.SetCrcCheck(false);
  EXPECT_FALSE(Loader.CrcCheck());
  const auto unchecked = Loader.LoadFile(u"system\\a.txt");
  // With checking off, unpacking the damaged data either yields 3000 bytes or reports the entry a
  // second time.
  EXPECT_TRUE(unchecked ? unchecked->size() == 3000 : broken.size() == 2);
  Loader.SetCrcCheck(true);
  EXPECT_EQ(S(Loader.LoadFile(u"system\\a.txt")), "<nothing>");
}

TEST_F(FileLoaderGame, CrcCheckSwitchesVerificationOfPlainEntries) {
  std::filesystem::create_directories(Pack(0).parent_path());
  {
    TFilePack p({}, Pack(0), true, true, 0, 0, false, false);
    // Compress 0 and code 0 store the bytes as they are, and entry data starts at offset 0, so
    // offset 3 is the '3'.
    ASSERT_EQ(p.Add(u"plain.bin", B("0123456789abcdef"), 0, 0), 0);
    ASSERT_TRUE(p.Save());
  }
  FlipByte(Pack(0), 3, 0x01);
  ASSERT_TRUE(Loader.Mount(Game, {}));
  EXPECT_EQ(S(Loader.LoadFile(u"plain.bin")), "<nothing>");
  Loader.SetCrcCheck(false);
  // With checking off, the flipped byte comes back: '3' xor 0x01 is '2'.
  EXPECT_EQ(S(Loader.LoadFile(u"plain.bin")), "0122456789abcdef");
}

TEST_F(FileLoaderGame, ReadCacheServesPackReadsUpToFourMiB) {
  const std::string small(1000, 's');
  // One byte over CacheableSize, so this read is never cached.
  const std::string big(size_t(TFileLoader::CacheableSize) + 1, 'b');
  std::filesystem::create_directories(Pack(0).parent_path());
  {
    TFilePack p({}, Pack(0), true, true, 0, 0, false, false);
    ASSERT_EQ(p.Add(u"small.txt", B(small), 0, 0), 0);
    ASSERT_EQ(p.Add(u"big.bin", B(big), 0, 0), 1);
    ASSERT_TRUE(p.Save());
  }
  Loose("loose.txt", "l");
  ASSERT_TRUE(Loader.Mount(Game, {}));

  // Limit 0: nothing is kept.
  EXPECT_EQ(S(Loader.LoadFile(u"small.txt")), small);
  // The cache limit starts at 0, so nothing is kept until SetCacheLimit.
  EXPECT_EQ(Loader.Cache().Count(), 0u);

  // 64 << 20 is 64 MiB, enough for both pack entries.
  Loader.SetCacheLimit(64 << 20);
  EXPECT_EQ(S(Loader.LoadFile(u"small.txt")), small);
  EXPECT_EQ(S(Loader.LoadFile(u"big.bin")), big);
  EXPECT_EQ(S(Loader.LoadFile(u"loose.txt")), "l");
  // big.bin is over the size limit and loose files are not cached, which leaves only small.txt.
  EXPECT_EQ(Loader.Cache().Count(), 1u) << "only the pack read of at most 4 MiB";

  // Damage the pack under the open file: the cached copy still serves the
  // name, a read restricted to one slot goes to the pack.
  FlipByte(Pack(0), 0, 0xFF);
  EXPECT_EQ(S(Loader.LoadFile(u"SMALL.txt")), small);
  // A slot-restricted read bypasses the cache and reads the damaged pack.
  EXPECT_EQ(S(Loader.LoadFile(u"small.txt", {.Slot = 0})), "<nothing>");
}

TEST_F(FileLoaderGame, LetterCaseWarningForScriptNamesOfLooseFiles) {
  Loose("System/Etc/Game.txt", "g");
  MakePack(Pack(0), {{u"Script\\Main.s", "m"}});
  ASSERT_TRUE(Loader.Mount(Game, {}));
  std::vector<std::pair<std::u16string, std::u16string>> warnings;
  Loader.SetUnicodeCaseEvent(
      [&](const std::u16string& asked, const std::u16string& stored) { warnings.push_back({asked, stored}); });

  // A script request whose letter case differs from the stored loose name still loads. It also
  // reports the asked name and the stored name, both normalised.
  EXPECT_EQ(S(Loader.LoadFile(u"system/etc/game.txt", {.FromScript = true})), "g");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].first, u"system\\etc\\game.txt");
  EXPECT_EQ(warnings[0].second, u"System\\Etc\\Game.txt");

  // The runtime's own requests, exact names and pack entries never warn.
  EXPECT_EQ(S(Loader.LoadFile(u"system\\etc\\game.txt")), "g");
  EXPECT_EQ(S(Loader.LoadFile(u"System\\Etc\\Game.txt", {.FromScript = true})), "g");
  // Pack IDs are stored lowercase, so a case difference in a pack entry raises no warning.
  EXPECT_EQ(S(Loader.LoadFile(u"script\\main.S", {.FromScript = true})), "m");
  EXPECT_TRUE(Loader.FileExists(u"System\\Etc\\Game.txt", {.FromScript = true}));
  EXPECT_EQ(warnings.size(), 1u);
  // A case-only mismatch warns on FileExists too, not only on LoadFile.
  EXPECT_TRUE(Loader.FileExists(u"SYSTEM\\etc\\Game.txt", {.FromScript = true}));
  EXPECT_EQ(warnings.size(), 2u);
}

TEST_F(FileLoaderGame, DiscPacksFillSlotsWithoutALocalPack) {
  const auto media = F / "media";
  const auto empty = media / "usb";
  const auto disc = media / "cdrom";
  std::filesystem::create_directories(empty);
  MakePack(Pack(0), {{u"a.txt", "local zero"}});
  MakePack(disc / "MyGame" / "data0.pack", {{u"a.txt", "disc zero"}});
  MakePack(disc / "MyGame" / "Data1.pack", {{u"a.txt", "disc one"}, {u"b.txt", "disc b"}});
  // An empty probe file is enough for the probe case, which only checks that it exists.
  F.Write("media/cdrom/MyGame/disc.id", "");

  const struct {
    const char* what;
    TDiscSettings disc;
    bool found;
  } cases[] = {
      {"probed by pack name", {u"mygame", u"", {empty, disc}}, true},
      {"probed by probe file", {u"MyGame\\", u"mygame\\DISC.ID", {empty, disc}}, true},
      {"no candidate has it", {u"MyGame", u"", {empty}}, false},
      {"probe file absent", {u"MyGame", u"mygame\\none.id", {disc}}, false},
      {"disc folder outside the medium", {u"..\\cdrom\\MyGame", u"", {empty}}, false},
      {"no disc configured", {u"", u"", {disc}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFileLoader loader;
    // A missing disc never makes the mount fail, because the local pack in slot 0 is enough.
    ASSERT_TRUE(loader.Mount(Game, {}, c.disc)) << loader.ErrorText();
    // When found, local slot 0 plus disc slot 1 (Data1.pack) make two packs. The disc's data0.pack
    // is not mounted because slot 0 is taken locally.
    EXPECT_EQ(loader.PackCount(), c.found ? 2 : 1);
    EXPECT_EQ(S(loader.LoadFile(u"b.txt")), c.found ? "disc b" : "<nothing>");
    // a.txt comes from disc slot 1, which is searched before local slot 0.
    EXPECT_EQ(S(loader.LoadFile(u"a.txt")), c.found ? "disc one" : "local zero");
    EXPECT_EQ(S(loader.LoadFile(u"a.txt", {.Slot = 0})), "local zero") << "a local pack is never replaced";
    if (c.found) {
      EXPECT_EQ(loader.DiscRoot(), disc / "MyGame");
      EXPECT_EQ(loader.DiscPack(1) != nullptr, true);
      EXPECT_EQ(loader.LocalPack(1), nullptr);
      EXPECT_EQ(loader.DiscPack(0), nullptr);
    }
  }
}

}  // namespace
}  // namespace kel
