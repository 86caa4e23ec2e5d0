/*
 * Checks TFilePack, whose image holds the entry data, then a directory of scrambled IDs each
 * followed by a fixed-size TFileData record, then a hash index and a trailer. Helpers make
 * deterministic inputs (Random, Text, KeyBlock). They build packs through TFilePack (MakePack,
 * PackImage) or independently from the record functions (Assemble), and damage bytes in place
 * (FlipByte, PutLe32, PutLe64). Groups of tests cover round trips over sizes, modes, key sizes and
 * ways of opening, the code functions, packs in host files, checksum limits, making and saving,
 * the exact layout, damage and truncation. Golden values pin the format.
 */
#include "archive/FilePack.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "archive/BytePairPack.h"
#include "archive/FilePackConstants.h"
#include "archive/HashTable.h"
#include "archive/PackCRC.h"
#include "archive/Scramble.h"
#include "archive/StringRecord.h"
#include "archive/TextUtil.h"
#include "platform/FileIO.h"
#include "platform/TempFolder.h"

namespace kel {
namespace {

using test::TTempFolder;

// ---------------------------------------------------------------------------
// Inputs

TBytes Random(size_t n, uint32_t seed) {
  // Deterministic, so a test can regenerate the same bytes to compare against a read. The seed is
  // mixed first so that neighbouring seeds start apart.
  TBytes b(n);
  uint32_t s = seed * 2654435761u + 1;
  for (auto& v : b) {
    s = s * 1103515245u + 12345u;
    // Each byte is bits 16 to 23 of the generator state.
    v = uint8_t(s >> 16);
  }
  return b;
}

// Words from a small vocabulary: packs well.
TBytes Text(size_t n, uint32_t seed) {
  // Eight words chosen by bits 16 to 18 of the state. They include a backslash, a quote and a CR
  // LF, and the last word is cut off so the result is exactly n bytes.
  static const char* words[] = {"the ", "pack ", "scene ", "\\t,\"", "@@top\r\n", "message ", "ruby ", "0123 "};
  TBytes b;
  b.reserve(n);
  uint32_t s = seed;
  while (b.size() < n) {
    s = s * 1103515245u + 12345u;
    for (const char* p = words[(s >> 16) & 7]; *p && b.size() < n; ++p) b.push_back(uint8_t(*p));
  }
  return b;
}

TBytes KeyBlock(size_t n) {
  TBytes k(n);
  // The block wraps modulo 256: 3, 10, 17, and so on. Its length alone decides which key parts it
  // reaches.
  for (size_t i = 0; i < n; ++i) k[i] = uint8_t(i * 7 + 3);
  return k;
}

// A failed read gives empty bytes, so a missing file compares equal to an empty image.
TBytes ReadAll(const std::filesystem::path& p) { return ReadWholeFile(p).value_or(TBytes{}); }

// Xors one byte of a file in place.
void FlipByte(const std::filesystem::path& p, int64_t at, uint8_t mask) {
  std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
  f.seekg(at);
  const auto b = uint8_t(f.get());
  f.seekp(at);
  f.put(char(b ^ mask));
}

void WriteAll(const std::filesystem::path& p, const TBytes& b) {
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Compress and Code default to 0, which stores the data plain.
struct TEntry {
  std::u16string ID;
  TBytes Data;
  int32_t Compress = 0;
  int32_t Code = 0;
};

// Makes a pack file from entries; true when every step succeeded.
bool MakePack(const std::filesystem::path& file, std::span<const uint8_t> key, const std::vector<TEntry>& entries) {
  TFilePack p(key, file, false, true, 0, 0, false, false);
  for (const auto& e : entries)
    if (p.Add(e.ID, e.Data, e.Compress, e.Code) < 0) return false;
  // Error is checked after Save too, so a failure recorded during Save is not missed.
  return p.Save() && !p.Error();
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT needs a void function.
TBytes PackImage(std::span<const uint8_t> key, const std::vector<TEntry>& entries) {
  TTempFolder f;
  EXPECT_TRUE(MakePack(f / "p.pack", key, entries));
  return ReadAll(f / "p.pack");
}

// A null stream gives empty bytes, the same as an empty entry. Tests that must tell the two apart
// compare with nullptr.
TBytes StreamBytes(const std::unique_ptr<TMemoryStream>& s) { return s ? s->Data() : TBytes{}; }

// A small pack with every kind of entry, used by the damage tests.
std::vector<TEntry> MixedEntries() {
  // Covers code 0, 1 and 2 with and without compression, an empty entry and IDs in mixed case.
  return {
      {u"System\\Game.txt", Text(900, 1), 1, 0},
      {u"bg\\Sky.png", Random(3001, 2), 0, 1},
      {u"Script\\main.s", Text(5000, 3), 1, 2},
      {u"empty", {}, 0, 0},
      {u"se\\click.ogg", Random(2000, 4), 0, 0},
      {u"voice\\a.ogg", Random(777, 5), 1, 1},
  };
}

uint32_t Le32(const TBytes& b, size_t at) {
  // Reads 4 little-endian bytes, the order of the fields in the trailer and the directory.
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
void PutLe32(TBytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void PutLe64(TBytes& b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// ---------------------------------------------------------------------------
// Round trips

TEST(FilePack, RoundTripsEverySizeContentAndMode) {
  // Sizes straddle the 8-byte block and 8192 and include 0.
  const size_t sizes[] = {0, 1, 7, 8, 9, 13, 255, 4096, 8191, 8193, 40000};
  const struct {
    int32_t compress, code;
  } modes[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}, {0, 3}, {7, -1}};
  // No key; a key that only feeds the code table; a key that also changes the key data.
  for (size_t keySize : {size_t(0), size_t(128), size_t(300)}) {
    SCOPED_TRACE("key block of " + std::to_string(keySize) + " bytes");
    const TBytes key = KeyBlock(keySize);
    std::vector<TEntry> entries;
    for (size_t s : sizes)
      for (int content = 0; content < 3; ++content)
        for (const auto& m : modes) {
          TBytes data = content == 0 ? TBytes(s, 0) : content == 1 ? Text(s, uint32_t(s)) : Random(s, uint32_t(s));
          // The running number keeps every ID unique, and the mixed case checks that IDs are
          // lowercased.
          entries.push_back({u"Dir\\File" + IntToU16(int64_t(entries.size())) + u".BIN", std::move(data), m.compress,
                             m.code});
        }
    TTempFolder f;
    const auto file = f / "round.pack";
    ASSERT_TRUE(MakePack(file, key, entries));

    struct {
      const char* how;
      std::unique_ptr<TFilePack> pack;
    } opened[] = {
        {"locked", std::make_unique<TFilePack>(key, file, true)},
        {"reopened per read", std::make_unique<TFilePack>(key, file, false)},
        {"whole file in memory", std::make_unique<TFilePack>(key, file, false, false, 0, 0, true, false)},
        {"memory image", std::make_unique<TFilePack>(key, ReadAll(file))},
    };
    for (auto& o : opened) {
      SCOPED_TRACE(o.how);
      TFilePack& p = *o.pack;
      ASSERT_FALSE(p.Error()) << p.ErrorText();
      ASSERT_EQ(p.Count(), int32_t(entries.size()));
      EXPECT_EQ(p.LoadVersion(), 30);
      for (int32_t i = 0; i < p.Count(); ++i) {
        const TEntry& e = entries[size_t(i)];
        SCOPED_TRACE(Utf16ToUtf8(e.ID));
        // IDs come back lowercased (ASCII only).
        EXPECT_EQ(p.ID(i), LowerAscii(e.ID));
        EXPECT_EQ(StreamBytes(p.Get(i)), e.Data);
        EXPECT_EQ(p.GetNo(LowerAscii(e.ID)), i);
        const TFileData& d = p.FileData(i);
        // RestoryLength is the original size. Length is the stored size, which equals it only for
        // plain entries.
        EXPECT_EQ(d.RestoryLength, int64_t(e.Data.size()));
        EXPECT_EQ(d.Compress, e.Compress);
        EXPECT_EQ(d.Code, e.Code);
        if (e.Compress == 0) {
          EXPECT_EQ(d.Length, int64_t(e.Data.size()));
        }
        // Get leaves the sizes of its last read behind, readable through the LastState accessors.
        EXPECT_EQ(p.LastStateOrigSize(), int64_t(e.Data.size()));
        EXPECT_EQ(p.LastStatePackSize(), d.Length);
      }
      // Lookups ignore ASCII case.
      EXPECT_EQ(StreamBytes(p.Get(u"dir\\file5.bin")), entries[5].Data);
      EXPECT_EQ(StreamBytes(p.Get(u"DIR\\FILE5.BIN")), entries[5].Data);
    }
  }
}

TEST(FilePack, EmptyPlainEntryHasLengthAndCrcZero) {
  // The last flag builds in memory, so nothing is written and the path is never used.
  TFilePack p({}, TTempFolder().Path() / "unused.pack", false, true, 0, 0, false, true);
  ASSERT_EQ(p.Add(u"a", {}, 0, 0), 0);
  EXPECT_EQ(p.FileData(0).Length, 0);
  // An empty plain entry stores 0 bytes and its CRC is 0.
  EXPECT_EQ(p.FileData(0).CRC, 0u);
  EXPECT_EQ(p.FileData(0).Offset, 0);
}

TEST(FilePack, PackOnlyWhenSmallerStoresIncompressibleEntriesAsTheyAre) {
  for (bool onlySmaller : {false, true}) {
    TTempFolder f;
    {
      TFilePack p({}, f / "p.pack", true, true, 0, 0, false, false);
      // Random data grows when packed, so with this flag on it is stored with Compress 0, while
      // text still packs and keeps Compress 1.
      p.SetPackOnlyWhenSmaller(onlySmaller);
      ASSERT_EQ(p.Add(u"random", Random(5000, 1), 1, 1), 0);
      ASSERT_EQ(p.Add(u"text", Text(5000, 1), 1, 1), 1);
      ASSERT_TRUE(p.Save());
    }
    TFilePack p({}, f / "p.pack", true);
    EXPECT_EQ(p.FileData(0).Compress, onlySmaller ? 0 : 1);
    EXPECT_EQ(p.FileData(1).Compress, 1);
    EXPECT_EQ(StreamBytes(p.Get(0)), Random(5000, 1));
    EXPECT_EQ(StreamBytes(p.Get(1)), Text(5000, 1));
  }
}

TEST(FilePack, ListsIDsInEntryOrderAndIndexNamesTheNewerDuplicate) {
  const TBytes image = PackImage({}, {{u"B.txt", {1}}, {u"a.TXT", {2}}, {u"b.TXT", {3, 3}}});
  TFilePack p({}, image);
  ASSERT_FALSE(p.Error()) << p.ErrorText();
  // The list keeps every entry in order, duplicates included, all lowercased.
  EXPECT_EQ(p.GetFileList(), (std::vector<std::u16string>{u"b.txt", u"a.txt", u"b.txt"}));
  // The index names the later of the two b.txt entries, so lookup by name gives entry 2. Entry 0
  // is still reachable by number.
  EXPECT_EQ(p.GetNo(u"B.TXT"), 2);
  EXPECT_EQ(StreamBytes(p.Get(u"b.txt")), (TBytes{3, 3}));
  EXPECT_EQ(StreamBytes(p.Get(0)), (TBytes{1}));
  EXPECT_EQ(p.GetNo(u"missing"), -1);
  EXPECT_FALSE(p.Exists(u""));
}

TEST(FilePack, EntryNumbersOutsideTheDirectoryGiveNothing) {
  const TBytes image = PackImage({}, MixedEntries());
  TFilePack p({}, image);
  int broken = 0;
  p.SetOnFileBroken([&](const std::u16string&) { ++broken; });
  // Negative numbers, Count itself and both int32 extremes all fall outside the directory.
  for (int32_t no : {-1, p.Count(), INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(p.Get(no), nullptr) << no;
    EXPECT_EQ(p.Check(no), TEntryStatus::esNoEntry);
  }
  // A missing entry is not damage, so the broken event is never called.
  EXPECT_EQ(broken, 0);
}

// ---------------------------------------------------------------------------
// Code functions

TEST(FilePack, CodeFunctionsScrambleWholeBlocksAndInvert) {
  const auto table = MakeCodeTable(KeyBlock(200));
  const auto otherTable = MakeCodeTable(KeyBlock(150));
  for (size_t n : {size_t(0), size_t(7), size_t(8), size_t(13), size_t(64), size_t(1003)}) {
    const TBytes plain = Random(n, uint32_t(n) + 9);
    // Returns a scrambled copy, leaving plain for the comparisons.
    auto coded = [&](int32_t code, std::u16string_view id, int32_t key, const auto& t) {
      TBytes b = plain;
      CodeEntry(b, code, id, key, t, TScrambleDirection::sdScramble);
      return b;
    };
    for (int32_t code : {1, 2}) {
      SCOPED_TRACE("code " + std::to_string(code) + ", " + std::to_string(n) + " bytes");
      TBytes b = coded(code, u"a\\b.png", 1234, table);
      // The last n mod 8 bytes stay plain; every whole block changes.
      EXPECT_TRUE(std::equal(b.end() - std::ptrdiff_t(n % 8), b.end(), plain.end() - std::ptrdiff_t(n % 8)));
      for (size_t blk = 0; blk + 8 <= n; blk += 8)
        EXPECT_NE(0, std::memcmp(b.data() + blk, plain.data() + blk, 8)) << "block at " << blk;
      // Restoring with the same ID, key and table gives back the input.
      CodeEntry(b, code, u"a\\b.png", 1234, table, TScrambleDirection::sdRestore);
      EXPECT_EQ(b, plain);
      if (n >= 8) {
        // The ID, the key and the length all take part.
        EXPECT_NE(coded(code, u"a\\c.png", 1234, table), coded(code, u"a\\b.png", 1234, table));
        EXPECT_NE(coded(code, u"a\\b.png", 1235, table), coded(code, u"a\\b.png", 1234, table));
        // One extra byte changes the length, and the first block then scrambles differently.
        TBytes longer = plain;
        longer.push_back(0);
        CodeEntry(longer, code, u"a\\b.png", 1234, table, TScrambleDirection::sdScramble);
        EXPECT_NE(TBytes(longer.begin(), longer.begin() + 8), TBytes(b.begin(), b.begin() + 8));
      }
    }
    if (n >= 8) {
      // Only code 2 uses the code table; values above 2 act as 2; 0 and below do nothing.
      EXPECT_EQ(coded(1, u"x", 5, table), coded(1, u"x", 5, otherTable));
      EXPECT_NE(coded(2, u"x", 5, table), coded(2, u"x", 5, otherTable));
      EXPECT_NE(coded(1, u"x", 5, table), coded(2, u"x", 5, table));
    }
    // Values 3 and above act as code 2, while 0 and negative values leave the data alone.
    EXPECT_EQ(coded(3, u"x", 5, table), coded(2, u"x", 5, table));
    EXPECT_EQ(coded(0, u"x", 5, table), plain);
    EXPECT_EQ(coded(-4, u"x", 5, table), plain);
  }
}

TEST(FilePack, KeyBlockFeedsOnlyTheCodeTableWhenReading) {
  const TBytes key = KeyBlock(300);
  const TBytes text = Text(3000, 8);
  // A 300-byte key block reaches both the key data and the code table. All three entries are
  // compressed.
  const TBytes image = PackImage(key, {{u"plain", text, 1, 0}, {u"one", text, 1, 1}, {u"two", text, 1, 2}});
  // The directory opens without the key (the key data is in the trailer) ...
  TFilePack noKey({}, image);
  ASSERT_FALSE(noKey.Error()) << noKey.ErrorText();
  EXPECT_EQ(StreamBytes(noKey.Get(u"plain")), text);
  EXPECT_EQ(StreamBytes(noKey.Get(u"one")), text);
  // ... but code 2 needs the caller's code table: the packed data does not restore.
  EXPECT_EQ(noKey.Get(u"two"), nullptr);
  EXPECT_EQ(noKey.LastStatus(), TEntryStatus::esRestore);
  TFilePack withKey(key, image);
  EXPECT_EQ(StreamBytes(withKey.Get(u"two")), text);
  // Both read the same key from the trailer, whatever the caller passed.
  EXPECT_EQ(withKey.Key(), noKey.Key());
}

// ---------------------------------------------------------------------------
// Regions of a host file

TEST(FilePack, PackAppendedToAHostFileAtBeginPos) {
  // The host's first million bytes must stay untouched, and the pack starts right after them.
  constexpr int64_t begin = 1000000;
  const TBytes host = Random(size_t(begin), 77);
  const std::vector<TEntry> entries = MixedEntries();
  for (bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "built in memory" : "written in place");
    TTempFolder f;
    const auto file = f / "installer.bin";
    WriteAll(file, host);
    {
      // Making at BeginPos = EndPos = begin means the pack is written from the end of the host.
      TFilePack p({}, file, false, true, begin, begin, false, inMemory);
      ASSERT_FALSE(p.Error()) << p.ErrorText();
      for (const auto& e : entries) ASSERT_GE(p.Add(e.ID, e.Data, e.Compress, e.Code), 0) << p.ErrorText();
      ASSERT_TRUE(p.Save()) << p.ErrorText();
      EXPECT_EQ(p.EndPos(), int64_t(std::filesystem::file_size(file)));
    }
    const TBytes all = ReadAll(file);
    ASSERT_GT(all.size(), host.size());
    EXPECT_TRUE(std::equal(host.begin(), host.end(), all.begin())) << "the host's bytes are untouched";

    // The reading region runs from begin to the end of the file.
    TFilePack p({}, file, true, false, begin, int64_t(all.size()), false, false);
    ASSERT_FALSE(p.Error()) << p.ErrorText();
    ASSERT_EQ(p.Count(), int32_t(entries.size()));
    for (const auto& e : entries) EXPECT_EQ(StreamBytes(p.Get(e.ID)), e.Data);
    EXPECT_EQ(p.FileData(0).Offset, 0) << "offsets are relative to BeginPos";

    // The same bytes read as a whole file do not form a pack.
    TFilePack whole({}, file, true, false, 0, 0, false, false);
    EXPECT_TRUE(whole.Error());
    EXPECT_EQ(whole.Count(), 0);

    // A region followed by more data reads up to its EndPos.
    TBytes longer = all;
    longer.insert(longer.end(), 100, 0xEE);
    // The memory constructor takes the same region bounds, so the 100 trailing bytes are ignored.
    TFilePack inner({}, longer, begin, int64_t(all.size()));
    ASSERT_FALSE(inner.Error()) << inner.ErrorText();
    EXPECT_EQ(StreamBytes(inner.Get(u"script\\main.s")), entries[2].Data);

    // Regions that do not lie in the file are refused.
    for (auto [b, e] : {std::pair<int64_t, int64_t>{-1, 5000}, {begin, int64_t(all.size()) + 1}, {5000, 100}}) {
      TFilePack bad({}, file, true, false, b, e, false, false);
      EXPECT_TRUE(bad.Error()) << b << ".." << e;
    }
  }
}

TEST(FilePack, RegionBeyondFourGiBInASparseHost) {
  TTempFolder f;
  const auto file = f / "sparse.bin";
  // 5 GiB puts every offset past 32 bits. The host is made sparse by resize_file, and the test is
  // skipped where that fails.
  constexpr int64_t begin = 5ll << 30;
  {
    std::ofstream(file, std::ios::binary) << "host";
    std::error_code ec;
    std::filesystem::resize_file(file, uintmax_t(begin), ec);
    if (ec) GTEST_SKIP() << "no sparse files here: " << ec.message();
  }
  const std::vector<TEntry> entries = MixedEntries();
  {
    TFilePack p({}, file, false, true, begin, begin, false, false);
    for (const auto& e : entries) ASSERT_GE(p.Add(e.ID, e.Data, e.Compress, e.Code), 0) << p.ErrorText();
    ASSERT_TRUE(p.Save()) << p.ErrorText();
  }
  const auto size = int64_t(std::filesystem::file_size(file));
  TFilePack p({}, file, false, false, begin, size, false, false);
  ASSERT_FALSE(p.Error()) << p.ErrorText();
  for (const auto& e : entries) EXPECT_EQ(StreamBytes(p.Get(e.ID)), e.Data);
}

TEST(FilePack, DirectoryRecordsKeepSizesAboveTwoGiB) {
  // Fields run Offset, Length, RestoryLength, Compress, Code, CRC, as in Assemble. Length and
  // RestoryLength are above 2 GiB, so they must be read as unsigned.
  const TFileData big{5ll << 30, 0xC0000000ll, 0xFFFFFFFFll, 1, 2, 0x89ABCDEFu};
  TMemoryStream ms;
  TBinaryWriter w(ms);
  WriteFileData(w, big);
  ASSERT_EQ(ms.Size(), filepack::FileDataSize);
  TBinaryReader r(ms.View());
  const TFileData back = ReadFileData(r);
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(back.Offset, big.Offset);
  EXPECT_EQ(back.Length, big.Length);
  EXPECT_EQ(back.RestoryLength, big.RestoryLength);
  EXPECT_EQ(back.CRC, big.CRC);

  // 27 bytes is one short of the 28-byte record, so the reader must end not Ok.
  TBinaryReader cut(ms.View().first(27));
  ReadFileData(cut);
  EXPECT_FALSE(cut.Ok());
}

// ---------------------------------------------------------------------------
// Checksums

TEST(FilePack, ChecksumIsVerifiedBelowSixteenMiBOnly) {
  TTempFolder f;
  const auto file = f / "crc.pack";
  // 16 MiB - 1, exactly 16 MiB, and a small entry. They are plain, so they lie at offsets 0,
  // 0xFFFFFF and 0x1FFFFFF.
  const int64_t sizes[] = {0xFFFFFF, 0x1000000, 3000};
  std::vector<TEntry> entries;
  for (int64_t s : sizes) entries.push_back({u"e" + IntToU16(s), TBytes(size_t(s), uint8_t(s)), 0, 0});
  ASSERT_TRUE(MakePack(file, {}, entries));
  // Damage the first byte of every entry.
  int64_t at = 0;
  for (int64_t s : sizes) {
    FlipByte(file, at, 0x40);
    // Plain entries lie back to back, so each next one starts at the previous offset plus its
    // size.
    at += s;
  }

  TFilePack p({}, file, true);
  ASSERT_FALSE(p.Error()) << p.ErrorText();
  std::vector<std::string> events;
  p.SetOnFileBroken([&](const std::u16string& id) { events.push_back("method " + Utf16ToUtf8(id)); });
  // The plain callback captures nothing, so it reaches the vector through a static pointer.
  static std::vector<std::string>* plainEvents;
  plainEvents = &events;
  p.SetGOnFileBroken([](const std::u16string& id) { plainEvents->push_back("plain " + Utf16ToUtf8(id)); });

  // Below 16 MiB: discarded, both events in order.
  EXPECT_EQ(p.Get(0), nullptr);
  EXPECT_EQ(p.LastStatus(), TEntryStatus::esChecksum);
  // The method event fires before the plain event, each once.
  EXPECT_EQ(events, (std::vector<std::string>{"method e16777215", "plain e16777215"}));
  // Exactly 16 MiB stored bytes: returned unchecked.
  const auto big = p.Get(1);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->Size(), 0x1000000u);
  // Returned even though its first byte is damaged.
  EXPECT_NE(big->Data(), entries[1].Data);
  // EventLock: nothing, silently.
  events.clear();
  // The second argument suppresses both events. The small entry still fails its check and gives
  // nothing.
  EXPECT_EQ(p.Get(2, true), nullptr);
  EXPECT_TRUE(events.empty());
  // Check verifies every size and calls no event.
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(p.Check(i), TEntryStatus::esChecksum) << i;
  EXPECT_TRUE(events.empty());
  // Verification off: the damaged bytes come back.
  p.SetCRCCheck(false);
  const auto small = p.Get(2);
  ASSERT_NE(small, nullptr);
  // With checking off, the flipped byte comes back as stored.
  EXPECT_EQ(small->Data()[0], entries[2].Data[0] ^ 0x40);
}

// ---------------------------------------------------------------------------
// Making and saving

TEST(FilePack, AddAndSaveOnlyWhileMaking) {
  TTempFolder f;
  ASSERT_TRUE(MakePack(f / "r.pack", {}, {{u"a", {1, 2, 3}}}));
  TFilePack reading({}, f / "r.pack", true);
  ASSERT_FALSE(reading.Error());
  // A reading pack refuses Add with -1 and records an error.
  EXPECT_EQ(reading.Add(u"b", TBytes{1}, 0, 0), -1) << "a failed Add must not look like entry 0";
  EXPECT_TRUE(reading.Error());
  EXPECT_FALSE(reading.Save());

  TFilePack making({}, f / "m.pack", false, true, 0, 0, false, false);
  // An empty ID and one of 32768 characters are refused, while 32767 characters are accepted.
  EXPECT_EQ(making.Add(u"", TBytes{1}, 0, 0), -1);
  EXPECT_EQ(making.Add(std::u16string(32768, u'x'), TBytes{1}, 0, 0), -1);
  EXPECT_EQ(making.Add(std::u16string(32767, u'x'), TBytes{1}, 0, 0), 0);
  EXPECT_EQ(making.Add(u"second", TBytes{2}, 0, 0), 1);
  ASSERT_TRUE(making.Save()) << making.ErrorText();
  // After Save the pack is no longer making, so Add and a second Save both fail.
  EXPECT_EQ(making.Add(u"late", TBytes{3}, 0, 0), -1);
  EXPECT_FALSE(making.Save()) << "making ends with Save";
  TFilePack back({}, f / "m.pack", true);
  EXPECT_EQ(back.Count(), 2);
}

// Names in a folder, for checking that nothing but the pack was left behind.
std::vector<std::string> Listing(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FilePack, NothingIsWrittenWithoutSave) {
  for (bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "in memory" : "to a file");
    TTempFolder f;
    const auto file = f / "data0.pack";
    // Old content that must survive a pack destroyed without Save.
    WriteAll(file, {'o', 'l', 'd'});
    {
      TFilePack p({}, file, false, true, 0, 0, false, inMemory);
      ASSERT_EQ(p.Add(u"a", Text(5000, 1), 1, 1), 0);
    }
    EXPECT_EQ(ReadAll(file), (TBytes{'o', 'l', 'd'}));
    // The unsaved pack leaves neither its data nor any temporary file behind.
    EXPECT_EQ(Listing(f.Path()), std::vector<std::string>{"data0.pack"}) << "no temporary file is left";
    {
      TFilePack p({}, file, false, true, 0, 0, false, inMemory);
      ASSERT_EQ(p.Add(u"a", Text(5000, 1), 1, 1), 0);
      ASSERT_TRUE(p.Save()) << p.ErrorText();
    }
    EXPECT_EQ(Listing(f.Path()), std::vector<std::string>{"data0.pack"});
    TFilePack back({}, file, true);
    EXPECT_EQ(StreamBytes(back.Get(u"a")), Text(5000, 1));
  }
}

TEST(FilePack, SaveReportsWriteErrors) {
  TTempFolder f;
  const auto missing = f / "no" / "such" / "folder" / "x.pack";
  // Built in memory: the failure shows at Save, not at destruction.
  TFilePack mem({}, missing, false, true, 0, 0, false, true);
  ASSERT_EQ(mem.Add(u"a", TBytes{1}, 0, 0), 0);
  EXPECT_FALSE(mem.Save());
  EXPECT_TRUE(mem.Error());
  EXPECT_NE(mem.ErrorText().find("x.pack"), std::string::npos) << mem.ErrorText();
  // Written to a file: the failure shows at once.
  TFilePack file({}, missing, false, true, 0, 0, false, false);
  EXPECT_TRUE(file.Error());
  EXPECT_EQ(file.Add(u"a", TBytes{1}, 0, 0), -1);
  EXPECT_FALSE(file.Save());
  // A host file that does not exist cannot take a pack in place.
  TFilePack host({}, f / "missing.bin", false, true, 100, 100, false, false);
  EXPECT_TRUE(host.Error());
  EXPECT_FALSE(std::filesystem::exists(f / "missing.bin"));
}

TEST(FilePack, ShortFormMakesOrReads) {
  TTempFolder f;
  const auto file = f / "s.pack";
  {
    // The short form with true makes a pack.
    TFilePack p({}, file, true);
    EXPECT_TRUE(p.Making());
    EXPECT_EQ(p.Add(u"x", TBytes{9}, 0, 0), 0);
    EXPECT_TRUE(p.Save());
  }
  // With false it reads without keeping the file open, so each Get reopens it.
  TFilePack p({}, file, false);
  EXPECT_FALSE(p.Making());
  EXPECT_TRUE(p.IfRead());
  EXPECT_EQ(StreamBytes(p.Get(u"x")), TBytes{9});
  std::filesystem::remove(file);
  EXPECT_FALSE(p.IfRead()) << "not kept open, and the file is gone";
  EXPECT_EQ(p.Get(u"x"), nullptr);
  // The file is gone, so Get fails with esReadError.
  EXPECT_EQ(p.LastStatus(), TEntryStatus::esReadError);
}

TEST(FilePack, SameInputGivesTheSameBytes) {
  const TBytes key = KeyBlock(256);
  // Output depends only on the inputs, and the key changes the bytes.
  EXPECT_EQ(PackImage(key, MixedEntries()), PackImage(key, MixedEntries()));
  EXPECT_NE(PackImage(key, MixedEntries()), PackImage({}, MixedEntries()));
}

// ---------------------------------------------------------------------------
// Layout, built independently of TFilePack from the record formats

struct TLayout {
  // Entries are stored plain.
  std::vector<std::pair<std::u16string, TBytes>> Entries;  // plain entries
  // Each index record is the entry number as 4 little-endian bytes.
  std::vector<std::pair<std::u16string, int32_t>> Index;   // ID -> number
  int32_t Count = -1;                                       // -1: Entries.size()
};

TBytes Assemble(const TLayout& l) {
  // An empty key block gives the base key data, and PackKey derives the key that scrambles the IDs
  // and the check text.
  const auto keyData = MakeKeyData({});
  const int32_t key = PackKey(keyData);
  TMemoryStream ms;
  TBinaryWriter w(ms);
  std::vector<TFileData> fd;
  for (const auto& [id, data] : l.Entries) {
    // Plain entries have Length equal to RestoryLength, and offsets count from the start of the
    // data.
    fd.push_back({int64_t(ms.Size()), int64_t(data.size()), int64_t(data.size()), 0, 0, PackCRC(data)});
    w.Bytes(data);
  }
  const auto dataSize = int64_t(ms.Size());
  for (size_t i = 0; i < fd.size(); ++i) {
    SaveStringCode(w, l.Entries[i].first, uint32_t(key));
    WriteFileData(w, fd[i]);
  }
  // The index comes right after the directory, and its size is measured from where its Save
  // starts.
  THashTable index(256);
  index.SetDataSize(4);
  for (const auto& [id, no] : l.Index) {
    const uint8_t rec[4] = {uint8_t(no), uint8_t(no >> 8), uint8_t(no >> 16), uint8_t(no >> 24)};
    index.Add(id, rec, 4);
  }
  const size_t indexStart = ms.Size();
  EXPECT_TRUE(index.Save(&ms, 1));
  // Moves to the end so the writes that follow append after the index.
  ms.Seek(ms.Size());
  const auto indexSize = uint32_t(ms.Size() - indexStart);
  // The trailer runs: scrambled check text (32), index size (4), key data, 768 zero bytes, magic
  // (16), count (4), data size (8).
  uint8_t check[32];
  std::memcpy(check, filepack::CheckText, 32);
  ScrambleBlock(check, 32, TScrambleDirection::sdScramble, uint32_t(key));
  w.Bytes(check, 32);
  w.U32(indexSize);
  w.Bytes(keyData.data(), keyData.size());
  w.Bytes(TBytes(768, 0));
  uint8_t magic[16] = "FILEPACKVER3.1";  // any case
  w.Bytes(magic, 16);
  w.I32(l.Count >= 0 ? l.Count : int32_t(l.Entries.size()));
  w.I64(dataSize);
  return ms.Release();
}

TEST(FilePack, LayoutMatchesTheRecordFormats) {
  const TLayout l{{{u"a.txt", Text(100, 1)}, {u"sub\\b.bin", Random(33, 2)}}, {{u"a.txt", 0}, {u"sub\\b.bin", 1}}};
  const TBytes assembled = Assemble(l);
  TBytes made = PackImage({}, {{u"A.txt", Text(100, 1)}, {u"Sub\\B.bin", Random(33, 2)}});
  // Only the magic's letter case differs.
  std::memcpy(made.data() + made.size() - 28, "FILEPACKVER3.1", 14);
  EXPECT_EQ(made, assembled);
  TFilePack p({}, assembled);
  ASSERT_FALSE(p.Error()) << p.ErrorText();
  EXPECT_EQ(StreamBytes(p.Get(u"sub\\b.bin")), Random(33, 2));
}

TEST(FilePack, IndexMustAgreeWithTheDirectory) {
  const TBytes a = {1}, b = {2};
  const struct {
    const char* what;
    TLayout layout;
  } cases[] = {
      {"names another entry", {{{u"a", a}, {u"b", b}}, {{u"a", 1}, {u"b", 1}}}},
      {"number past the directory", {{{u"a", a}, {u"b", b}}, {{u"a", 0}, {u"b", 2}}}},
      {"negative number", {{{u"a", a}, {u"b", b}}, {{u"a", 0}, {u"b", -1}}}},
      {"misses an entry", {{{u"a", a}, {u"b", b}}, {{u"a", 0}}}},
      {"names an unknown ID", {{{u"a", a}}, {{u"a", 0}, {u"zz", 0}}}},
  };
  for (const auto& c : cases) {
    // Every index that disagrees with the directory makes the whole pack refused, with no entries.
    TFilePack p({}, Assemble(c.layout));
    EXPECT_TRUE(p.Error()) << c.what;
    EXPECT_EQ(p.Count(), 0) << c.what;
    EXPECT_EQ(p.Get(u"a"), nullptr) << c.what;
  }
}

// ---------------------------------------------------------------------------
// Damage

// Opens a damaged image: either refused cleanly, or every entry the damage
// did not touch reads back intact and a touched one is nothing or its size.
void ExpectContained(const TBytes& image, const std::vector<TEntry>& entries, int32_t touched, const std::string& what) {
  // Opened from the damaged bytes in memory.
  TFilePack p({}, image);
  if (p.Error()) {
    EXPECT_EQ(p.Count(), 0) << what;
    EXPECT_EQ(p.Get(0), nullptr) << what;
    EXPECT_FALSE(p.ErrorText().empty()) << what;
    return;
  }
  ASSERT_EQ(p.Count(), int32_t(entries.size())) << what;
  for (int32_t i = 0; i < p.Count(); ++i) {
    // Unlike the first reading, touched may be -1 for index and trailer bytes, in which case every
    // entry must read back intact.
    const auto got = p.Get(i);
    if (i != touched) {
      EXPECT_EQ(StreamBytes(got), entries[size_t(i)].Data) << what << ", entry " << i;
    } else if (got) {
      EXPECT_EQ(got->Size(), entries[size_t(i)].Data.size()) << what;
    }
  }
}

TEST(FilePack, DamagedBytesAreRefusedOrContained) {
  const std::vector<TEntry> entries = MixedEntries();
  const TBytes good = PackImage({}, entries);
  TFilePack ref({}, good);
  ASSERT_FALSE(ref.Error());
  const auto dataSize = size_t(ref.DataSize());

  // Where each directory record lies: scrambled ID (2 + 2n) then 28 bytes.
  std::vector<std::pair<size_t, size_t>> records;
  // Directory records follow the data, one after another.
  size_t at = dataSize;
  for (const auto& e : entries) {
    const size_t len = 2 + 2 * e.ID.size() + filepack::FileDataSize;
    records.push_back({at, at + len});
    at += len;
  }
  // Maps a position to the entry whose data or directory record holds it, or -1 for index and
  // trailer bytes.
  auto touchedBy = [&](size_t pos) -> int32_t {
    for (int32_t i = 0; i < ref.Count(); ++i) {
      const TFileData& d = ref.FileData(i);
      if (pos >= size_t(d.Offset) && pos < size_t(d.Offset + d.Length)) return i;
      if (pos >= records[size_t(i)].first && pos < records[size_t(i)].second) return i;
    }
    return -1;
  };
  // Every byte after the data (directory, index, trailer), and a stride through the data.
  for (size_t pos = 0; pos < good.size(); pos += pos < dataSize ? 7 : 1) {
    // Flips the lowest and the highest bit.
    for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80)}) {
      TBytes bad = good;
      bad[pos] ^= flip;
      ExpectContained(bad, entries, touchedBy(pos), "flip at " + std::to_string(pos));
    }
  }
}

TEST(FilePack, TruncatedPacksAreRefused) {
  const TBytes good = PackImage({}, MixedEntries());
  // Steps by 13 until the last 1500 bytes, which hold the directory, index and trailer, then steps
  // by 1.
  for (size_t n = 0; n < good.size(); n += n + 1500 < good.size() ? 13 : 1) {
    TFilePack p({}, TBytes(good.begin(), good.begin() + std::ptrdiff_t(n)));
    EXPECT_TRUE(p.Error()) << n;
    EXPECT_EQ(p.Count(), 0) << n;
  }
  // A pack file cut short after it was opened without being kept open.
  TTempFolder f;
  WriteAll(f / "cut.pack", good);
  TFilePack p({}, f / "cut.pack", false);
  ASSERT_FALSE(p.Error());
  // The directory was read at open, so the cut only shows when Get reads the data again.
  std::filesystem::resize_file(f / "cut.pack", good.size() / 2);
  for (int32_t i = 0; i < p.Count(); ++i) EXPECT_EQ(p.Get(i), nullptr) << i;
}

TEST(FilePack, TrailerAndDirectoryFieldsAreChecked) {
  const std::vector<TEntry> entries = MixedEntries();
  const TBytes good = PackImage({}, entries);
  TFilePack ref({}, good);
  const size_t trailer = good.size() - filepack::TrailerSize;
  const auto dataSize = uint64_t(ref.DataSize());
  const uint32_t indexSize = Le32(good, trailer + filepack::TrailerIndexSize);
  // The first directory record's TFileData (entry 0).
  const size_t rec0 = size_t(dataSize) + 2 + 2 * entries[0].ID.size();
  const auto len0 = uint32_t(ref.FileData(0).Length);
  const auto count = uint32_t(ref.Count());

  const struct {
    const char* what;
    size_t at;
    uint64_t value;
    int width;
  } cases[] = {
      {"count -1", trailer + filepack::TrailerCount, 0xFFFFFFFF, 4},
      {"count + 1", trailer + filepack::TrailerCount, count + 1, 4},
      {"count - 1", trailer + filepack::TrailerCount, count - 1, 4},
      {"count huge", trailer + filepack::TrailerCount, 0x7FFFFFFF, 4},
      {"data size -1", trailer + filepack::TrailerDataSize, ~0ull, 8},
      {"data size + 8", trailer + filepack::TrailerDataSize, dataSize + 8, 8},
      {"data size - 8", trailer + filepack::TrailerDataSize, dataSize - 8, 8},
      {"data size huge", trailer + filepack::TrailerDataSize, 1ull << 62, 8},
      {"index size 0", trailer + filepack::TrailerIndexSize, 0, 4},
      {"index size + 1", trailer + filepack::TrailerIndexSize, indexSize + 1u, 4},
      {"index size - 1", trailer + filepack::TrailerIndexSize, indexSize - 1u, 4},
      {"index size huge", trailer + filepack::TrailerIndexSize, 0xFFFFFFFF, 4},
      {"offset -1", rec0, ~0ull, 8},
      {"offset past the data", rec0, dataSize, 8},
      {"offset so the entry ends past the data", rec0, dataSize - len0 + 1, 8},
      {"offset beyond 2^63", rec0, 0x8000000000000000ull, 8},
      {"length above 2 GiB", rec0 + 8, 0x90000000, 4},
      {"length 4 GiB - 1", rec0 + 8, 0xFFFFFFFF, 4},
      {"length reaching into the directory", rec0 + 8, dataSize + 1, 4},
  };
  for (const auto& c : cases) {
    TBytes bad = good;
    if (c.width == 4) PutLe32(bad, c.at, uint32_t(c.value));
    else PutLe64(bad, c.at, c.value);
    TFilePack p({}, bad);
    EXPECT_TRUE(p.Error()) << c.what;
    EXPECT_EQ(p.Count(), 0) << c.what;
  }

  // Fields a reader ignores, and sizes that only spoil one entry.
  TBytes reserved = good;
  // The reserved trailer field is never checked.
  PutLe32(reserved, trailer + filepack::TrailerReserved, 0xDEADBEEF);
  EXPECT_FALSE(TFilePack({}, reserved).Error());
  TBytes restory = good;
  // RestoryLength sits at rec0 + 12. A wrong value spoils only entry 0, with esRestore.
  PutLe32(restory, rec0 + 12, uint32_t(entries[0].Data.size() + 1));
  TFilePack p({}, restory);
  ASSERT_FALSE(p.Error());
  EXPECT_EQ(p.Get(0), nullptr);
  EXPECT_EQ(p.LastStatus(), TEntryStatus::esRestore);
  EXPECT_EQ(StreamBytes(p.Get(1)), entries[1].Data);
}

// ---------------------------------------------------------------------------
// Golden vectors: the fixed values of the format.  A change here makes every
// pack already shipped unreadable.

TEST(FilePack, GoldenConstants) {
  EXPECT_STREQ(filepack::Magic, "FilePackVer3.1");
  EXPECT_STREQ(filepack::CheckText, "KELBRIGHT pack trailer check 3.1");
  // Only the first 16 bytes of the base key data are pinned, plus the CRC of its first 256.
  const TBytes keyHead(filepack::KeyDataBase.begin(), filepack::KeyDataBase.begin() + 16);
  EXPECT_EQ(keyHead, (TBytes{0xA5, 0x66, 0x18, 0xBB, 0x95, 0xFC, 0x2C, 0x8A, 0x5C, 0xCF, 0xE4, 0x2C, 0x5B, 0x9D, 0xF8, 0xDE}));
  EXPECT_EQ(PackCRC(filepack::KeyDataBase.data(), 256), 0xEFED1988u);
  EXPECT_EQ(PackKey(MakeKeyData({})), 0x0FED1988);
  EXPECT_EQ(PackKey(MakeKeyData(KeyBlock(256))), 0x03AE3A59);
  // A block under 256 bytes leaves the key data at its base.
  EXPECT_EQ(PackKey(MakeKeyData(KeyBlock(255))), PackKey(MakeKeyData({}))) << "short key blocks leave the key data";
  const auto table = MakeCodeTable({});
  EXPECT_EQ(table[0], 0x3AFE78A2u);
  EXPECT_EQ(table[255], 0x151009BEu);
  const auto keyed = MakeCodeTable(KeyBlock(200));
  EXPECT_EQ(keyed[0], 0x764F6EA1u);
  EXPECT_EQ(keyed[255], 0xD5358351u);
  // A block under 128 bytes leaves the code table at its base.
  EXPECT_EQ(MakeCodeTable(KeyBlock(127)), table) << "short key blocks leave the code table";

  // Both start as the same 24 bytes, three whole blocks, so every byte is scrambled.
  TBytes one = Random(24, 1), two = Random(24, 1);
  CodeEntry(one, 1, u"system\\game.txt", 0x01234567, keyed, TScrambleDirection::sdScramble);
  CodeEntry(two, 2, u"system\\game.txt", 0x01234567, keyed, TScrambleDirection::sdScramble);
  EXPECT_EQ(one, (TBytes{0xDA, 0x53, 0x23, 0x6C, 0x8E, 0x05, 0x42, 0xF8, 0x22, 0xE2, 0x1C, 0xD4, 0x89, 0xC5, 0x8C, 0x17, 0xD0, 0xEE, 0x42, 0xBD, 0x9D, 0x08, 0x0D, 0x6B}));
  EXPECT_EQ(two, (TBytes{0xD6, 0x65, 0xE1, 0xC3, 0xB9, 0x67, 0xA5, 0xB5, 0xC4, 0x2E, 0x9D, 0xD2, 0xC6, 0x98, 0x31, 0xFE, 0xA3, 0x82, 0x10, 0x25, 0x24, 0x32, 0xA2, 0x34}));
}

TEST(FilePack, GoldenPack) {
  const TBytes image = PackImage(KeyBlock(256), {{u"System\\A.txt", Text(100, 1), 0, 0},
                                                 {u"b.bin", Text(300, 2), 1, 1},
                                                 {u"c\\d.dat", Random(50, 3), 0, 2},
                                                 {u"e", {}, 0, 0}});
  // The size and CRC pin every byte of the image.
  EXPECT_EQ(image.size(), 1746u);
  EXPECT_EQ(PackCRC(image), 0x126820DEu);
  // The first 40 trailer bytes cover the scrambled check text, the index size and the first 4
  // bytes of the key data.
  const TBytes trailerHead(image.end() - filepack::TrailerSize, image.end() - filepack::TrailerSize + 40);
  EXPECT_EQ(trailerHead, (TBytes{0x2C, 0x79, 0x89, 0xF2, 0x35, 0x75, 0x82, 0xF8, 0x3F, 0xD3, 0xC0, 0x6D, 0x11, 0x94, 0x9B, 0x72, 0x02, 0x2C, 0xF1, 0xA7, 0x2D, 0x60, 0xF3, 0xB3, 0x33, 0xC3, 0xC5, 0x6E, 0x44, 0xCD, 0x04, 0x3D, 0xCB, 0x00, 0x00, 0x00, 0xA6, 0x6C, 0x09, 0xA3}));
}

}  // namespace
}  // namespace kel
