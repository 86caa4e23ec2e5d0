// The settings record, its key tables and the settings text reader.
#include "shell/SystemData.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "archive/TextUtil.h"
#include "platform/TextEncoding.h"
#include "shell/SettingsText.h"

namespace kel {
namespace {

// ---- record defaults ----

TEST(SystemDataTest, DefaultsOfBothTables) {
  const TSystemData d;
  EXPECT_EQ(d.DefaultFont, u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF");  // ＭＳ ゴシック
  EXPECT_EQ(d.DefaultCharset, 128);
  EXPECT_EQ(d.ScreenWidth, 800);
  EXPECT_EQ(d.ScreenHeight, 600);
  EXPECT_EQ(d.CodeKey, kDefaultCodeKey);
  // The system key starts equal to the code key, not at a constant of its own, so changing
  // kDefaultCodeKey moves both.
  EXPECT_EQ(d.SystemCodeKey, d.CodeKey);
  EXPECT_FALSE(d.OldBmpFontMode);
  EXPECT_TRUE(d.OldMessageTextCenterPosition);
  EXPECT_EQ(d.EasingMode, 1);
  EXPECT_EQ(d.ThumWidth, 128);
  EXPECT_EQ(d.ThumHeight, 96);
  EXPECT_EQ(d.MulVOICEVolume, 256);
  EXPECT_EQ(d.DirectSoundLockTime, 40);
  EXPECT_EQ(d.MotionBlurFrame, 16);
  EXPECT_EQ(d.FPSLimit, 60);
  EXPECT_EQ(d.FPSDeactiveDecay, 20);
  EXPECT_EQ(d.StreamLength, 65536);
  EXPECT_EQ(d.CacheSize, 67108864);
  EXPECT_EQ(d.CRCCheck, 1);
  EXPECT_EQ(d.BitBltModeParam, 80);
  EXPECT_EQ(d.KeyCallbackTime, 500);
  EXPECT_EQ(d.MouseHideTime, 4000);
  EXPECT_EQ(d.VSyncMode, 1);
  EXPECT_EQ(d.WindowCanResize, 1);
  EXPECT_EQ(d.StartupBltDialog, 1);
  EXPECT_EQ(d.MultiCoreEnable, 1);
  EXPECT_EQ(d.MultiCoreCount, 2);
  EXPECT_EQ(d.MouseGestureEnable, 7);
  EXPECT_EQ(d.SwipePermitFrame, 6);
  EXPECT_EQ(d.SwipeIntense, 80);
  EXPECT_EQ(d.ManualAspectMode, 3);
  EXPECT_EQ(d.AspectWidth, 1280);
  EXPECT_EQ(d.AspectHeight, 720);
  EXPECT_EQ(d.MessageSpeed, 10);
  EXPECT_EQ(d.AutoPlayWaitTime, 30);
  EXPECT_EQ(d.AutoPlayClickTime, 1500);
  // The array checks run up to the named count constants, so an array that grows without defaults
  // for its new slots fails here.
  for (size_t i = 0; i < kFontSlotCount; ++i) {
    EXPECT_EQ(d.FontAA[i], 1);
    EXPECT_EQ(d.FontILRate[i], 25);
    EXPECT_EQ(d.FontWeight[i], 700);
    EXPECT_TRUE(d.FontName[i].empty());
  }
  for (size_t i = 0; i < kSoundGroupCount; ++i) EXPECT_EQ(d.Volume[i], 256);
  for (size_t i = 0; i < kMessageAlphaCount; ++i) EXPECT_EQ(d.MessageAlpha[i], 255);
  for (size_t i = 0; i < kActorCount; ++i) EXPECT_EQ(d.ActorVolume[i], 256);
  EXPECT_TRUE(d.SavePath.empty());
}

// Init must return the record to its constructed state. The fields changed below each use a
// different kind of storage (scalar, string, string array, int array, list arrays, nested Play
// flags), so a reset that skips one kind is caught.
TEST(SystemDataTest, InitUndoesEveryChange) {
  TSystemData d;
  d.CodeKey = 1;
  d.DefaultFont = u"x";
  d.FontName[15] = u"y";
  d.ActorInt[63] = 9;
  d.FontList[2] = {u"base"};
  d.ActorNames[0] = {u"a"};
  d.DLLObjectName[3] = u"obj";
  d.SavePath = u"x\\";
  d.Play.SkipMode = d.Play.FastMode = d.Play.DebugMode = true;
  d.Init();
  // A second fresh record serves as the reference, so these checks follow any change of the
  // defaults instead of repeating literals.
  const TSystemData fresh;
  EXPECT_EQ(d.CodeKey, fresh.CodeKey);
  EXPECT_EQ(d.DefaultFont, fresh.DefaultFont);
  EXPECT_TRUE(d.FontName[15].empty());
  EXPECT_EQ(d.ActorInt[63], 0);
  EXPECT_TRUE(d.FontList[2].empty());
  EXPECT_TRUE(d.ActorNames[0].empty());
  EXPECT_TRUE(d.DLLObjectName[3].empty());
  EXPECT_TRUE(d.SavePath.empty());
  EXPECT_FALSE(d.Play.SkipMode || d.Play.FastMode || d.Play.DebugMode);
}

TEST(SystemDataTest, CodeKeyDefaultIsPinned) {
  // Saves written by one build are read by the next: this value never changes.
  EXPECT_EQ(kDefaultCodeKey, 0x4B454C);
  // Every set bit of the default must lie inside kCodeKeyMask: any bit outside the mask would make
  // this AND non-zero.
  EXPECT_EQ(kDefaultCodeKey & ~kCodeKeyMask, 0);
}

// ---- key tables ----

TEST(SettingKeyTest, KeyNames) {
  struct TCase {
    std::u16string_view Key;
    int32_t Index;
    std::u16string Expected;
  };
  // MessageAlpha at index 0 has no digit, while 1 and 3 append one. The bracketed keys print the
  // index in place, for example Font[0].Name at 7 gives Font[7].Name. A single key such as
  // StyOnTop keeps its name.
  const TCase cases[] = {
      {u"MessageAlpha", 0, u"MessageAlpha"},   {u"MessageAlpha", 1, u"MessageAlpha1"},
      {u"MessageAlpha", 3, u"MessageAlpha3"},  {u"Font[0].Name", 7, u"Font[7].Name"},
      {u"Volume[0]", 31, u"Volume[31]"},       {u"ActorInt[0]", 63, u"ActorInt[63]"},
      {u"StyOnTop", 0, u"StyOnTop"},
  };
  for (const TCase& c : cases) {
    const TSettingKey* found = nullptr;
    // The scan does not break on a match, so with duplicate index-0 names the last match would
    // win; TablesAreWellFormed rules duplicates out.
    for (const TSettingKey& key : ConfigSettingKeys())
      if (key.KeyName(0) == c.Key) found = &key;
    // The key is converted to UTF-8 only for gtest's failure message.
    ASSERT_NE(found, nullptr) << Utf16ToUtf8(c.Key);
    EXPECT_EQ(found->KeyName(c.Index), c.Expected);
  }
}

// In both tables each key needs exactly one typed accessor and a count of at least one. It has a
// "%d" placeholder exactly when it has several slots, and every expanded name must be unique
// within its table, ignoring ASCII case.
TEST(SettingKeyTest, TablesAreWellFormed) {
  for (const auto table : {GameSettingKeys(), ConfigSettingKeys()}) {
    std::set<std::u16string> names;
    for (const TSettingKey& key : table) {
      // Each pointer comparison adds as 0 or 1, so accessors counts how many of Int, Bool and Str
      // are set.
      const int accessors = (key.Int != nullptr) + (key.Bool != nullptr) + (key.Str != nullptr);
      EXPECT_EQ(accessors, 1) << key.Name;
      EXPECT_GE(key.Count, 1) << key.Name;
      EXPECT_EQ(key.Count > 1, key.Name.find("%d") != std::string_view::npos) << key.Name;
      // Names are folded with LowerAscii because the settings text matches names regardless of
      // case (see LinesAndNames), so two names that differ only in case would collide.
      // insert().second is false on a repeat.
      for (int32_t i = 0; i < key.Count; ++i)
        EXPECT_TRUE(names.insert(LowerAscii(key.KeyName(i))).second) << key.Name << " " << i;
    }
  }
  // CodeKey must be read before the key whose default follows it.
  int codeKey = -1, systemCodeKey = -1, index = 0;
  // index is the position in the game table; -1 stays for a name that is not found.
  for (const TSettingKey& key : GameSettingKeys()) {
    if (key.Name == "CodeKey") codeKey = index;
    if (key.Name == "SystemCodeKey") systemCodeKey = index;
    ++index;
  }
  EXPECT_GE(codeKey, 0);
  // A missing SystemCodeKey leaves its index at -1, so this check also fails in that case.
  EXPECT_LT(codeKey, systemCodeKey);
}

// ---- settings text ----

std::string Utf16Le(std::u16string_view s, bool bom = true) {
  // Writes little-endian UTF-16, low byte first. The optional FF FE mark lets the decoder detect
  // it; bom=false gives a bare tail that can be appended after other bytes.
  std::string out = bom ? "\xFF\xFE" : "";
  for (char16_t c : s) {
    out.push_back(char(c & 0xFF));
    out.push_back(char(c >> 8));
  }
  return out;
}

// The big-endian counterpart with its FE FF mark, used to check that the decoder swaps the byte
// order.
std::string Utf16Be(std::u16string_view s) {
  std::string out = "\xFE\xFF";
  for (char16_t c : s) {
    out.push_back(char(c >> 8));
    out.push_back(char(c & 0xFF));
  }
  return out;
}

// The text mixes CRLF, LF and lone CR endings, padding spaces and tabs, a line without "=", an
// empty name and a repeated name. Together they pin down how lines are split and how names and
// values are trimmed.
TEST(SettingsTextTest, LinesAndNames) {
  const auto t = TSettingsText::FromText(
      u"A=1\r\nB = two words \n  c=x=y\rno equals sign\r\n=nameless\n\nD=\nA=last\n\tTabbed\t=\t3\t");
  EXPECT_EQ(t.Value(u"a"), u"last");  // names ignore case; the last line counts
  EXPECT_EQ(t.Value(u"B"), u"two words");
  EXPECT_EQ(t.Value(u"C"), u"x=y");  // the first "=" separates
  ASSERT_NE(t.Find(u"d"), nullptr);
  EXPECT_EQ(*t.Find(u"d"), u"");  // present and empty
  EXPECT_EQ(t.Find(u"missing"), nullptr);
  EXPECT_EQ(t.Value(u"missing"), u"");
  EXPECT_EQ(t.Value(u""), u"nameless");
  EXPECT_EQ(t.Value(u"tabbed"), u"3");
  EXPECT_EQ(t.Find(u"no equals sign"), nullptr);
  // Of the nine lines, the blank one and the one without "=" are dropped. That leaves seven: both
  // A lines are kept, so Lines holds duplicates while Value returns the last.
  EXPECT_EQ(t.Lines().size(), 7u);
}

// Each case holds the raw file bytes, the kind that decides how BOM-less bytes are read, the
// expected UTF-16 text, and whether the host needs code page 932.
struct TDecodeCase {
  const char* Label;
  std::string Bytes;
  TSettingsFileKind Kind;
  std::u16string Expected;
  bool NeedsCp932;
};

class SettingsDecodeTest : public ::testing::TestWithParam<TDecodeCase> {};

TEST_P(SettingsDecodeTest, Decodes) {
  const TDecodeCase& c = GetParam();
  // Cases that rely on code page 932 are skipped on hosts without it, not failed;
  // MissingCodePageIsReported covers those hosts.
  if (c.NeedsCp932 && !HaveCp932()) GTEST_SKIP() << "no code page 932 here";
  std::string error;
  const auto text = DecodeSettingsBytes(c.Bytes, c.Kind, &error);
  ASSERT_TRUE(text) << error;
  EXPECT_EQ(*text, c.Expected);
}

// The same name in three encodings. The UTF-8 form is derived from the UTF-16 one, so every case
// compares against a single reference.
const std::u16string kGothic = u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF";
const std::string kGothicCp932 = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";
const std::string kGothicUtf8 = Utf16ToUtf8(u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF");

// A UTF-8, UTF-16LE or UTF-16BE BOM decides the encoding. Without a BOM, ASCII decodes for either
// kind, game text is taken as UTF-8 or code page 932, and config text as code page 932. A
// backslash byte stays a backslash. Malformed UTF-8 becomes U+FFFD while later lines survive, and
// an odd trailing UTF-16 byte is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsDecodeTest,
    ::testing::Values(
        TDecodeCase{"utf8_bom", "\xEF\xBB\xBF" "F=" + kGothicUtf8, TSettingsFileKind::sfConfig, u"F=" + kGothic, false},
        TDecodeCase{"utf16le_bom", Utf16Le(u"F=" + kGothic), TSettingsFileKind::sfConfig, u"F=" + kGothic, false},
        TDecodeCase{"utf16be_bom", Utf16Be(u"F=" + kGothic), TSettingsFileKind::sfGame, u"F=" + kGothic, false},
        TDecodeCase{"ascii_any_kind", "A=1\r\n", TSettingsFileKind::sfConfig, u"A=1\r\n", false},
        TDecodeCase{"game_utf8_without_bom", "F=" + kGothicUtf8, TSettingsFileKind::sfGame, u"F=" + kGothic, false},
        TDecodeCase{"game_cp932_without_bom", "F=" + kGothicCp932, TSettingsFileKind::sfGame, u"F=" + kGothic, true},
        TDecodeCase{"config_cp932_without_bom", "F=" + kGothicCp932, TSettingsFileKind::sfConfig, u"F=" + kGothic,
                    true},
        TDecodeCase{"backslash_is_backslash", "P=a\\b\x82\x6C", TSettingsFileKind::sfConfig, u"P=a\\b\uFF2D", true},
        TDecodeCase{"broken_utf8_after_bom", "\xEF\xBB\xBF" "A=\xC3\x28" "\nB=2", TSettingsFileKind::sfConfig,
                    u"A=\uFFFD(\nB=2", false},
        TDecodeCase{"odd_utf16_byte_dropped", Utf16Le(u"A=1") + "\x41", TSettingsFileKind::sfConfig, u"A=1", false}),
    [](const auto& p) { return std::string(p.param.Label); });

// Runs only where code page 932 is missing: Parse then gives a false result and sets error to
// kNoCp932Error.
TEST(SettingsTextTest, MissingCodePageIsReported) {
  if (HaveCp932()) GTEST_SKIP() << "code page 932 is available here";
  std::string error;
  EXPECT_FALSE(TSettingsText::Parse("F=" + kGothicCp932, TSettingsFileKind::sfConfig, &error));
  EXPECT_EQ(error, kNoCp932Error);
}

TEST(SettingsTextTest, JunkNeverHidesGoodLines) {
  // Pseudo-random bytes with line breaks, "=" and NULs, then a good line.
  std::string junk;
  // A fixed seed and a linear congruential step give the same 200,000 bytes on every run, and only
  // the top byte of each state is used.
  uint32_t seed = 12345;
  for (int i = 0; i < 200000; ++i) {
    seed = seed * 1103515245u + 12345u;
    junk.push_back(char(seed >> 24));
  }
  // The explicit length of 5 keeps the embedded NULs, which a plain literal would cut off at the
  // first one.
  junk += std::string("\0=\0\r\n", 5);
  for (const auto kind : {TSettingsFileKind::sfGame, TSettingsFileKind::sfConfig}) {
    // The loop stops once code page 932 is absent, since the BOM-less junk would need it.
    if (!HaveCp932()) break;
    // The leading "\n" ends any partial line the junk left open, so the good line starts fresh.
    const auto t = TSettingsText::Parse(junk + "\nFPSLimit=30\r\n", kind);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Value(u"FPSLimit"), u"30");
  }
  // The same junk as UTF-16 (padded to whole units).
  const auto t16 = TSettingsText::Parse(Utf16Le(u"") + junk + std::string(junk.size() % 2, '\0') +
                                            Utf16Le(u"\nFPSLimit=31\n", false),
                                        TSettingsFileKind::sfConfig);
  // The zero byte added when the junk has odd length keeps the good line on whole UTF-16 units
  // after the BOM.
  ASSERT_TRUE(t16);
  EXPECT_EQ(t16->Value(u"FPSLimit"), u"31");
}

TEST(SettingsTextTest, TenMegabyteLine) {
  // 10u << 20 is 10,485,760 bytes of 'a' in one value, followed by a 1 MiB line with no "=".
  // Neither may truncate the value or swallow the line after it.
  std::string bytes = "Long=" + std::string(10u << 20, 'a') + "\r\nNoEquals" + std::string(1u << 20, 'b') +
                      "\r\nFPSLimit=30\r\n";
  const auto t = TSettingsText::Parse(bytes, TSettingsFileKind::sfConfig);
  ASSERT_TRUE(t);
  // Each byte is ASCII, so the UTF-16 length equals the byte count.
  EXPECT_EQ(t->Value(u"Long").size(), 10u << 20);
  EXPECT_EQ(t->Value(u"FPSLimit"), u"30");
}

}  // namespace
}  // namespace kel
