// The settings loaders, the configuration writer and the save folder.
#include "shell/SystemConfig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

#include "archive/TextUtil.h"
#include "platform/TextEncoding.h"
#include "shell/SettingsText.h"

namespace kel {
namespace {

namespace fs = std::filesystem;

// A fresh folder under the test temp dir, removed afterwards.
class TempDir {
 public:
  // Each folder name joins the process id and a per-process counter, so folders differ within a
  // run and between parallel runs. remove_all clears anything an earlier run with the same pid
  // left behind.
  TempDir() {
    static int counter = 0;
    FPath = fs::temp_directory_path() /
            ("kel_cfg_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::remove_all(FPath);
    fs::create_directories(FPath);
  }
  // Uses the error_code overload so a failed removal cannot throw from the destructor.
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(FPath, ec);
  }
  const fs::path& Path() const { return FPath; }

 private:
  fs::path FPath;
};

// Writes the bytes unchanged, since binary mode does no line-ending translation; the temporary
// stream closes and flushes at the end of the statement.
void WriteText(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// ---- game file ----

struct TGameCase {
  // Label names the test instance, File is the raw text handed to the loader, and Check asserts on
  // the record it filled.
  const char* Label;
  std::string File;
  std::function<void(const TSystemData&)> Check;
};

class GameSettingsTest : public ::testing::TestWithParam<TGameCase> {};

// Each case starts from a default TSystemData, so every Check can compare fields left alone
// against their defaults.
TEST_P(GameSettingsTest, Reads) {
  TSystemData d;
  std::string error;
  ASSERT_TRUE(LoadGameSettings(d, GetParam().File, &error)) << error;
  GetParam().Check(d);
}

// Each instance is named by its Label, so labels must be unique valid test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, GameSettingsTest,
    ::testing::Values(
        TGameCase{"numbers", "ScreenWidth=1280\r\nscreenheight = 720\r\nThumWidth=$A0\r\nThumHeight=0x40",
                  [](const TSystemData& d) {
                    // Keys match in any case and with blanks round the '='. Numbers may be hex
                    // with a $ or 0x prefix: $A0 is 160 and 0x40 is 64.
                    EXPECT_EQ(d.ScreenWidth, 1280);
                    EXPECT_EQ(d.ScreenHeight, 720);
                    EXPECT_EQ(d.ThumWidth, 160);
                    EXPECT_EQ(d.ThumHeight, 64);
                  }},
        TGameCase{"garbage_numbers_keep_defaults", "ScreenWidth=\r\nScreenHeight=12px\r\nEasingMode=99999999999",
                  [](const TSystemData& d) {
                    // An empty value, a number with trailing text and one too big for 32 bits each
                    // leave the default: 800, 600 and 1.
                    EXPECT_EQ(d.ScreenWidth, 800);
                    EXPECT_EQ(d.ScreenHeight, 600);
                    EXPECT_EQ(d.EasingMode, 1);
                  }},
        TGameCase{"boolean_words", "OldBmpFontMode=TRUE\r\nOldMessageTextCenterPosition=False\r\nOldRuleFadeMode=1",
                  [](const TSystemData& d) {
                    // Only the words true and false count, in any letter case; any other text,
                    // such as 1 or no, leaves the field's default.
                    EXPECT_TRUE(d.OldBmpFontMode);
                    EXPECT_FALSE(d.OldMessageTextCenterPosition);
                    EXPECT_FALSE(d.OldRuleFadeMode);  // "1" is no Boolean word
                  }},
        TGameCase{"other_boolean_text_keeps_true_default", "OldMessageTextCenterPosition=no",
                  [](const TSystemData& d) { EXPECT_TRUE(d.OldMessageTextCenterPosition); }},
        TGameCase{"code_key_masked", "CodeKey=$12345678",
                  [](const TSystemData& d) {
                    // CodeKey keeps only its low 24 bits, so 0x12345678 becomes 0x345678. With no
                    // SystemCodeKey line, the system key takes the same value.
                    EXPECT_EQ(d.CodeKey, 0x345678);
                    EXPECT_EQ(d.SystemCodeKey, 0x345678);  // follows the given CodeKey
                  }},
        TGameCase{"system_code_key_given", "CodeKey=1\r\nSystemCodeKey=16777217",
                  [](const TSystemData& d) {
                    // A given SystemCodeKey is masked on its own rather than copied from CodeKey.
                    EXPECT_EQ(d.CodeKey, 1);
                    EXPECT_EQ(d.SystemCodeKey, 1);  // 0x1000001 masked
                  }},
        TGameCase{"system_code_key_before_code_key_line", "SystemCodeKey=junk\r\nCodeKey=77",
                  [](const TSystemData& d) { EXPECT_EQ(d.SystemCodeKey, 77); }},
        TGameCase{"negative_code_key", "CodeKey=-1",
                  [](const TSystemData& d) { EXPECT_EQ(d.CodeKey, 0xFFFFFF); }},
        TGameCase{"dll_objects", "DLLObject[0]=DLL\\a.dll, ObjA,extra\r\nDLLObject[15]=DLL\\b.dll\r\nDLLObject[16]=x,y",
                  [](const TSystemData& d) {
                    // The value splits at its first comma only: the part before is the library
                    // path and the rest, blank-trimmed at its start, is the object name. Slot 15
                    // is still read, and unset slots stay empty.
                    EXPECT_EQ(d.DLLObject[0], u"DLL\\a.dll");
                    EXPECT_EQ(d.DLLObjectName[0], u"ObjA,extra");
                    EXPECT_EQ(d.DLLObject[15], u"DLL\\b.dll");
                    EXPECT_EQ(d.DLLObjectName[15], u"");
                    EXPECT_EQ(d.DLLObject[1], u"");
                  }},
        TGameCase{"minimize_in_game_file", "MinimizeSystemStop=1",
                  [](const TSystemData& d) {
                    // In the game file the key fills MinimizeSystemStop, while the configuration's
                    // field MinimizeSystemStopCfg stays 0.
                    EXPECT_EQ(d.MinimizeSystemStop, 1);
                    EXPECT_EQ(d.MinimizeSystemStopCfg, 0);
                  }},
        TGameCase{"configuration_keys_ignored", "FPSLimit=5\r\nCacheSize=1",
                  [](const TSystemData& d) {
                    // Configuration-file keys are not read from the game file, so FPSLimit and
                    // CacheSize keep their defaults of 60 and 67108864.
                    EXPECT_EQ(d.FPSLimit, 60);
                    EXPECT_EQ(d.CacheSize, 67108864);
                  }},
        TGameCase{"strings_and_title_utf8", "GameTitle=\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88 \r\nDefaultFont=Tahoma",
                  [](const TSystemData& d) {
                    // UTF-8 text is taken as it is, and the title's trailing blank is trimmed.
                    EXPECT_EQ(d.GameTitle, u"\u30C6\u30B9\u30C8");
                    EXPECT_EQ(d.DefaultFont, u"Tahoma");
                  }}),
    [](const auto& p) { return std::string(p.param.Label); });

TEST(GameSettingsLoadTest, Cp932WithoutBom) {
  // Text that has no byte-order mark and is not UTF-8 is read as code page 932; the test is
  // skipped where that conversion is unavailable.
  if (!HaveCp932()) GTEST_SKIP() << "no code page 932 here";
  TSystemData d;
  ASSERT_TRUE(LoadGameSettings(d, std::string("GameTitle=\x83\x51\x81\x5B\x83\x80")));
  EXPECT_EQ(d.GameTitle, u"\u30B2\u30FC\u30E0");  // ゲーム
}

// Both forms of absent input return true and leave the record untouched.
TEST(GameSettingsLoadTest, MissingFileChangesNothing) {
  TSystemData d;
  d.ScreenWidth = 1;
  EXPECT_TRUE(LoadGameSettings(d, std::nullopt));
  EXPECT_TRUE(LoadGameSettings(d, std::optional<TBytes>()));
  EXPECT_EQ(d.ScreenWidth, 1);
}

// The TBytes overload reads the same text as the string overload.
TEST(GameSettingsLoadTest, TakesBytesFromTheFileLayer) {
  TSystemData d;
  const std::string text = "ScreenWidth=640";
  EXPECT_TRUE(LoadGameSettings(d, std::optional<TBytes>(TBytes(text.begin(), text.end()))));
  EXPECT_EQ(d.ScreenWidth, 640);
}

// ---- configuration files ----

struct TConfigCase {
  const char* Label;
  std::string File;
  std::function<void(const TSystemData&)> Check;
};

class ConfigTest : public ::testing::TestWithParam<TConfigCase> {};

TEST_P(ConfigTest, Reads) {
  TSystemData d;
  std::string error;
  ASSERT_TRUE(LoadConfig(d, GetParam().File, &error)) << error;
  GetParam().Check(d);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigTest,
    ::testing::Values(
        TConfigCase{"cache_size_limits", "CacheSize=-5",
                    [](const TSystemData& d) { EXPECT_EQ(d.CacheSize, 0); }},
        TConfigCase{"cache_size_upper_limit", "CacheSize=999999999",
                    [](const TSystemData& d) { EXPECT_EQ(d.CacheSize, 268435456); }},
        TConfigCase{"cache_size_garbage", "CacheSize=lots",
                    [](const TSystemData& d) { EXPECT_EQ(d.CacheSize, 67108864); }},
        TConfigCase{"font_name_none", "Font[3].Name=NoNe\r\nFont[4].Name=IPAGothic\r\nFont[5].Name=none?",
                    [](const TSystemData& d) {
                      // A face name of none, in any letter case, means empty. Only the exact word
                      // counts, so none? is kept.
                      EXPECT_EQ(d.FontName[3], u"");
                      EXPECT_EQ(d.FontName[4], u"IPAGothic");
                      EXPECT_EQ(d.FontName[5], u"none?");
                    }},
        TConfigCase{"font_slot_arrays", "Font[15].Style=12\r\nFont[0].AA=3\r\nFont[2].StyleColor=$FF8000\r\n"
                                        "Font[7].ILRate=10\r\nFont[9].BoldWeight=900\r\nFont[16].AA=0",
                    [](const TSystemData& d) {
                      // Each Font[n].Field key fills the array for that field, with BoldWeight
                      // going to FontWeight, and $ hex is accepted as in the game file.
                      EXPECT_EQ(d.FontStyle[15], 12);
                      EXPECT_EQ(d.FontAA[0], 3);
                      EXPECT_EQ(d.FontStyleColor[2], 0xFF8000);
                      EXPECT_EQ(d.FontILRate[7], 10);
                      EXPECT_EQ(d.FontWeight[9], 900);
                    }},
        TConfigCase{"sty_on_top", "StyOnTop=1",
                    [](const TSystemData& d) { EXPECT_EQ(d.StayOnTop, 1); }},
        TConfigCase{"stay_on_top_is_not_a_key", "StayOnTop=1",
                    [](const TSystemData& d) { EXPECT_EQ(d.StayOnTop, 0); }},
        TConfigCase{"minimize_in_config", "MinimizeSystemStop=1",
                    [](const TSystemData& d) {
                      // In the configuration file the same key fills MinimizeSystemStopCfg and
                      // leaves MinimizeSystemStop alone, the mirror of the game-file case.
                      EXPECT_EQ(d.MinimizeSystemStopCfg, 1);
                      EXPECT_EQ(d.MinimizeSystemStop, 0);
                    }},
        TConfigCase{"message_alpha", "MessageAlpha=1\r\nMessageAlpha1=2\r\nMessageAlpha2=3\r\nMessageAlpha3=4\r\n"
                                     "MessageAlpha0=99\r\nMessageAlpha4=99",
                    [](const TSystemData& d) {
                      // MessageAlpha and then MessageAlpha1 to 3 fill the four entries.
                      // MessageAlpha0 and MessageAlpha4 are not keys and change nothing.
                      EXPECT_EQ(d.MessageAlpha, (std::array<int32_t, 4>{1, 2, 3, 4}));
                    }},
        TConfigCase{"indexed_bounds", "Volume[0]=1\r\nVolume[31]=2\r\nVolume[32]=3\r\nMute[31]=1\r\n"
                                      "ActorVolume[63]=4\r\nActorMute[0]=1\r\nActorInt[63]=-7\r\nActorInt[64]=5",
                    [](const TSystemData& d) {
                      // Volume and Mute reach index 31 and the actor arrays index 63. The lines
                      // just past those ends are in the text too and leave the checked slots as
                      // given.
                      EXPECT_EQ(d.Volume[0], 1);
                      EXPECT_EQ(d.Volume[31], 2);
                      EXPECT_EQ(d.Mute[31], 1);
                      EXPECT_EQ(d.ActorVolume[63], 4);
                      EXPECT_EQ(d.ActorMute[0], 1);
                      EXPECT_EQ(d.ActorInt[63], -7);
                    }},
        TConfigCase{"default_font_only_when_present", "DefaultCharset=1",
                    [](const TSystemData& d) {
                      // DefaultFont changes only when its own key is present; DefaultCharset alone
                      // leaves the default face.
                      EXPECT_EQ(d.DefaultCharset, 1);
                      EXPECT_EQ(d.DefaultFont, TSystemData().DefaultFont);
                    }},
        TConfigCase{"game_keys_ignored", "ScreenWidth=1\r\nCodeKey=5",
                    [](const TSystemData& d) {
                      // Game-file keys are ignored here, so ScreenWidth stays 800 and CodeKey
                      // keeps kDefaultCodeKey.
                      EXPECT_EQ(d.ScreenWidth, 800);
                      EXPECT_EQ(d.CodeKey, kDefaultCodeKey);
                    }},
        TConfigCase{"blanks_and_case", "  fpslimit  =  30  \r\nBGIMAGEFILENAME = bg.png ",
                    [](const TSystemData& d) {
                      // Key names ignore case, and both key and value are trimmed at each end.
                      EXPECT_EQ(d.FPSLimit, 30);
                      EXPECT_EQ(d.BGImageFilename, u"bg.png");
                    }},
        TConfigCase{"last_line_wins", "FPSLimit=30\r\nFPSLimit=45",
                    [](const TSystemData& d) { EXPECT_EQ(d.FPSLimit, 45); }}),
    [](const auto& p) { return std::string(p.param.Label); });

TEST(ConfigLoadTest, UserConfigurationWinsOverGameDefaults) {
  TSystemData d;
  // Two LoadConfig calls on one record layer the files, and the second overwrites only the keys it
  // gives with a usable value.
  ASSERT_TRUE(LoadConfig(d, "FPSLimit=30\r\nVSyncMode=0\r\nMouseHideTime=100\r\nBGImageFilename=a.png\r\n"
                            "DefaultFont=GameFace\r\nFont[1].Name=GameSlot"));
  // The user's text gives a garbage VSyncMode, an empty BGImageFilename and none for font slot 1.
  // It leaves out MouseHideTime and DefaultFont.
  ASSERT_TRUE(LoadConfig(d, "FPSLimit=50\r\nVSyncMode=junk\r\nBGImageFilename=\r\nFont[1].Name=none"));
  EXPECT_EQ(d.FPSLimit, 50);          // given by both: the user's
  EXPECT_EQ(d.VSyncMode, 0);          // garbage in the user's file: Config.txt's value stays
  EXPECT_EQ(d.MouseHideTime, 100);    // missing from the user's file
  EXPECT_EQ(d.BGImageFilename, u"");  // an empty value is a value
  EXPECT_EQ(d.DefaultFont, u"GameFace");
  EXPECT_EQ(d.FontName[1], u"");
}

TEST(ConfigLoadTest, Cp932WithoutBomAndUtf16WithBom) {
  // The code page 932 part runs only where that conversion exists; the UTF-16 part always runs.
  if (HaveCp932()) {
    TSystemData d;
    ASSERT_TRUE(LoadConfig(d, std::string("DefaultFont=\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E")));
    EXPECT_EQ(d.DefaultFont, u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF");
  }
  // Builds little-endian UTF-16 after an FF FE mark, writing each code unit low byte first.
  std::string utf16 = "\xFF\xFE";
  for (char16_t c : std::u16string(u"BGImageFilename=\u80CC\u666F.png\r\nFPSLimit=24"))
    utf16 += std::string{char(c & 0xFF), char(c >> 8)};
  TSystemData d;
  ASSERT_TRUE(LoadConfig(d, utf16));
  EXPECT_EQ(d.BGImageFilename, u"\u80CC\u666F.png");
  EXPECT_EQ(d.FPSLimit, 24);
}

TEST(ConfigLoadTest, JunkLeavesEverythingElseIntact) {
  TSystemData d;
  // A 4096-byte repeating pattern, then a valid line, a 10 MiB line and another valid line; the
  // loader must still find both keys.
  std::string junk(4096, '\0');
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = char((i * 37 + 11) & 0xFF);
  const std::string file = junk + "\r\nFPSLimit=33\r\n" + std::string(10u << 20, 'x') + "\r\nInterlace=1\r\n";
  std::string error;
  // The junk is not UTF-8, so it is read as code page 932. Without that conversion the load fails
  // with kNoCp932Error and FPSLimit stays 60.
  if (!LoadConfig(d, file, &error)) {
    EXPECT_EQ(error, kNoCp932Error);  // only without code page 932
    EXPECT_EQ(d.FPSLimit, 60);
    return;
  }
  EXPECT_EQ(d.FPSLimit, 33);
  EXPECT_EQ(d.Interlace, 1);
  // CacheSize was never given, so its default stays.
  EXPECT_EQ(d.CacheSize, 67108864);
}

TEST(ConfigLoadTest, FileOnDisk) {
  TempDir dir;
  TSystemData d;
  std::string error;
  // A missing file is not an error and leaves the record as it was.
  EXPECT_TRUE(LoadConfigFile(d, dir.Path() / "missing.txt", &error));
  EXPECT_EQ(d.FPSLimit, 60);
  WriteText(dir.Path() / "config.txt", "FPSLimit=15\r\n");
  EXPECT_TRUE(LoadConfigFile(d, dir.Path() / "config.txt", &error)) << error;
  EXPECT_EQ(d.FPSLimit, 15);
  // A folder where the file should be cannot be read: reported, nothing changed.
  fs::create_directories(dir.Path() / "folder.txt");
  EXPECT_FALSE(LoadConfigFile(d, dir.Path() / "folder.txt", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(d.FPSLimit, 15);
}

// ---- writing the user's configuration ----

// Gives every configuration field a distinct non-default value.
void ChangeEveryConfigField(TSystemData& d) {
  // A running counter makes each value distinct. Clamped ints get Max minus the counter so they
  // stay at or below Max, other ints get the negative counter, and booleans get the opposite of
  // their default. Strings get a non-ASCII prefix and '=' and ',' that the writer must keep inside
  // one value.
  int32_t next = 1000;
  for (const TSettingKey& key : ConfigSettingKeys())
    for (int32_t i = 0; i < key.Count; ++i) {
      ++next;
      if (key.Int) *key.Int(d, i) = key.Kind == TSettingKind::skClampInt ? key.Max - next : -next;
      if (key.Bool) *key.Bool(d, i) = !key.BoolDefault;
      if (key.Str) *key.Str(d, i) = u"\u30C6" + IntToU16(next) + u" x=y,z";
    }
}

void ExpectSameConfig(TSystemData& a, TSystemData& b) {
  // Compares every indexed instance of each configuration key through its accessors and names the
  // key on a mismatch.
  for (const TSettingKey& key : ConfigSettingKeys())
    for (int32_t i = 0; i < key.Count; ++i) {
      const std::string name = Utf16ToUtf8(key.KeyName(i));
      if (key.Int) {
        EXPECT_EQ(*key.Int(a, i), *key.Int(b, i)) << name;
      }
      if (key.Bool) {
        EXPECT_EQ(*key.Bool(a, i), *key.Bool(b, i)) << name;
      }
      if (key.Str) {
        EXPECT_EQ(*key.Str(a, i), *key.Str(b, i)) << name;
      }
    }
}

TEST(ConfigWriteTest, WriteThenReadGivesTheSameRecord) {
  TempDir dir;
  TSystemData written;
  ChangeEveryConfigField(written);
  written.FontName[3].clear();  // an empty face survives as empty
  written.StayOnTop = 1;
  written.MinimizeSystemStopCfg = 1;
  written.MessageAlpha = {11, 22, 33, 44};
  // The GameData/System folders do not exist yet, so WriteConfigFile must create them.
  const fs::path path = dir.Path() / "GameData" / "System" / "config.txt";
  std::string error;
  ASSERT_TRUE(WriteConfigFile(written, path, &error)) << error;

  TSystemData read;
  ASSERT_TRUE(LoadConfigFile(read, path, &error)) << error;
  ExpectSameConfig(written, read);
  EXPECT_EQ(read.MinimizeSystemStop, 0);  // the game file's field is not the configuration's
  EXPECT_EQ(read.ScreenWidth, 800);       // no game keys are written
}

TEST(ConfigWriteTest, FileLayout) {
  TSystemData d;
  d.BGImageFilename = u"a\r\nCacheSize=0\nb";  // a value never becomes a line of its own
  // ConfigFileBytes returns the exact file: a UTF-8 mark, DefaultFont and DefaultCharset first,
  // and CRLF after every line including the last.
  const std::string bytes = ConfigFileBytes(d);
  ASSERT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(bytes.substr(3).rfind("DefaultFont=" + Utf16ToUtf8(d.DefaultFont) + "\r\nDefaultCharset=128\r\n", 0), 0u);
  // The writer uses the key name StyOnTop, which the reader accepts, and never StayOnTop.
  EXPECT_NE(bytes.find("\r\nStyOnTop=0\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("\r\nMinimizeSystemStop=0\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("\r\nMessageAlpha=255\r\nMessageAlpha1=255\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("\r\nFont[15].BoldWeight=700\r\n"), std::string::npos);
  // CR and LF inside a value are dropped, so the injected CacheSize text stays part of
  // BGImageFilename.
  EXPECT_NE(bytes.find("\r\nBGImageFilename=aCacheSize=0b\r\n"), std::string::npos);
  EXPECT_EQ(bytes.find("StayOnTop"), std::string::npos);
  EXPECT_EQ(bytes.find("ScreenWidth"), std::string::npos);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  // Every LF must follow a CR; the file starts with its mark, so no LF is at index 0.
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      ASSERT_EQ(bytes[i - 1], '\r') << "bare LF at " << i;
    }
  }
  TSystemData back;
  ASSERT_TRUE(LoadConfig(back, bytes));
  // Read back, CacheSize keeps its default, so the injected text did not become a key.
  EXPECT_EQ(back.CacheSize, 67108864);
}

TEST(ConfigWriteTest, ImpossiblePathFailsAndLeavesNothing) {
  TempDir dir;
  WriteText(dir.Path() / "plain", "x");
  const struct {
    const char* Label;
    fs::path Path;
  } cases[] = {
      {"under_a_file", dir.Path() / "plain" / "GameData" / "System" / "config.txt"},
      {"target_is_a_folder", dir.Path() / "GameData"},
      // The new folders can be made, the file cannot: the folders go again.
      {"name_too_long", dir.Path() / "New" / "Sub" / std::string(300, 'c')},
  };
  // The folders are made after the case paths are built; target_is_a_folder points at this
  // existing folder.
  fs::create_directories(dir.Path() / "GameData" / "System");
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(WriteConfigFile(TSystemData(), c.Path, &error)) << c.Label;
    EXPECT_FALSE(error.empty()) << c.Label;
  }
  // Nothing but what the test made itself.
  std::vector<std::string> left;
  // Lists everything left, relative and sorted, to show that the failed writes removed any folders
  // or files they made.
  for (const auto& e : fs::recursive_directory_iterator(dir.Path()))
    left.push_back(fs::relative(e.path(), dir.Path()).string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"GameData", "GameData/System", "plain"}));
  // The file that stood in the way is untouched.
  std::ifstream plain(dir.Path() / "plain");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(plain), {}), "x");
}

TEST(ConfigWriteTest, ReplacesAnOldFile) {
  TempDir dir;
  const fs::path path = dir.Path() / "config.txt";
  WriteText(path, "FPSLimit=1\r\n");
  TSystemData d;
  d.FPSLimit = 42;
  // Writing over an existing file replaces its content.
  ASSERT_TRUE(WriteConfigFile(d, path));
  TSystemData back;
  ASSERT_TRUE(LoadConfigFile(back, path));
  EXPECT_EQ(back.FPSLimit, 42);
}

// ---- voice and font tables ----

TEST(VoiceTableTest, SplitsActorNames) {
  TSystemData d;
  d.ActorNames[5] = {u"kept"};
  // Keys are act[n] in any letter case, and text after // is dropped. Names are split at commas
  // outside quotes and brackets and lose their blanks, and slot 63 is the last one read.
  ASSERT_TRUE(LoadVoiceTable(d, "act[0]=alice, bob // the heroine\r\n"
                                "ACT[1]=\"a, b\",(c,d),e\r\n"
                                "act[2]=x,,y,\r\n"
                                "act[3]=\r\n"
                                "act[63]=last\r\n"
                                "act[64]=ignored\r\n"));
  using L = std::vector<std::u16string>;
  EXPECT_EQ(d.ActorNames[0], (L{u"alice", u"bob"}));
  EXPECT_EQ(d.ActorNames[1], (L{u"\"a,b\"", u"(c,d)", u"e"}));
  EXPECT_EQ(d.ActorNames[2], (L{u"x", u"y"}));  // empty names are dropped
  EXPECT_EQ(d.ActorNames[3], L{});
  EXPECT_EQ(d.ActorNames[5], L{u"kept"});       // no key: unchanged
  EXPECT_EQ(d.ActorNames[63], L{u"last"});
}

TEST(FontTableTest, KeepsRawEntriesInOrder) {
  TSystemData d;
  d.FontList[9] = {u"stale"};
  // Each font[n].list collects its entries in list-index order, not file order. The empty entry
  // and index 32 are not kept.
  ASSERT_TRUE(LoadFontTable(d, "font[0].list[2]=system\r\n"
                               "font[0].list[0]=base\r\n"
                               "Font[0].List[1]=IPAGothic:128\r\n"
                               "font[0].list[3]=\r\n"
                               "font[0].list[32]=too far\r\n"
                               "font[15].list[31]=title.of\r\n"
                               "font[16].list[0]=no slot\r\n"));
  using L = std::vector<std::u16string>;
  EXPECT_EQ(d.FontList[0], (L{u"base", u"IPAGothic:128", u"system"}));
  EXPECT_EQ(d.FontList[15], L{u"title.of"});
  EXPECT_EQ(d.FontList[9], L{});  // the table defines every slot's list
  EXPECT_EQ(d.FontType[0], 0);
}

TEST(TablesTest, MissingFilesChangeNothing) {
  TSystemData d;
  // Absent input for all three loaders returns true, and every field keeps its earlier value.
  d.ActorNames[0] = {u"a"};
  d.FontList[0] = {u"b"};
  d.SavePath = u"keep\\";
  EXPECT_TRUE(LoadVoiceTable(d, std::nullopt));
  EXPECT_TRUE(LoadFontTable(d, std::nullopt));
  EXPECT_TRUE(LoadSavePath(d, std::nullopt, TXdgDirs()));
  EXPECT_EQ(d.ActorNames[0], std::vector<std::u16string>{u"a"});
  EXPECT_EQ(d.FontList[0], std::vector<std::u16string>{u"b"});
  EXPECT_EQ(d.SavePath, u"keep\\");
}

// ---- save folder ----

TXdgDirs TestDirs() {
  // Fixed folders with forward slashes, and a trailing slash on DataHome, so the expected results
  // show how ResolveSavePath normalises both.
  TXdgDirs dirs;
  dirs.Documents = "/home/u/Documents";
  dirs.DataHome = "/home/u/.local/share/";
  dirs.Desktop = "/home/u/Desktop";
  return dirs;
}

TEST(SavePathTest, Placeholders) {
  const struct {
    std::u16string_view Value;
    std::u16string_view Expected;
  } cases[] = {
      {u"<mydocuments>Game", u"\\home\\u\\Documents\\Game\\"},
      {u"<MYDOCUMENTS>\\Game\\", u"\\home\\u\\Documents\\Game\\"},
      {u"<MyDocuments>/Game/Saves", u"\\home\\u\\Documents\\Game\\Saves\\"},
      {u"<APPDATA>Studio\\Title", u"\\home\\u\\.local\\share\\Studio\\Title\\"},
      {u"<DESKTOPDIRECTORY>", u"\\home\\u\\Desktop\\"},
      {u"<COMMON_DOCUMENTS>x", u"\\home\\u\\Documents\\x\\"},
      {u"<common_appdata>x", u"\\home\\u\\.local\\share\\x\\"},
      {u"<COMMON_DESKTOPDIRECTORY>x", u"\\home\\u\\Desktop\\x\\"},
      {u"<NONE>", u""},
      {u"<none>Save", u"Save\\"},
      {u"Save\\", u"Save\\"},
      {u"", u""},
      {u"<unknown>x", u"<unknown>x\\"},
      {u"<MYDOCUMENTS", u"<MYDOCUMENTS\\"},
  };
  // A leading placeholder in any letter case becomes its folder, and the COMMON_ forms map to the
  // same folders as the per-user ones. <NONE> becomes nothing, and slashes become backslashes. A
  // non-empty result ends in one backslash, while unknown or unclosed placeholders stay literal.
  for (const auto& c : cases)
    EXPECT_EQ(ResolveSavePath(c.Value, TestDirs()), c.Expected) << Utf16ToUtf8(c.Value);
}

TEST(SavePathTest, ReadsTheKeyFromTheFile) {
  TSystemData d;
  // The key name and value are trimmed, and the key's case is ignored.
  ASSERT_TRUE(LoadSavePath(d, " savepath = <MyDocuments>Game \r\n", TestDirs()));
  EXPECT_EQ(d.SavePath, u"\\home\\u\\Documents\\Game\\");
  // A file without SavePath resets the field rather than keeping the previous value.
  ASSERT_TRUE(LoadSavePath(d, "Other=1\r\n", TestDirs()));
  EXPECT_EQ(d.SavePath, u"");  // a file without the key: the game folder

  TempDir dir;
  WriteText(dir.Path() / "SavePath.txt", "SavePath=<NONE>Saves");
  ASSERT_TRUE(LoadSavePathFile(d, dir.Path() / "SavePath.txt", TestDirs()));
  EXPECT_EQ(d.SavePath, u"Saves\\");
  // An absent file leaves the value read before.
  ASSERT_TRUE(LoadSavePathFile(d, dir.Path() / "absent.txt", TestDirs()));
  EXPECT_EQ(d.SavePath, u"Saves\\");
}

TEST(SavePathTest, BackToARealFolder) {
  const fs::path game = "/games/demo";
  // SavePathToNative turns the backslash form back into a path. An empty value is the game folder
  // itself, a relative value is joined to it with its trailing separator kept, and a resolved
  // absolute value stands alone.
  EXPECT_EQ(SavePathToNative(u"", game), game);
  EXPECT_EQ(SavePathToNative(u"Saves\\", game), fs::path("/games/demo/Saves/"));
  EXPECT_EQ(SavePathToNative(ResolveSavePath(u"<MYDOCUMENTS>Game", TestDirs()), game),
            fs::path("/home/u/Documents/Game/"));
}

}  // namespace
}  // namespace kel
