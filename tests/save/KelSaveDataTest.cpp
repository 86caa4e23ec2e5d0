/*
 * Checks the save container TKelSaveData: round trips in packing modes 0, 1 and 2 with and without
 * a JPEG thumbnail, text lengths, header-only loads, and stream position after a load. It also
 * checks that wrong keys, newer formats and damaged or cut-off files are refused. Every refused
 * load must leave the object as it was, which Keeper and ExpectUnchanged set up and verify. The
 * file tests save to disk, keep one backup, and fork children that are stopped by a file-size
 * limit or SIGKILL while saving; whatever is on disk must then still load.
 */
#include "save/KelSaveData.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "archive/CodecTestData.h"
#include "archive/StringRecord.h"
#include "platform/FileIO.h"
#include "save/SaveDate.h"
#include "save/SaveFile.h"
#include "save/SaveTestData.h"

namespace kel {
namespace {

using codectest::Lcg;
using codectest::Pattern;

constexpr uint32_t kKey = 0x4B454C;

// A small picture with some structure, for the thumbnail.
void FillPicture(TARGB8888& pic, int32_t w, int32_t h) {
  // The picture is filled with opaque black first, and then every pixel is overwritten row by row
  // through its scan line.
  pic.SetSize(w, h, 0xFF000000u);
  for (int32_t y = 0; y < h; ++y) {
    uint32_t* row = pic.BMP()->ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      // Red rises with x and green with y, blue is fixed and alpha is full, so a decoded pixel can
      // be checked against its position. At width 32, x = 16 gives red 16*255/32 = 127.
      row[x] = 0xFF000000u | uint32_t(x * 255 / w) << 16 | uint32_t(y * 255 / h) << 8 | 0x40;
    }
  }
}

// Data that packs: runs, repeats and a little noise.
TBytes SampleData(size_t n) {
  TBytes d = Pattern(n, 3, 1);
  const TBytes noise = Lcg(n / 8, 7);
  // Every eighth byte is replaced with noise, n/8 bytes in all. For n = 5000 that is 625 bytes, at
  // indices 0, 8, up to 4992.
  for (size_t i = 0; i < noise.size(); ++i) d[i * 8] = noise[i];
  return d;
}

TBytes SaveToBytes(TKelSaveData& s, int32_t mode) {
  TMemoryStream ms;
  // EXPECT is used because ASSERT cannot return from a function that returns a value. On failure,
  // whatever the stream holds is returned.
  EXPECT_TRUE(s.Save(&ms, mode)) << s.LastError();
  return ms.Data();
}

TKelSaveData Filled(const TBytes& data, bool thumbnail) {
  TKelSaveData s(kKey);
  // Only the first and third texts are set; the others stay empty, and the round trip checks texts
  // 0, 2 and 7.
  s.SetHedder(u"chapter 1", u"", u"three");
  s.SetData(data);
  if (thumbnail) {
    TARGB8888 pic;
    FillPicture(pic, 32, 24);
    s.SetImage(pic);
  }
  return s;
}

TEST(KelSaveData, RoundTripsInEveryModeWithAndWithoutThumbnail) {
  const TBytes data = SampleData(5000);
  for (int32_t mode : {0, 1, 2}) {
    for (bool thumb : {false, true}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " thumbnail " << thumb);
      TKelSaveData s = Filled(data, thumb);
      // The date is captured before Save, so the loaded date can be compared with what the object
      // held.
      const double date = s.Hed.Date;
      const TBytes file = SaveToBytes(s, mode);

      TKelSaveData back(kKey);
      // The thumbnail size is set before Load. When no thumbnail is stored, the loaded picture is
      // a black one of this 4x3 size.
      back.ThumWidth = 4;
      back.ThumHeight = 3;
      ASSERT_TRUE(back.Load(file, true, true, true)) << back.LastError();
      ASSERT_TRUE(back.Dat);
      EXPECT_EQ(back.Dat->Data(), data);
      EXPECT_EQ(back.FSaveType, TISDCompress(mode));
      EXPECT_EQ(back.Hed.Date, date);
      // The header follows from the mode: Compress is set for modes 1 and 2, CompressType only for
      // mode 2, and format version 11 is written.
      EXPECT_EQ(back.Hed.FormatVersion, 11);
      EXPECT_EQ(back.Hed.Code, 1);
      EXPECT_EQ(back.Hed.Compress, mode == 0 ? 0 : 1);
      EXPECT_EQ(back.Hed.CompressType, mode == 2 ? 1 : 0);
      EXPECT_EQ(back.FSaveText[0], u"chapter 1");
      EXPECT_EQ(back.FSaveText[2], u"three");
      EXPECT_EQ(back.FSaveText[7], u"");
      ASSERT_TRUE(back.Img);
      if (thumb) {
        EXPECT_EQ(back.Img->Width(), 32);
        EXPECT_EQ(back.Img->Height(), 24);
        // JPEG at quality 94 stays close to the picture.
        TARGB8888 pic;
        FillPicture(pic, 32, 24);
        // The middle pixel (16, 12) is compared on its three colour channels, each within 8
        // levels; alpha is not compared.
        const uint32_t a = pic.BMP()->ScanLine(12)[16], b = back.Img->BMP()->ScanLine(12)[16];
        for (int sh : {0, 8, 16}) EXPECT_NEAR(int((a >> sh) & 255), int((b >> sh) & 255), 8);
      } else {
        // None stored: a black picture of the configured size.
        EXPECT_EQ(back.Img->Width(), 4);
        EXPECT_EQ(back.Img->Height(), 3);
        EXPECT_EQ(back.Img->BMP()->ScanLine(1)[1] & 0xFFFFFFu, 0u);
      }

      // Saved again with its own packing, it reads back the same.
      const TBytes again = [&] {
        TMemoryStream ms;
        EXPECT_TRUE(back.KeepSave(&ms));
        return ms.Data();
      }();
      TKelSaveData third(kKey);
      // With the third flag false and the fourth true, the data is still loaded, as Dat is read
      // below.
      ASSERT_TRUE(third.Load(again, true, false, true));
      EXPECT_EQ(third.Dat->Data(), data);
      EXPECT_EQ(third.FSaveType, TISDCompress(mode));
    }
  }
}

TEST(KelSaveData, ModeZeroStoresTheDataScrambledButUnpacked) {
  const TBytes data = SampleData(64);
  TKelSaveData s = Filled(data, false);
  // Payload gives the bytes inside the file's envelope.
  const TBytes p = *savetest::Payload(SaveToBytes(s, 0));
  // The data is the last 64 bytes; it differs from the plain data.
  const TBytes stored(p.end() - 64, p.end());
  // Mode 0 keeps the length unpacked but the bytes scrambled, so they cannot equal the input.
  EXPECT_NE(stored, data);
  int32_t m;
  // The four bytes just before the data hold its length as a 32-bit integer in host byte order,
  // here 64.
  std::memcpy(&m, p.data() + p.size() - 68, 4);
  EXPECT_EQ(m, 64);
}

TEST(KelSaveData, TextsRoundTrip) {
  const std::u16string pair = u"\U0001F600";  // one surrogate pair
  // Both texts fill a string record: longest has exactly MaxStringRecordLength units, and pairs
  // holds as many whole surrogate pairs as fit.
  std::u16string longest(MaxStringRecordLength, u'x');
  std::u16string pairs;
  while (pairs.size() + 2 <= MaxStringRecordLength) pairs += pair;
  struct Case {
    std::u16string text, expected;
  };
  const Case cases[] = {
      {u"", u""},
      {u"セーブ" + pair + u"!", u"セーブ" + pair + u"!"},
      {longest, longest},
      {pairs, pairs},
      // Longer than a record holds: the first 32767 units are kept.
      {longest + u"yz", longest},
  };
  for (const auto& c : cases) {
    TKelSaveData s(kKey);
    // The same text goes into all eight slots, seven through SetHedder and the eighth directly.
    s.SetHedder(c.text, c.text, c.text, c.text, c.text, c.text, c.text);
    s.FSaveText[7] = c.text;
    s.SetData(TBytes{1, 2, 3});
    TKelSaveData back(kKey);
    // With the last two flags false, Load reads only the header and the texts, so Dat and Img stay
    // empty.
    ASSERT_TRUE(back.Load(SaveToBytes(s, 2), true, false, false)) << back.LastError();
    for (const auto& t : back.FSaveText) EXPECT_EQ(t, c.expected) << c.text.size();
    EXPECT_FALSE(back.Dat);
    EXPECT_FALSE(back.Img);
  }
}

TEST(KelSaveData, HeaderIsReadWithoutDataOrThumbnail) {
  TKelSaveData s = Filled(SampleData(100), true);
  // EncodeSaveDate turns parts into the stored day count. The decoded parts must come back exact
  // to the millisecond.
  s.Hed.Date = EncodeSaveDate({2012, 3, 4, 5, 6, 7, 89});
  const TBytes file = SaveToBytes(s, 1);
  TKelSaveData back(kKey);
  ASSERT_TRUE(back.Load(file, true, false, false));
  EXPECT_EQ(DecodeSaveDate(back.Hed.Date), (TSaveDateParts{2012, 3, 4, 5, 6, 7, 89}));
  EXPECT_FALSE(back.Img);
  EXPECT_FALSE(back.Dat);
}

TEST(KelSaveData, SavesNothingWithoutDataOrStream) {
  TKelSaveData s(kKey);
  s.SetHedder(u"a");
  TMemoryStream ms;
  // Without data, Save fails and writes nothing. With data but a null stream it still fails.
  EXPECT_FALSE(s.Save(&ms, 2));
  EXPECT_EQ(ms.Size(), 0u);
  s.SetData(TBytes{1});
  EXPECT_FALSE(s.Save(static_cast<TMemoryStream*>(nullptr), 2));
}

TEST(KelSaveData, StreamLoadMovesPastTheContainer) {
  TKelSaveData s = Filled(SampleData(300), false);
  TMemoryStream ms;
  // Bytes before and after the container check that Load starts at the stream's current position
  // and stops at the container's end, not the stream's end.
  ms.Write("head", 4);
  ASSERT_TRUE(s.Save(&ms, 2));
  const size_t end = ms.Size();
  ms.Write("tail", 4);
  ms.Seek(4);
  TKelSaveData back(kKey);
  ASSERT_TRUE(back.Load(&ms, true, true, true));
  EXPECT_EQ(ms.Position(), end);
}

// The object after a refused load is the one before it.
void ExpectUnchanged(const TKelSaveData& s) {
  EXPECT_EQ(s.FSaveText[0], u"keep");
  ASSERT_TRUE(s.Dat);
  EXPECT_EQ(s.Dat->Data(), (TBytes{9, 9}));
  EXPECT_EQ(s.Hed.Date, 1.5);
}

// An object with text, date 1.5 and two data bytes, which a refused Load must leave as it is.
TKelSaveData Keeper(uint32_t key = kKey) {
  TKelSaveData s(key);
  s.SetHedder(u"keep");
  s.Hed.Date = 1.5;
  s.SetData(TBytes{9, 9});
  return s;
}

TEST(KelSaveData, RefusesWrongKeyNewerFormatAndForeignHeaders) {
  TKelSaveData s = Filled(SampleData(200), false);
  const TBytes file = SaveToBytes(s, 2);
  struct Case {
    const char* what;
    TBytes file;
    uint32_t key;
  };
  // Each case but the last changes the payload byte its label names and rebuilds the envelope. The
  // last drops the envelope's first byte.
  const Case cases[] = {
      {"wrong key", file, kKey ^ 0x10},
      {"format 12", savetest::ChangePayload(file, [](TBytes& p) { p[56] = 12; }), kKey},
      {"format 300", savetest::ChangePayload(file, [](TBytes& p) { p[57] = 1; }), kKey},
      {"magic", savetest::ChangePayload(file, [](TBytes& p) { p[7] = '2'; }), kKey},
      {"check text", savetest::ChangePayload(file, [](TBytes& p) { p[16] ^= 1; }), kKey},
      {"packing 2", savetest::ChangePayload(file, [](TBytes& p) { p[70] = 2; }), kKey},
      {"envelope", TBytes(file.begin() + 1, file.end()), kKey},
  };
  for (const auto& c : cases) {
    TKelSaveData back = Keeper(c.key);
    EXPECT_FALSE(back.Load(c.file, true, true, true)) << c.what;
    // Every refusal must set a reason in LastError.
    EXPECT_FALSE(back.LastError().empty()) << c.what;
    ExpectUnchanged(back);
  }
  // Format 11 and older are read.
  TKelSaveData older(kKey);
  // A lower format version, here 10, is still read.
  EXPECT_TRUE(older.Load(savetest::ChangePayload(file, [](TBytes& p) { p[56] = 10; }), true, true, true));
  // The wrong key fails at the check text, whatever the header holds.
  TKelSaveData wrong(kKey + 1);
  // Even a header-only load checks the key, and the reason given mentions the key.
  EXPECT_FALSE(wrong.Load(file, true, false, false));
  EXPECT_NE(wrong.LastError().find("key"), std::string::npos);
}

TEST(KelSaveData, TruncationAndDamageAreRefusedCleanly) {
  TKelSaveData s = Filled(SampleData(400), true);
  for (int32_t mode : {0, 1, 2}) {
    const TBytes file = SaveToBytes(s, mode);
    // Every prefix must fail, from the empty one to one byte short of the whole file.
    for (size_t n = 0; n < file.size(); ++n) {
      TKelSaveData back = Keeper();
      ASSERT_FALSE(back.Load(TBytes(file.begin(), file.begin() + n), true, true, true)) << mode << " " << n;
      ExpectUnchanged(back);
    }
    // Every payload byte changed, the envelope made valid again: refused
    // with the object unchanged, or read (texts, date, reserved bytes and
    // thumbnail pixels carry no check).
    const TBytes payload = *savetest::Payload(file);
    for (size_t i = 0; i < payload.size(); ++i) {
      for (uint8_t x : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xFF}}) {
        TBytes p = payload;
        p[i] ^= x;
        TKelSaveData back = Keeper();
        // Each byte is flipped with three masks. A load that succeeds is allowed, so only refusals
        // are checked.
        if (!back.Load(savetest::Wrap(p), true, true, true)) ExpectUnchanged(back);
      }
    }
  }
}

TEST(KelSaveData, UndecodableThumbnailGivesAnEmptyPicture) {
  TKelSaveData s = Filled(SampleData(50), true);
  const TBytes file = SaveToBytes(s, 2);
  // The JPEG starts after the header, the 8 texts and its length.
  size_t at = ScriptSaveDataHedSize + 2 * 8 + 2 * (9 + 5) + 4;
  const TBytes damaged = savetest::ChangePayload(file, [&](TBytes& p) {
    // The offset must land on the JPEG start marker 0xFF 0xD8 before that marker is broken.
    ASSERT_EQ(p[at], 0xFF);
    ASSERT_EQ(p[at + 1], 0xD8);
    p[at] = 0;
  });
  TKelSaveData back(kKey);
  ASSERT_TRUE(back.Load(damaged, true, true, true)) << back.LastError();
  ASSERT_TRUE(back.Img);
  // A thumbnail that fails to decode does not fail the load. It becomes a 0-wide picture, and the
  // data is still read.
  EXPECT_EQ(back.Img->Width(), 0);
  EXPECT_EQ(back.Dat->Data(), SampleData(50));
}

// ---------------------------------------------------------------------------
// Files

class KelSaveDataFile : public testing::Test {
 protected:
  void SetUp() override {
    const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    // The process id and test name keep runs and tests from sharing a folder. The folder is
    // cleared first in case an earlier run left it.
    dir = std::filesystem::temp_directory_path() / ("kel-save-test-" + std::to_string(getpid()) + "-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  bool SaveFile(const std::filesystem::path& p, const TBytes& data) {
    TKelSaveData s = Filled(data, true);
    // Every file save uses mode 2 with a thumbnail.
    return s.Save(p, 2);
  }
  std::optional<TBytes> LoadData(const std::filesystem::path& p) {
    TKelSaveData s(kKey);
    if (!s.Load(p, true, true, true)) return std::nullopt;
    return s.Dat->Data();
  }

  std::filesystem::path dir;
};

TEST_F(KelSaveDataFile, KeepsOneBackupOfThePreviousFile) {
  const auto p = dir / "Slot1.svd";
  // SaveBackupPath names the one backup. The first save has nothing to back up, so no backup
  // exists yet.
  const auto bak = SaveBackupPath(p);
  ASSERT_TRUE(SaveFile(p, TBytes{1}));
  EXPECT_FALSE(std::filesystem::exists(bak));
  ASSERT_TRUE(SaveFile(p, TBytes{2}));
  ASSERT_TRUE(SaveFile(p, TBytes{3}));
  EXPECT_EQ(LoadData(p), (TBytes{3}));
  EXPECT_EQ(LoadData(bak), (TBytes{2}));
  // Nothing else is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);
  // A failed save leaves both alone.
  TKelSaveData empty(kKey);
  // An object with no data fails Save, and the files already on disk keep their contents.
  EXPECT_FALSE(empty.Save(p, 2));
  EXPECT_EQ(LoadData(p), (TBytes{3}));
  EXPECT_EQ(LoadData(bak), (TBytes{2}));
  // A missing file fails the load with a reason.
  TKelSaveData s = Keeper();
  EXPECT_FALSE(s.Load(dir / "none.svd", true, true, true));
  EXPECT_FALSE(s.LastError().empty());
  ExpectUnchanged(s);
}

TEST_F(KelSaveDataFile, KilledWhileSavingLeavesACompleteFile) {
  const auto p = dir / "Quick.svd";
  // One MiB of data makes the file large enough that the limits below fall inside its writing.
  const TBytes first = SampleData(1 << 20);
  ASSERT_TRUE(SaveFile(p, first));
  TBytes second = first, third = first;
  second[0] ^= 1;
  third[0] ^= 2;
  // Killed by the file-size limit in the middle of writing the file: the
  // write stops exactly there, whatever the machine's speed.
  const off_t size = static_cast<off_t>(std::filesystem::file_size(p));
  for (off_t limit : {off_t(4096), size / 2, size - 1}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Under RLIMIT_FSIZE, a write past the limit raises SIGXFSZ, whose default action kills the
      // child, so saving stops at that byte count.
      const rlimit rl{rlim_t(limit), rlim_t(limit)};
      setrlimit(RLIMIT_FSIZE, &rl);
      SaveFile(p, second);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    // After each kill, the file must still load and hold the first data, so a partial write never
    // replaced it.
    EXPECT_EQ(LoadData(p), first) << "limit " << limit;
  }
  // Killed at random moments of saving over and over.
  for (int delayMs : {1, 7, 23, 61}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Save over and over until killed.
      for (int i = 0;; ++i) SaveFile(p, i % 2 ? second : third);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    const auto got = LoadData(p);
    ASSERT_TRUE(got) << "after " << delayMs << " ms";
    // Any of the three contents is accepted, depending on which save finished last, but the file
    // must always load.
    EXPECT_TRUE(*got == first || *got == second || *got == third);
    // If a backup exists at that moment, it must load too.
    if (std::filesystem::exists(SaveBackupPath(p))) {
      EXPECT_TRUE(LoadData(SaveBackupPath(p)));
    }
  }
}

}  // namespace
}  // namespace kel
