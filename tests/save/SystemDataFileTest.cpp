/*
 * Checks the system-data file that BuildSystemDataFile writes and ParseSystemDataFile reads. It
 * round-trips three parts in each mode 0 to 2, refuses a wrong key, damaged fields and every
 * truncated file, and survives any single flipped payload byte. It also checks a disk save that
 * keeps the previous file as a backup. Damage goes into the payload and the envelope is then
 * re-made, so each change reaches the system-data parser instead of being stopped by the envelope.
 */
#include "save/SystemDataFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

#include <filesystem>

#include "archive/BytePairPack.h"
#include "archive/CodecTestData.h"
#include "archive/Scramble.h"
#include "save/SaveConstants.h"
#include "save/SaveFile.h"
#include "save/SaveTestData.h"

namespace kel {
namespace {

using codectest::Lcg;
using codectest::Pattern;

// Build and parse must use the same key; the "wrong key" case below parses with kSysKey + 1.
constexpr uint32_t kSysKey = 0x123456;

// Three parts of different lengths, so a length field that is swapped or misread shows up as a
// mismatch.
TSystemDataParts Sample() {
  TSystemDataParts p;
  p.Variables = Pattern(3000, 5, 2);
  p.FileLog = Lcg(200, 3);
  p.LabelLog = Lcg(90, 4);
  return p;
}

// Part 1 as stored: after the 124-byte header and its length.
TBytes StoredPart1(const TBytes& file) {
  // The file must open; Payload gives nullopt otherwise and the dereference assumes it did.
  const TBytes p = *savetest::Payload(file);
  int32_t n;
  // The part-1 length is a 32-bit value read in host byte order right after the header: with a
  // 124-byte header it sits at bytes 124 to 127 and the data starts at byte 128.
  std::memcpy(&n, p.data() + SystemDataHeaderSize, 4);
  return TBytes(p.begin() + SystemDataHeaderSize + 4, p.begin() + SystemDataHeaderSize + 4 + n);
}

TEST(SystemDataFile, RoundTripsInEveryMode) {
  const TSystemDataParts in = Sample();
  for (int32_t mode : {0, 1, 2}) {
    std::string error;
    const auto file = BuildSystemDataFile(in, mode, kSysKey, &error);
    ASSERT_TRUE(file) << error;
    const auto out = ParseSystemDataFile(*file, kSysKey, &error);
    ASSERT_TRUE(out) << mode << ": " << error;
    EXPECT_EQ(out->Variables, in.Variables);
    EXPECT_EQ(out->FileLog, in.FileLog);
    EXPECT_EQ(out->LabelLog, in.LabelLog);
    EXPECT_EQ(out->Compress, mode);
    // Modes 0 and 1 both pack the variables with byte-pair packing.
    TBytes part1 = StoredPart1(*file);
    // Part 1 is stored scrambled under the key, so it is restored before the unpack attempt.
    ScrambleBlock(part1, TScrambleDirection::sdRestore, kSysKey);
    // With bhRequireMagic only a real byte-pair block unpacks, so this is true for modes 0 and 1
    // and false for mode 2.
    EXPECT_EQ(BpeUnpackBytes(part1, TBpeHeader::bhRequireMagic).has_value(), mode != 2) << mode;
  }
  // Empty parts are fine.
  const auto file = BuildSystemDataFile(TSystemDataParts{}, 2, kSysKey);
  ASSERT_TRUE(file);
  const auto out = ParseSystemDataFile(*file, kSysKey);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->Variables.empty() && out->FileLog.empty() && out->LabelLog.empty());
  // Mode 3 lies outside 0 to 2 and is refused when building, not only when parsing.
  EXPECT_FALSE(BuildSystemDataFile(in, 3, kSysKey));
}

TEST(SystemDataFile, RefusesForeignAndDamagedFiles) {
  const TBytes file = *BuildSystemDataFile(Sample(), 2, kSysKey);
  struct Case {
    const char* what;
    TBytes file;
    uint32_t key;
  };
  // Byte 127 is the last byte of the part-1 length, so 0x40 there makes the length far larger than
  // the file. Byte 130 lies inside the stored part-1 data.
  const Case cases[] = {
      {"wrong key", file, kSysKey + 1},
      {"magic", savetest::ChangePayload(file, [](TBytes& p) { p[11] = '3'; }), kSysKey},
      {"mode 3", savetest::ChangePayload(file, [](TBytes& p) { p[56] = 3; }), kSysKey},
      {"mode -1", savetest::ChangePayload(file, [](TBytes& p) { p[59] = 0xFF; }), kSysKey},
      {"part 1 too long", savetest::ChangePayload(file, [](TBytes& p) { p[127] = 0x40; }), kSysKey},
      {"part 3 negative", savetest::ChangePayload(file, [](TBytes& p) { p[p.size() - 91] = 0x80; }), kSysKey},
      {"packed variables", savetest::ChangePayload(file, [](TBytes& p) { p[130] ^= 0x55; }), kSysKey},
  };
  for (const auto& c : cases) {
    std::string error;
    // Every refusal must also leave a message in error.
    EXPECT_FALSE(ParseSystemDataFile(c.file, c.key, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  // Every proper prefix is refused, the empty file at n = 0 included.
  for (size_t n = 0; n < file.size(); ++n) {
    ASSERT_FALSE(ParseSystemDataFile(TBytes(file.begin(), file.begin() + n), kSysKey)) << n;
  }
  const TBytes payload = *savetest::Payload(file);
  for (size_t i = 0; i < payload.size(); ++i) {
    TBytes p = payload;
    p[i] ^= 0xA5;
    // The result is not checked; only a return without a crash is required.
    ParseSystemDataFile(savetest::Wrap(p), kSysKey);  // refused or read, never a fault
  }
}

TEST(SystemDataFile, FileSaveKeepsABackup) {
  // The process id keeps concurrent test runs out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("kel-sysdata-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "SystemData.dat";
  TSystemDataParts a = Sample(), b = Sample();
  b.Variables = {7, 7, 7};
  std::string error;
  ASSERT_TRUE(SaveSystemDataFile(path, a, 2, kSysKey, &error)) << error;
  // The second save must move the first file to SaveBackupPath before it writes, which the two
  // loads below confirm.
  ASSERT_TRUE(SaveSystemDataFile(path, b, 1, kSysKey, &error)) << error;
  EXPECT_EQ(LoadSystemDataFile(path, kSysKey)->Variables, b.Variables);
  EXPECT_EQ(LoadSystemDataFile(SaveBackupPath(path), kSysKey)->Variables, a.Variables);
  EXPECT_FALSE(LoadSystemDataFile(dir / "missing.dat", kSysKey, &error));
  // A failed load names the file it tried in the error text.
  EXPECT_NE(error.find("missing.dat"), std::string::npos);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kel
