/*
 * Exercises THashTable, which maps UTF-16 IDs, folded to lower case for A..Z only, to byte records
 * in one flat data area, finding them through buckets and a 32-slot lookup cache. The in-memory
 * tests pin bucket numbers, refused adds and gets, how overwrites of another size move records,
 * and cache eviction. The file tests pin the exact saved layout, round trips in each compression
 * mode and loading from the middle of a stream. TRawFile and OneBucketBody build files field by
 * field so that each damaged file can be fed to Load, which must refuse it without changing the
 * table or the stream position.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "archive/BinaryStream.h"
#include "archive/HashTable.h"
#include "archive/HashTableConstants.h"
#include "archive/Scramble.h"
#include "archive/StringHash.h"
#include "archive/StringRecord.h"
#include "archive/TextUtil.h"

namespace kel {
namespace {

// Little-endian: 0x08070605 gives {5, 6, 7, 8}.
TBytes Bytes4(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// Reads a 4-byte record and rebuilds it little-endian. A failed Get is reported with the ID
// narrowed to one char per UTF-16 unit.
uint32_t GetU32(THashTable& t, std::u16string_view id) {
  uint8_t b[4] = {};
  EXPECT_TRUE(t.Get(id, b, 4)) << std::string(id.begin(), id.end());
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// ---------------------------------------------------------------------------
// In memory

TEST(HashTable, BucketsAndMasks) {
  // For a power-of-two size up to 32768, the mask is size - 1; otherwise it is 0. Size 300
  // therefore has mask 0, yet its bucket 288 still lies below 300.
  const struct {
    int32_t size, mask;
    std::u16string id;
    int32_t bucket;
  } cases[] = {
      {256, 255, u"abcdefghi", 226},
      {256, 255, u"ab", 76},
      {256, 255, u"AB", 76},  // buckets come from the lower-cased ID
      {300, 0, u"ab", 288},
      {2, 1, u"ab", 0},
      {32768, 32767, u"ab", 588},
      {65536, 0, u"ab", 588},  // beyond 2^15 the remainder is used
      {1, 0, u"ab", 0},
      {0, 0, u"ab", 0},  // a table always has at least one bucket
  };
  // Each case gets a fresh table, so only its size affects the mask and bucket.
  for (const auto& c : cases) {
    THashTable t(c.size);
    EXPECT_EQ(t.TableMask(), c.mask) << c.size;
    EXPECT_EQ(t.Bucket(c.id), c.bucket) << c.size;
  }
}

TEST(HashTable, IDsIgnoreAsciiCaseOnly) {
  THashTable t(256);
  ASSERT_TRUE(t.Add(u"Data\\Title.png", Bytes4(7)));
  EXPECT_EQ(GetU32(t, u"DATA\\title.PNG"), 7u);
  // The ID is stored and listed in its folded form, not as it was added.
  EXPECT_EQ(t.GetIdList(), std::vector<std::u16string>{u"data\\title.png"});
  // Only A..Z fold: a full-width letter is another ID.
  ASSERT_TRUE(t.Add(u"\uFF21", Bytes4(1)));
  // U+FF21 and U+FF41 differ only in case outside A..Z, so they stay two IDs and the count becomes
  // 2.
  EXPECT_FALSE(t.Exists(u"\uFF41"));
  EXPECT_EQ(t.Count(), 2);
}

TEST(HashTable, RefusedAddsAndGets) {
  THashTable t(16);
  // An empty ID, null data and a negative length are each refused, and none of them adds an entry.
  EXPECT_FALSE(t.Add(u"", Bytes4(1)));
  EXPECT_FALSE(t.Add(u"x", nullptr, 4));
  EXPECT_FALSE(t.Add(u"x", Bytes4(1).data(), -1));
  // Get refuses an empty or absent ID before touching the buffer, so a null buffer is never used.
  EXPECT_FALSE(t.Get(u"", nullptr, 0));
  EXPECT_FALSE(t.Get(u"absent", nullptr, 0));
  EXPECT_EQ(t.Count(), 0);

  // A fixed data size of 4 makes Add refuse any other length and Get refuse any request longer
  // than a record.
  t.SetDataSize(4);
  const TBytes eight(8, 1);
  EXPECT_FALSE(t.Add(u"x", eight));
  EXPECT_EQ(t.Count(), 0);
  ASSERT_TRUE(t.Add(u"x", Bytes4(3)));
  uint8_t buf[8];
  EXPECT_FALSE(t.Get(u"x", buf, 8));
  EXPECT_TRUE(t.Get(u"x", buf, 4));
}

// Overwriting "a" with a 4-byte record of the same size keeps the data area at 8 bytes. Memory()
// still starts with a's new value, so the record was rewritten where it was.
TEST(HashTable, OverwriteOfSameSizeStaysInPlace) {
  THashTable t(256);
  t.Add(u"a", Bytes4(1));
  t.Add(u"b", Bytes4(2));
  ASSERT_TRUE(t.Add(u"A", Bytes4(0xDEADBEEF)));
  EXPECT_EQ(t.Count(), 2);
  EXPECT_EQ(t.MemorySize(), 8);
  EXPECT_EQ(GetU32(t, u"a"), 0xDEADBEEFu);
  EXPECT_EQ(GetU32(t, u"b"), 2u);
  EXPECT_EQ(std::memcmp(t.Memory(), Bytes4(0xDEADBEEF).data(), 4), 0);
}

// "a" sits before "b", so an 8-byte overwrite must not grow into b's bytes; reading both back
// proves it.
TEST(HashTable, LargerOverwriteNeverRunsIntoTheNextRecord) {
  THashTable t(256);
  t.Add(u"a", Bytes4(1));
  t.Add(u"b", Bytes4(2));
  const TBytes big = {9, 9, 9, 9, 8, 8, 8, 8};
  ASSERT_TRUE(t.Add(u"a", big));
  EXPECT_EQ(GetU32(t, u"b"), 2u);
  TBytes back(8);
  ASSERT_TRUE(t.Get(u"a", back));
  EXPECT_EQ(back, big);
  EXPECT_EQ(t.Count(), 2);

  // The last record grows where it is.
  const int64_t before = t.MemorySize();
  // After the move, "a" is the last record at 8 bytes, so 12 bytes add only 4 to the data area.
  ASSERT_TRUE(t.Add(u"a", TBytes(12, 5)));
  EXPECT_EQ(t.MemorySize(), before + 4);
  EXPECT_EQ(GetU32(t, u"b"), 2u);
}

TEST(HashTable, GetNeverReadsPastTheDataArea) {
  // The data area here is 8 bytes: "a" starts at offset 0 and "b" at offset 4.
  THashTable t(4);
  t.Add(u"a", Bytes4(1));
  t.Add(u"b", Bytes4(2));
  uint8_t buf[8];
  EXPECT_TRUE(t.Get(u"a", buf, 8));  // records carry no length: a reads into b
  // Reading 8 bytes from offset 4 would end at byte 12, past the 8-byte area, so Get refuses it; a
  // size near 2^40 is refused as well.
  EXPECT_FALSE(t.Get(u"b", buf, 8));
  EXPECT_FALSE(t.Get(u"b", buf, int64_t(1) << 40));
}

TEST(HashTable, LookupCacheForgetsAfterThirtyTwoOtherIDs) {
  THashTable t(256);
  for (int i = 0; i < 33; ++i) t.Add(u"id" + IntToU16(i), Bytes4(uint32_t(i)));
  // Init empties the cache, so AddCount restarts at 0 and the second loop alone fills it.
  t.Init();  // empties the cache too
  EXPECT_EQ(t.Cache().AddCount(), 0);
  for (int i = 0; i < 33; ++i) t.Add(u"id" + IntToU16(i), Bytes4(uint32_t(i)));
  // The 33 adds passed through the 32-slot cache: id0 fell out.
  EXPECT_EQ(t.Cache().Search(u"id0"), -1);
  EXPECT_GE(t.Cache().Search(u"id1"), 0);
  // id0 is still found through its bucket, even asked for as "ID0", and the lookup puts it back in
  // the cache.
  EXPECT_EQ(GetU32(t, u"ID0"), 0u);
  EXPECT_GE(t.Cache().Search(u"id0"), 0);
  EXPECT_EQ(GetU32(t, u"id32"), 32u);
}

TEST(HashTable, SetTableLengthDiscardsContent) {
  THashTable t(8);
  t.Add(u"a", Bytes4(1));
  // Changing the bucket count drops every ID and the whole data area.
  t.SetTableLength(300);
  EXPECT_EQ(t.TableSize(), 300);
  EXPECT_EQ(t.Count(), 0);
  EXPECT_EQ(t.MemorySize(), 0);
  EXPECT_FALSE(t.Exists(u"a"));
}

// ---------------------------------------------------------------------------
// Files

// A tiny table saved without compression, byte for byte: pins the layout, the
// body seed and the scrambler.
const uint8_t kGolden[] = {
    0x48, 0x61, 0x73, 0x68, 0x56, 0x65, 0x72, 0x31, 0x2E, 0x34, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x04, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x3C, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x00, 0x00, 0x73, 0x5C, 0x25, 0xD8, 0x73, 0x5C, 0x25, 0xD8, 0x2E, 0xD6, 0x5C, 0x76,  //
    0x2D, 0xD6, 0x3D, 0x76, 0xE7, 0x4F, 0x94, 0x14, 0xE4, 0x4F, 0xF5, 0x14, 0x62, 0xC9, 0xCB, 0xB2,  //
    0x9F, 0xC9, 0x4E, 0xB3, 0xF8, 0x43, 0x07, 0x51, 0x54, 0x43, 0x06, 0x51, 0x37, 0xBD, 0x6E, 0xED,  //
    0x0D, 0xBD, 0x3D, 0xEF, 0xF0, 0x36, 0x27, 0x8D, 0xC5, 0x32, 0x70, 0x8B, 0x07, 0x08, 0x09, 0x0A,
};

// The table has four buckets and two records of different lengths, and "A" is stored as "a".
// Saving with CompressNone must reproduce kGolden exactly.
TEST(HashTableFile, GoldenTable) {
  THashTable t(4);
  t.Add(u"A", TBytes{1, 2, 3, 4});
  t.Add(u"bc", TBytes{5, 6, 7, 8, 9, 10});
  TMemoryStream ms;
  ASSERT_TRUE(t.Save(&ms, hashtable::CompressNone));
  EXPECT_EQ(ms.Data(), TBytes(std::begin(kGolden), std::end(kGolden)));

  // The 256 passed here is replaced by the four buckets stored in the file.
  THashTable back(256);
  TMemoryStream in(TBytes(std::begin(kGolden), std::end(kGolden)));
  ASSERT_TRUE(back.Load(&in)) << back.ErrorText();
  EXPECT_EQ(back.TableSize(), 4);
  EXPECT_EQ(back.GetIdList(), (std::vector<std::u16string>{u"a", u"bc"}));
  TBytes bc(6);
  ASSERT_TRUE(back.Get(u"BC", bc));
  EXPECT_EQ(bc, (TBytes{5, 6, 7, 8, 9, 10}));
  // Load leaves the stream right after the body it read.
  EXPECT_EQ(in.Position(), sizeof(kGolden));
}

TEST(HashTableFile, RoundTripInEveryMode) {
  for (int32_t mode : {0, 1, 2, 7}) {
    THashTable t(512);
    t.SetDataSize(4);
    for (uint32_t i = 0; i < 300; ++i) t.Add(u"Script\\File" + IntToU16(i) + u".s", Bytes4(i * 3));
    TMemoryStream ms;
    ASSERT_TRUE(t.Save(&ms, mode)) << mode;
    // By TRawFile's layout, the 16-byte magic and four 32-bit fields come before the mode, so byte
    // 32 is the low byte of the stored mode.
    const int32_t stored = int32_t(ms.Data()[32]);
    // Modes 0, 1 and 2 are stored as given; mode 7 is written as mode 0, and the table still
    // round-trips.
    EXPECT_EQ(stored, mode == 7 ? 0 : mode);

    ms.Seek(0);
    THashTable back(256);
    ASSERT_TRUE(back.Load(&ms)) << mode << " " << back.ErrorText();
    EXPECT_FALSE(back.Error());
    EXPECT_EQ(back.TableSize(), 512);
    EXPECT_EQ(back.Count(), 300);
    EXPECT_EQ(back.DataSize(), 4);
    EXPECT_EQ(back.GetIdList(), t.GetIdList());
    // Every 37th ID is read back, spelled in another case, to check records as well as the ID
    // list.
    for (uint32_t i = 0; i < 300; i += 37) EXPECT_EQ(GetU32(back, u"script\\FILE" + IntToU16(i) + u".S"), i * 3);
  }
}

TEST(HashTableFile, EmptyTableRoundTrips) {
  THashTable t(1);
  TMemoryStream ms;
  ASSERT_TRUE(t.Save(&ms, hashtable::CompressBytePair));
  ms.Seek(0);
  THashTable back(8);
  // A successful Load replaces what the table held, so "old" disappears.
  back.Add(u"old", Bytes4(1));
  ASSERT_TRUE(back.Load(&ms)) << back.ErrorText();
  EXPECT_EQ(back.TableSize(), 1);
  EXPECT_EQ(back.Count(), 0);
  EXPECT_FALSE(back.Exists(u"old"));
}

TEST(HashTableFile, LowerCaseMagicIsAccepted) {
  TBytes file(std::begin(kGolden), std::end(kGolden));
  // Overwrites the magic's ten letters with lower case; Load still accepts the file, so the magic
  // check ignores case.
  std::memcpy(file.data(), "hashver1.4", 10);
  THashTable t(4);
  TMemoryStream ms(file);
  EXPECT_TRUE(t.Load(&ms)) << t.ErrorText();
  EXPECT_EQ(t.Count(), 2);
}

TEST(HashTableFile, LoadsAtTheStreamPositionAndStopsAfterTheBody) {
  TBytes file = {0xAA, 0xBB, 0xCC};
  file.insert(file.end(), std::begin(kGolden), std::end(kGolden));
  file.push_back(0x99);
  TMemoryStream ms(file);
  // Three bytes of junk come before the file and 0x99 after it. Load starts at position 3 and
  // stops before 0x99.
  ms.Seek(3);
  THashTable t(4);
  ASSERT_TRUE(t.Load(&ms)) << t.ErrorText();
  EXPECT_EQ(ms.Position(), 3 + sizeof(kGolden));
}

TEST(HashTableFile, LoadedRecordsKeepTheirNeighboursOnOverwrite) {
  THashTable t(4);
  TMemoryStream ms(TBytes(std::begin(kGolden), std::end(kGolden)));
  ASSERT_TRUE(t.Load(&ms));
  // "a" held 4 bytes in the file; 8 new bytes must not spill into "bc".
  ASSERT_TRUE(t.Add(u"a", TBytes(8, 0xEE)));
  TBytes bc(6);
  ASSERT_TRUE(t.Get(u"bc", bc));
  EXPECT_EQ(bc, (TBytes{5, 6, 7, 8, 9, 10}));
  TBytes a(8);
  ASSERT_TRUE(t.Get(u"a", a));
  EXPECT_EQ(a, TBytes(8, 0xEE));
}

// A file built field by field; the body is given plain (mode 0) and
// scrambled here, so that each damage can be placed exactly.
struct TRawFile {
  int32_t tableSize = 1;
  int32_t entryCount = 0;
  uint32_t dataSize = 0;
  int32_t mode = 0;
  TBytes body;
  int64_t bodySizeDelta = 0;  // added to the stored body size

  // The writes give a 68-byte header: the zero-padded magic, five 32-bit fields, two zero 32-bit
  // fields and 24 zero bytes. The body follows.
  TBytes Build() const {
    TMemoryStream ms;
    TBinaryWriter w(ms);
    uint8_t magic[16] = {};
    std::memcpy(magic, hashtable::Magic, 10);
    w.Bytes(magic, 16);
    w.I32(tableSize);
    w.I32(entryCount);
    w.U32(dataSize);
    // A bodySizeDelta of 1 makes the header claim one byte more than the file holds.
    w.U32(uint32_t(int64_t(body.size()) + bodySizeDelta));
    w.I32(mode);
    w.I32(0);
    w.I32(0);
    w.Bytes(TBytes(24, 0));
    TBytes b = body;
    // Scrambled with hashtable::BodySeed; because goodFile loads, Load undoes this with the same
    // seed.
    ScrambleBlock(b, TScrambleDirection::sdScramble, hashtable::BodySeed);
    w.Bytes(b);
    return ms.Release();
  }
};

// One bucket holding {ID, offset} entries, then the data area.
TBytes OneBucketBody(const std::vector<std::pair<std::u16string, int64_t>>& entries, const TBytes& data,
                     std::optional<uint32_t> count = std::nullopt) {
  TMemoryStream ms;
  TBinaryWriter w(ms);
  // The count can be overridden so that the bucket's stated size disagrees with the entries
  // written.
  w.U32(count ? *count : uint32_t(entries.size()));
  for (const auto& [id, offset] : entries) {
    // Each entry is the ID's string record, a 64-bit offset into the data area and the ID's
    // StringHash.
    SaveString(w, id);
    w.I64(offset);
    w.I32(StringHash(id));
  }
  w.Bytes(data);
  return ms.Release();
}

TEST(HashTableFile, DamagedFilesAreRefusedAndChangeNothing) {
  const TBytes good = OneBucketBody({{u"a", 0}, {u"b", 4}}, {1, 2, 3, 4, 5, 6, 7, 8});
  // Builds the valid two-entry file, then lets each case change one field before Build.
  auto file = [&](auto edit) {
    TRawFile f;
    f.entryCount = 2;
    f.dataSize = 8;
    f.body = good;
    edit(f);
    return f.Build();
  };
  struct TCase {
    const char* what;
    TBytes bytes;
  };
  const TBytes goodFile = file([](TRawFile&) {});
  TBytes badMagic = goodFile;
  // Only the first magic byte changes, so this case tests the magic check alone.
  badMagic[0] = 'X';
  const TCase cases[] = {
      {"empty", {}},
      {"magic", badMagic},
      {"short header", TBytes(goodFile.begin(), goodFile.begin() + 40)},
      {"zero buckets", file([](TRawFile& f) { f.tableSize = 0; })},
      {"negative buckets", file([](TRawFile& f) { f.tableSize = -3; })},
      {"more buckets than the body holds", file([](TRawFile& f) { f.tableSize = 0x7FFFFFFF; })},
      {"negative entry count", file([](TRawFile& f) { f.entryCount = -1; })},
      {"entry count above the index", file([](TRawFile& f) { f.entryCount = 3; })},
      {"entry count below the index", file([](TRawFile& f) { f.entryCount = 1; })},
      {"huge entry count", file([](TRawFile& f) { f.entryCount = 0x7FFFFFFF; })},
      {"body size past the end", file([](TRawFile& f) { f.bodySizeDelta = 1; })},
      {"data area cut short", file([](TRawFile& f) { f.dataSize = 9; })},
      {"huge bucket count", file([](TRawFile& f) { f.body = OneBucketBody({}, {}, 0x7FFFFFF0); })},
      {"negative bucket count", file([](TRawFile& f) {
         f.entryCount = 0;
         // 0x80000000 has the top bit set, so as a signed 32-bit count it is negative.
         f.body = OneBucketBody({}, {}, 0x80000000);
       })},
      {"offset past the data area", file([](TRawFile& f) { f.body = OneBucketBody({{u"a", 0}, {u"b", 9}}, TBytes(8)); })},
      {"negative offset", file([](TRawFile& f) { f.body = OneBucketBody({{u"a", 0}, {u"b", -1}}, TBytes(8)); })},
      {"index cut short", file([](TRawFile& f) {
         f.entryCount = 1;
         f.dataSize = 0;
         f.body = OneBucketBody({{u"abcdef", 0}}, {});
         f.body.resize(24);  // the ID record, then 6 of the offset's 8 bytes
       })},
      {"byte-pair body not packed", file([](TRawFile& f) { f.mode = 1; f.body = TBytes(40, 0xFF); })},
      {"run-length body not packed", file([](TRawFile& f) { f.mode = 2; })},
      // Found by fuzzing: code 0 stands for the pair (1, 0), whose right half
      // is code 0 again, so it can never be expanded.
      {"byte-pair code made of itself", file([](TRawFile& f) {
         f.mode = 1;
         f.body = {0x31, 0x50, 0x43, 0xFF, 1, 0, 0, 0, 8, 0, 0, 0,  // header: 16-bit lengths, 8 bytes
                   0x00, 0x01, 0x00,                              // code 0 = (1, 0)
                   0xFE, 0x80,                                    // codes 1..127 plain, then 128 plain
                   0xFE,                                          // codes 129..255 plain
                   0x01, 0x00, 0x00};                             // one packed byte: code 0
       })},
  };
  // Each case starts from a table of 16 buckets holding keep = 42. A refused load must leave the
  // error set with text, the stream rewound to 0 and the table exactly as it was.
  for (const auto& c : cases) {
    THashTable t(16);
    t.Add(u"keep", Bytes4(42));
    TMemoryStream ms(c.bytes);
    EXPECT_FALSE(t.Load(&ms)) << c.what;
    EXPECT_TRUE(t.Error()) << c.what;
    EXPECT_FALSE(t.ErrorText().empty()) << c.what;
    EXPECT_EQ(ms.Position(), 0u) << c.what;
    EXPECT_EQ(t.TableSize(), 16) << c.what;
    EXPECT_EQ(t.Count(), 1) << c.what;
    EXPECT_EQ(GetU32(t, u"keep"), 42u) << c.what;
  }
  // The undamaged file loads, and a later success clears the error.
  THashTable t(16);
  TMemoryStream bad(badMagic);
  EXPECT_FALSE(t.Load(&bad));
  TMemoryStream ms(goodFile);
  ASSERT_TRUE(t.Load(&ms)) << t.ErrorText();
  EXPECT_FALSE(t.Error());
  // b sits at offset 4, so its record is bytes 5..8, read little-endian as 0x08070605.
  EXPECT_EQ(GetU32(t, u"b"), 0x08070605u);
}

// Mode 5 is not one the Save test writes; Load still reads the body as plain.
TEST(HashTableFile, UnknownModeIsReadAsPlain) {
  TRawFile f;
  f.entryCount = 1;
  f.dataSize = 4;
  f.mode = 5;
  f.body = OneBucketBody({{u"a", 0}}, {1, 0, 0, 0});
  THashTable t(1);
  TMemoryStream ms(f.Build());
  ASSERT_TRUE(t.Load(&ms)) << t.ErrorText();
  EXPECT_EQ(GetU32(t, u"a"), 1u);
}

TEST(HashTableFile, SaveRefusesIDsTooLongForARecord) {
  THashTable t(4);
  // Add accepts a 40000-unit ID; only Save refuses it, and it sets Error.
  ASSERT_TRUE(t.Add(std::u16string(40000, u'x'), Bytes4(1)));
  TMemoryStream ms;
  EXPECT_FALSE(t.Save(&ms, 0));
  EXPECT_TRUE(t.Error());
  // A null stream is refused by both Save and Load.
  EXPECT_FALSE(t.Save(static_cast<TMemoryStream*>(nullptr), 0));
  THashTable u(4);
  EXPECT_FALSE(u.Load(static_cast<TMemoryStream*>(nullptr)));
}

TEST(HashTableFile, FilesOnDisk) {
  // The process ID keeps the folder apart from other test runs.
  const auto dir = std::filesystem::temp_directory_path() / ("kel_hashtable_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "index.hash";

  THashTable t(512);
  t.Add(u"Data0.pack", Bytes4(5));
  ASSERT_TRUE(t.Save(path, hashtable::CompressBytePair)) << t.ErrorText();
  // Saving by path leaves no ".tmp" file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "index.hash.tmp"));

  THashTable back(1);
  ASSERT_TRUE(back.Load(path)) << back.ErrorText();
  EXPECT_EQ(GetU32(back, u"data0.PACK"), 5u);

  // A missing file fails and sets Error but keeps the loaded contents.
  EXPECT_FALSE(back.Load(dir / "missing.hash"));
  EXPECT_TRUE(back.Error());
  EXPECT_EQ(GetU32(back, u"data0.pack"), 5u);
  // Saving into a folder that does not exist fails.
  EXPECT_FALSE(t.Save(dir / "no-such-folder" / "x.hash", 0));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kel
