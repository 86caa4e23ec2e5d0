/*
 * Exercises THashFilePack, which reads and makes a .pack file together with an optional separate
 * .hash index held as a THashTable. Make builds a three-entry pack through Add and then Save.
 * WriteIndex writes a .hash of its own whose records are little-endian entry numbers, so a test
 * can hand the pack an index that does not match it. Each test then opens the files for reading
 * and checks lookups, the Hash and Pack members, the error state and what is left on disk.
 */
#include "archive/HashFilePack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "archive/FilePackConstants.h"
#include "archive/HashTable.h"
#include "platform/FileIO.h"
#include "platform/TempFolder.h"

namespace kel {
namespace {

using test::TTempFolder;

// Copies each char of the text into one byte, so B("beta") gives the four bytes of "beta".
TBytes B(std::string_view s) { return TBytes(s.begin(), s.end()); }
// A failed Get returns null; mapping that to empty bytes lets a test compare contents without
// dereferencing null.
TBytes Content(const std::unique_ptr<TMemoryStream>& s) { return s ? s->Data() : TBytes{}; }

// data.pack (and data.hash with index) holding a, b, c.
void Make(const std::filesystem::path& base, bool index) {
  // The third argument true opens the pack for making, as MakingReplacesBothFilesOnlyOnSave shows.
  // The last argument decides whether Save also writes data.hash, which
  // ReadsThroughTheSeparateIndexOrThePacksOwn checks on disk.
  THashFilePack p({}, base, true, true, index);
  ASSERT_FALSE(p.Error()) << p.ErrorText();
  // Add returns the new entry's number, counting from 0 in the order of adding. The test checks
  // only that number and varies the two trailing arguments between entries.
  ASSERT_EQ(p.Add(u"A.txt", B("alpha"), 1, 1), 0);
  ASSERT_EQ(p.Add(u"b.txt", B("beta"), 0, 0), 1);
  // The IDs keep mixed case and a backslash so that later lookups in other cases prove case
  // folding.
  ASSERT_EQ(p.Add(u"Sub\\C.txt", B("gamma"), 0, 1), 2);
  ASSERT_TRUE(p.Save()) << p.ErrorText();
}

void WriteIndex(const std::filesystem::path& file, const std::vector<std::pair<std::u16string, int32_t>>& map) {
  THashTable t(filepack::HashIndexTableSize);
  for (const auto& [id, no] : map) {
    // Stores the entry number as four little-endian bytes, so 99 becomes {99, 0, 0, 0}.
    const uint8_t rec[4] = {uint8_t(no), uint8_t(no >> 8), uint8_t(no >> 16), uint8_t(no >> 24)};
    t.Add(id, rec, 4);
  }
  // The table is written to the given path with mode 1, the same mode value Save(&ms, mode) stores
  // in HashTableTest.
  ASSERT_TRUE(t.Save(file, 1));
}

TEST(HashFilePack, NamesItsFilesByExtension) {
  // Only reading is asked for, so the paths need not exist; the .hash name is derived by swapping
  // the extension.
  THashFilePack p({}, "/games/x/GameData/data3.pack", false, true);
  EXPECT_EQ(p.PackFilename, "/games/x/GameData/data3.pack");
  EXPECT_EQ(p.HashFilename, "/games/x/GameData/data3.hash");
  THashFilePack q({}, "/games/x/data7", false, true);
  // A base with no extension gets ".pack" appended: data7 becomes data7.pack.
  EXPECT_EQ(q.PackFilename, "/games/x/data7.pack");
}

TEST(HashFilePack, ReadsThroughTheSeparateIndexOrThePacksOwn) {
  // The same lookups must succeed whether entries are found through data.hash or through the pack
  // alone.
  for (bool index : {true, false}) {
    SCOPED_TRACE(index ? "with .hash" : "without .hash");
    TTempFolder f;
    Make(f / "data", index);
    EXPECT_EQ(std::filesystem::exists(f / "data.hash"), index);
    THashFilePack p({}, f / "data.pack", false, true);
    ASSERT_FALSE(p.Error()) << p.ErrorText();
    // Hash is loaded only when data.hash exists on disk.
    EXPECT_EQ(p.Hash != nullptr, index);
    // Lookups ignore ASCII case, so "a.TXT" finds the entry added as "A.txt".
    EXPECT_TRUE(p.Exists(u"a.TXT"));
    EXPECT_EQ(Content(p.Get(u"sub\\c.txt")), B("gamma"));
    EXPECT_EQ(Content(p.Get(u"A.txt")), B("alpha"));
    EXPECT_FALSE(p.Exists(u"missing"));
    EXPECT_EQ(p.Get(u"missing"), nullptr);
  }
}

TEST(HashFilePack, StaleSeparateIndexIsCheckedAgainstThePack) {
  TTempFolder f;
  Make(f / "data", false);
  // An index from some other pack: wrong numbers, numbers past the end, a
  // name the pack does not hold.
  WriteIndex(f / "data.hash", {{u"a.txt", 1}, {u"b.txt", 99}, {u"zzz", 0}});
  THashFilePack p({}, f / "data", false, true);
  ASSERT_FALSE(p.Error()) << p.ErrorText();
  ASSERT_NE(p.Hash, nullptr);
  // Correct contents despite the wrong numbers show that Get confirms every index hit against the
  // pack rather than trusting it.
  EXPECT_EQ(Content(p.Get(u"a.txt")), B("alpha"));
  EXPECT_EQ(Content(p.Get(u"b.txt")), B("beta"));
  EXPECT_EQ(Content(p.Get(u"sub\\c.txt")), B("gamma"));
  // The index names zzz, but the pack does not hold it, so Exists is false.
  EXPECT_FALSE(p.Exists(u"zzz"));
}

TEST(HashFilePack, DamagedFilesMarkThePackBroken) {
  TTempFolder f;
  Make(f / "data", true);
  {
    // The index keeps only the start of a header, so loading it fails.
    std::ofstream(f / "data.hash", std::ios::binary | std::ios::trunc) << "HashVer1.4 but nothing else";
    THashFilePack p({}, f / "data", false, true);
    EXPECT_TRUE(p.Error());
    EXPECT_EQ(p.Hash, nullptr) << "a damaged index is dropped";
    // The damaged index sets Error and is dropped, yet the pack still serves entries on its own.
    EXPECT_EQ(Content(p.Get(u"b.txt")), B("beta"));
  }
  std::filesystem::remove(f / "data.hash");
  // Cutting one byte off the pack makes it unreadable; the error text names the pack file, and
  // nothing is reported as existing.
  std::filesystem::resize_file(f / "data.pack", std::filesystem::file_size(f / "data.pack") - 1);
  THashFilePack p({}, f / "data", false, true);
  EXPECT_TRUE(p.Error());
  EXPECT_NE(p.ErrorText().find("data.pack"), std::string::npos) << p.ErrorText();
  EXPECT_FALSE(p.Exists(u"a.txt"));
}

TEST(HashFilePack, WithoutAPackNothingExists) {
  TTempFolder f;
  // A missing pack is not an error: Pack stays null, and reading is still allowed.
  THashFilePack p({}, f / "none", false, true);
  EXPECT_FALSE(p.Error());
  EXPECT_EQ(p.Pack, nullptr);
  EXPECT_FALSE(p.Exists(u"a"));
  EXPECT_EQ(p.Get(u"a"), nullptr);
  EXPECT_TRUE(p.IfRead());
  // Without a pack, Add refuses with -1 and Save fails.
  EXPECT_EQ(p.Add(u"a", B("x"), 0, 0), -1);
  EXPECT_FALSE(p.Save());
}

TEST(HashFilePack, MakingReplacesBothFilesOnlyOnSave) {
  TTempFolder f;
  Make(f / "data", true);
  // The old bytes are kept so that the unsaved run below can be compared against them.
  const TBytes oldPack = *ReadWholeFile(f / "data.pack");
  const TBytes oldHash = *ReadWholeFile(f / "data.hash");
  {
    // Making starts a fresh pack, so the first Add is again number 0, and nothing on disk changes
    // until Save.
    THashFilePack p({}, f / "data", true, true);
    ASSERT_EQ(p.Add(u"new.txt", B("new"), 0, 0), 0);
  }
  EXPECT_EQ(*ReadWholeFile(f / "data.pack"), oldPack) << "not saved: the old pack stays";
  EXPECT_EQ(*ReadWholeFile(f / "data.hash"), oldHash);
  {
    // This pack is made with only four arguments and is saved without a .hash. Save therefore
    // removes the old index rather than leaving one that names entries the new pack lacks.
    THashFilePack p({}, f / "data", true, true);
    ASSERT_EQ(p.Add(u"new.txt", B("new"), 0, 0), 0);
    ASSERT_TRUE(p.Save()) << p.ErrorText();
  }
  EXPECT_FALSE(std::filesystem::exists(f / "data.hash")) << "the old index would name the old entries";
  THashFilePack p({}, f / "data", false, true);
  EXPECT_EQ(Content(p.Get(u"new.txt")), B("new"));
  EXPECT_FALSE(p.Exists(u"a.txt"));
}

TEST(HashFilePack, DamagedEntryGivesNothingWithoutEvents) {
  TTempFolder f;
  Make(f / "data", false);
  {
    // "alpha" is packed and scrambled at offset 0: damage its first byte.
    std::fstream io(f / "data.pack", std::ios::binary | std::ios::in | std::ios::out);
    // Flips one bit of the pack's first byte, which the existing comment places inside the stored
    // form of "alpha".
    const char c = char(io.get() ^ 0x10);
    io.seekp(0);
    io.put(c);
  }
  THashFilePack p({}, f / "data", false, true);
  ASSERT_FALSE(p.Error());
  int events = 0;
  // The handler is installed after opening, so it sees only the calls below.
  p.Pack->SetOnFileBroken([&](const std::u16string&) { ++events; });
  // Exists still answers true because it does not read the damaged contents.
  EXPECT_TRUE(p.Exists(u"a.txt"));
  // The damaged contents fail their check: Get returns null and records esChecksum in LastStatus
  // without calling the broken-file handler.
  EXPECT_EQ(p.Get(u"a.txt"), nullptr);
  EXPECT_EQ(p.Pack->LastStatus(), TEntryStatus::esChecksum);
  EXPECT_EQ(events, 0);
  // The damage stays confined to one entry; b.txt still reads back correctly.
  EXPECT_EQ(Content(p.Get(u"b.txt")), B("beta"));
}

}  // namespace
}  // namespace kel
