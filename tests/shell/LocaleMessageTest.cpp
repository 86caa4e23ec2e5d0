/*
 * Checks the locale message table: which section answers a lookup for a language, line-break token
 * expansion, missing-key reporting, decoding chosen by the byte-order mark, appending a game file,
 * and loading from disk. It also checks that the engine's shipped message file has every key the
 * runtime asks for. Small helpers build whole files as bytes: plain, UTF-8 with a mark, or UTF-16
 * in either byte order. Loaded puts such a file into a table for one language. The parameterised
 * suites keep their cases as data, each with a label that becomes the test's name.
 */
#include "shell/LocaleMessage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "archive/TextUtil.h"
#include "shell/Messages.h"

namespace kel {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies the bytes as they are, with no mark, so the table decodes them as code page 932 (see the
// "none_is_cp932" case).
Bytes Raw(std::string_view s) { return Bytes(s.begin(), s.end()); }
// UTF-8 with a byte-order mark, as the engine's files are saved.
Bytes Utf8File(std::string_view s) { return Raw("\xEF\xBB\xBF" + std::string(s)); }

// Writes the mark for the chosen order, then splits each 16-bit unit in that order; for example
// u'k' (0x006B) gives 0x00,0x6B big-endian and 0x6B,0x00 little-endian.
Bytes Utf16File(std::u16string_view s, bool bigEndian) {
  Bytes out = bigEndian ? Bytes{0xFE, 0xFF} : Bytes{0xFF, 0xFE};
  for (char16_t c : s) {
    const auto hi = uint8_t(c >> 8), lo = uint8_t(c & 0xFF);
    out.push_back(bigEndian ? hi : lo);
    out.push_back(bigEndian ? lo : hi);
  }
  return out;
}

// A failed load only records a test failure with the table's error text; the table is still
// returned, so the caller's later expectations also run and report.
TLocaleMessage Loaded(const Bytes& file, TLanguage language) {
  TLocaleMessage table(std::move(language));
  const TLocaleLoadResult r = table.LoadFromBytes(file);
  EXPECT_TRUE(r.Ok) << Utf16ToUtf8(r.Error);
  return table;
}

// --- section precedence ---------------------------------------------------

const char* const kPrecedenceFile =
    "root_only=from root\n"
    "everywhere=root\n"
    "empty_in_jp=root\n"
    "[en]\n"
    "everywhere=en\n"
    "[jp]\n"
    "everywhere=jp\n"
    "name_and_number=by name\n"
    "empty_in_jp=\n"
    "[1041]\n"
    "number_only=by number\n"
    "name_and_number=by number\n"
    "[2052]\n"
    "everywhere=simplified\n";

// One lookup: the table is loaded from kPrecedenceFile for Language, Key is asked for, and
// Expected is the text it must give; Label names the generated test.
struct TPrecedenceCase {
  const char* Label;
  int32_t Language;
  const char* Key;
  std::u16string Expected;
};

class MessagePrecedenceTest : public ::testing::TestWithParam<TPrecedenceCase> {};

// Read against the cases: for Japanese a key in both [jp] and [1041] gives [jp]'s text, British
// English still finds [en], an empty value in [jp] counts as absent so [root] answers, and keys
// match in any case.
TEST_P(MessagePrecedenceTest, TriesNameThenNumberThenRoot) {
  const TPrecedenceCase& c = GetParam();
  const TLocaleMessage table = Loaded(Utf8File(kPrecedenceFile), TLanguage::FromNumber(c.Language));
  EXPECT_EQ(table.Message(std::string_view(c.Key)), c.Expected);
}

// The last argument turns each case's Label into its test name, so labels must differ and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessagePrecedenceTest,
    ::testing::Values(TPrecedenceCase{"root_for_english", 1033, "root_only", u"from root"},
                      TPrecedenceCase{"root_for_japanese", 1041, "root_only", u"from root"},
                      TPrecedenceCase{"root_for_unknown_language", 1042, "everywhere", u"root"},
                      TPrecedenceCase{"en_wins_over_root", 1033, "everywhere", u"en"},
                      TPrecedenceCase{"en_for_british_english", 2057, "everywhere", u"en"},
                      TPrecedenceCase{"jp_wins_over_root", 1041, "everywhere", u"jp"},
                      TPrecedenceCase{"number_section", 1041, "number_only", u"by number"},
                      TPrecedenceCase{"name_before_number", 1041, "name_and_number", u"by name"},
                      // "ch" is both Chinese scripts; the number tells them apart.
                      TPrecedenceCase{"number_for_simplified_chinese", 2052, "everywhere", u"simplified"},
                      TPrecedenceCase{"root_for_traditional_chinese", 1028, "everywhere", u"root"},
                      TPrecedenceCase{"empty_text_falls_back", 1041, "empty_in_jp", u"root"},
                      TPrecedenceCase{"keys_ignore_case", 1041, "EveryWhere", u"jp"}),
    [](const auto& p) { return std::string(p.param.Label); });

// The third argument chooses the answer for a missing key: an error text naming the key when true,
// empty text when false.
TEST(LocaleMessageTest, MissingKeyIsReportedOnlyWhenAsked) {
  const TLocaleMessage table = Loaded(Utf8File(kPrecedenceFile), TLanguage::FromNumber(1041));
  EXPECT_EQ(table.Message(u"no_such_key", true, true), u"[error]caption not found:no_such_key");
  EXPECT_EQ(table.Message(u"no_such_key", true, false), u"");
}

// "[n]" and "%%%n" both become LF then CR, while "[N]" stays as written, so the tokens match
// case-sensitively even though keys do not; with the second argument false the stored text comes
// back unexpanded.
TEST(LocaleMessageTest, LineBreakTokensExpandToLfCr) {
  const TLocaleMessage table = Loaded(Utf8File("k=a[n]b%%%nc[N]\n"), {});
  EXPECT_EQ(table.Message(u"k", true, true), u"a\n\rb\n\rc[N]");
  EXPECT_EQ(table.Message(u"k", false, true), u"a[n]b%%%nc[N]");
}

// TMessages asks the table through Lookup, so a found key arrives already expanded, and a missing
// key comes back as the key itself rather than the table's error text.
TEST(LocaleMessageTest, LookupFeedsTheShellsMessages) {
  TLocaleMessage table = Loaded(Utf8File("appexit=Quit?[n]Sure\n"), {});
  TMessages messages;
  messages.SetLookup(table.Lookup());
  EXPECT_EQ(messages.Text("appexit"), u"Quit?\n\rSure");
  EXPECT_EQ(messages.Text("missing_key"), u"missing_key");
}

// --- decoding ---------------------------------------------------------------

struct TEncodingCase {
  // The label becomes the test name, File holds the whole file's bytes, and Warns says whether the
  // load must report kLocaleNoBomWarning.
  const char* Label;
  Bytes File;
  bool Warns;
};

class MessageEncodingTest : public ::testing::TestWithParam<TEncodingCase> {};

// Every file carries the same [jp] text, so each decoding must give the same two values; "second"
// checks that the line after the Japanese text still stands on its own.
TEST_P(MessageEncodingTest, ByteOrderMarkChoosesTheDecoding) {
  TLocaleMessage table(TLanguage::FromNumber(1041));
  const TLocaleLoadResult r = table.LoadFromBytes(GetParam().File);
  ASSERT_TRUE(r.Ok) << Utf16ToUtf8(r.Error);
  // Only the file without a mark warns, and a warning still comes with Ok set.
  EXPECT_EQ(r.Warning, GetParam().Warns ? std::u16string(kLocaleNoBomWarning) : u"");
  EXPECT_EQ(table.Message(u"k"), u"表示ソ");
  EXPECT_EQ(table.Message(u"second"), u"2");
}

// "表示ソ" in code page 932 ends two characters in 0x5C, the byte of "\".
const std::u16string kJapanese = u"[jp]\r\nk=表示ソ\r\nsecond=2\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, MessageEncodingTest,
    ::testing::Values(TEncodingCase{"utf8", Utf8File(Utf16ToUtf8(kJapanese)), false},
                      TEncodingCase{"utf16le", Utf16File(kJapanese, false), false},
                      TEncodingCase{"utf16be", Utf16File(kJapanese, true), false},
                      TEncodingCase{"none_is_cp932",
                                    Raw("[jp]\r\nk=\x95\x5C\x8E\xA6\x83\x5C\r\nsecond=2\r\n"), true}),
    [](const auto& p) { return std::string(p.param.Label); });

// With a decoder that always fails, a file without a mark is refused with kLocaleNoCp932Error, and
// the table keeps the text it had before.
TEST(LocaleMessageTest, FileWithoutMarkFailsWithoutCodePage932) {
  TLocaleMessage table(TLanguage::FromNumber(1033));
  ASSERT_TRUE(table.LoadFromBytes(Utf8File("k=kept\n")).Ok);
  // The decoder returns an empty optional, which stands for bytes it cannot decode.
  table.SetCp932Decoder([](std::string_view) { return std::optional<std::u16string>(); });
  // Both entry points are checked in turn, and neither may drop what the earlier good load put in.
  for (const bool append : {false, true}) {
    const TLocaleLoadResult r = append ? table.Append(Raw("k=new\n")) : table.LoadFromBytes(Raw("k=new\n"));
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Error, kLocaleNoCp932Error);
    EXPECT_EQ(table.Message(u"k"), u"kept");
  }
  // A file with a mark needs no code page 932.
  EXPECT_TRUE(table.Append(Utf8File("k2=fine\n")).Ok);
}

// Damaged input never makes the load fail; bad units are replaced or dropped.
TEST(LocaleMessageTest, DamagedBytesStillLoad) {
  TLocaleMessage table;
  // Bad UTF-8, an odd UTF-16 tail, bytes that are no code page 932.
  EXPECT_TRUE(table.LoadFromBytes(Raw("\xEF\xBB\xBFk=a\xFF\xC0z\n")).Ok);
  // Each of the two bad bytes becomes one U+FFFD, and decoding picks up again at 'z'.
  EXPECT_EQ(table.Message(u"k"), u"a\uFFFD\uFFFDz");
  // Nine bytes: the mark, three whole units and one lone byte; the lone tail is dropped, so the
  // value is just "v".
  EXPECT_TRUE(table.LoadFromBytes(Bytes{0xFF, 0xFE, 'k', 0, '=', 0, 'v', 0, 'x'}).Ok);
  EXPECT_EQ(table.Message(u"k"), u"v");
  // Only success is checked here: these bytes carry no mark and go through the code page 932
  // decoder.
  EXPECT_TRUE(table.LoadFromBytes(Raw("k=\x81\n\xFD\xFE\x80")).Ok);
  // An empty file also loads and replaces the whole table, so "k" is gone afterwards and the
  // lookup with error text off gives empty text.
  EXPECT_TRUE(table.LoadFromBytes(Bytes{}).Ok);
  EXPECT_EQ(table.Message(u"k", true, false), u"");
}

// --- files and appending ----------------------------------------------------

TEST(LocaleMessageTest, AppendedFileAddsAndReplacesKeys) {
  // Append merges into the loaded table: new keys are added, keys already present are replaced,
  // and the rest are kept; "[JP]" joins [jp] because section names ignore case.
  TLocaleMessage table(TLanguage::FromNumber(1041));
  ASSERT_TRUE(table.LoadFromBytes(Utf8File("[root]\nbase=root base\n[jp]\nbase=jp base\nkept=jp kept\n")).Ok);
  const TLocaleLoadResult r = table.Append(Utf8File(
      "headless=before any header\n"
      "[JP]\n"
      "added=jp added\n"
      "base=jp game\n"));
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(table.Message(u"added"), u"jp added");
  EXPECT_EQ(table.Message(u"base"), u"jp game");
  EXPECT_EQ(table.Message(u"kept"), u"jp kept");
  // Lines before the game file's first header are [root]'s, not [jp]'s.
  EXPECT_EQ(table.Table().Values(u"root", u"headless"), u"before any header");
  // Table() reads one section's raw values with no fallback to another section, and an absent key
  // reads as empty text.
  EXPECT_EQ(table.Table().Values(u"jp", u"headless"), u"");
}

// Each test gets its own temporary folder, named from the run's random seed and the test's name,
// so tests do not share files; TearDown removes the folder with everything in it.
class LocaleFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = std::filesystem::temp_directory_path() /
          ("kel_locale_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(Dir);
  }
  void TearDown() override { std::filesystem::remove_all(Dir); }
  std::filesystem::path Dir;
};

// The error names only the file's name, not its folder.
TEST_F(LocaleFileTest, LoadsTheEngineFileOrNamesTheMissingOne) {
  TLocaleMessage table;
  const TLocaleLoadResult missing = table.LoadFromFile(Dir / "engine_message.u.txt");
  EXPECT_FALSE(missing.Ok);
  EXPECT_EQ(missing.Error, u"locale file not found:engine_message.u.txt");

  // The file is written with a mark and CRLF line ends; the lookup gives "Quit?" with no CR left,
  // and the load gives no warning.
  std::ofstream(Dir / "engine_message.u.txt", std::ios::binary) << "\xEF\xBB\xBF[root]\r\nappexit=Quit?\r\n";
  const TLocaleLoadResult loaded = table.LoadFromFile(Dir / "engine_message.u.txt");
  EXPECT_TRUE(loaded.Ok);
  EXPECT_EQ(loaded.Warning, u"");
  EXPECT_EQ(table.Message(u"appexit"), u"Quit?");
}

// --- the engine's own message file --------------------------------------

std::filesystem::path DataFolder() { return std::filesystem::path(__FILE__).parent_path() / "../../data"; }

// Every key the runtime, its dialogs and the installer ask the message table
// for.  A key missing from a section of the file fails here.
const char* const kEngineKeys[] = {
    // start-up and the window
    "appsetup_error", "app_alreadyrunning", "mmx_nosupport", "engine_setuperror", "filepack_initializeerror",
    "dll_systeminfo_error", "dll_oggvorbis_error", "dll_theora_error", "directsound_deviceerror",
    "directx_deviceerror", "directx_devicereseterror", "directx_fullscreenerror",
    "directx_fullscreensmallsizeerror", "window_resizesmall", "clip_copy", "config_writeerror",
    // quitting and resetting
    "appexit", "gamesave_appexit", "appreset", "gamesave_appreset", "appclose", "appclose_yes", "appclose_reset",
    "appclose_no", "gamesave_appclose", "gamesave_appclose_yes", "gamesave_appclose_reset", "gamesave_appclose_no",
    "gamesave_closeerror", "gamesave_closeerror_quit", "gamedata_loaderror", "gamedata_saveerror",
    "systemdata_saveerror", "systemdata_loaderror", "systemdata_backupused",
    // game files and discs
    "filebroken_error", "filepack_unicodebom", "filepack_unicodecase", "file_pathcodeduplicateerror",
    "file_pathcoderooterror", "file_pathcodeslasherror", "cd_insert", "cd_notexists", "cd_startup",
    "package_cd_fullloaderror", "package_hdd_fullloaderror",
    // script errors
    "script_brkerror", "script_calccreateobjecterror", "script_calcdeleteautherror", "script_calcerror",
    "script_calcfreeobjecterror", "script_calcloaderror", "script_valueentryerror", "script_runfunctionnoreturn", "script_regexperror", "script_calconerror", "script_calcoutofrangeerror",
    "script_calcpairerror",
    "script_calcreadautherror", "script_calcsyntaxerror", "script_calcundefine", "script_calcwriteautherror",
    "script_checkassignerror", "script_checkcalcerror", "script_cnterror", "script_diffobjecttypeerror",
    "script_elseerror", "script_enderror", "script_fileloaderror", "script_filenotfound", "script_glyphadderror",
    "script_includeinfinity", "script_includenotfound", "script_includeself", "script_jmperror",
    "script_labelerror", "script_labelduplicate", "script_messagecodeerror", "script_replaceerror", "script_savestringtoolong",
    "script_filetoolarge", "script_nilobjecterror", "script_oferror", "script_outofrange", "script_reterror",
    "script_runfunctionwaiterror", "script_setlisterror", "script_settableerror", "script_shardobjectcreate",
    "script_stackerror", "script_substackerror", "script_swaperror", "script_swapobjecterror", "script_thenerror",
    "script_undefinedfunction1", "script_undefinedobject", "script_undefinedtypename", "script_unobjectscope",
    "script_unscopeobject", "script_unsupportobjecttype", "script_valuetypestring",
    // posting a screenshot
    "twitter_filesaveonly_caption", "twitter_posterror", "twitter_requestaccess_title",
    "twitter_requestaccess_caption", "twitter_requestpost_title", "twitter_requestpost_caption",
    "twitter_requesttoken_title", "twitter_requesttoken_caption", "twitter_savetofileerror", "twitter_textcount",
    "twitter_textcountover", "twitter_textlimitoverdialog", "twitter_texttagexists",
    // installer
    "ExitDialogText", "ErrorNowCancel", "CompleteExitDialogText", "UnInstExitDialogText", "ErrorNowUnInstall",
    "InitDialogText", "DiskSpaceDialogText", "MakeDirectoryDialogText", "ExistsDirectoryText",
    "InstallCancelDialogText", "NoRegistryDialogText", "CDErrorDialogText", "CDErrorCancelDialogText",
    "InstallSearchAllFile", "InstallParam", "UnInstallParam", "InstallParsent", "UnInstallParsent",
    "InstallCancelParam", "InstallSetRegistry", "InstallSetShortcut", "InstallSetUnInstall", "ErrorLoadIcon",
    "ErrorInstallRegistry", "ErrorDirector", "ErrorDiskSpace", "ErrorNoDisk", "ErrorRegistry", "ErrorShortcut",
    "ErrorSelfExeOpen", "ErrorInstallSrcFileOpen", "ErrorInstallSrcFileRead", "ErrorInstallDestFileWrite",
    "NextButton", "PreviousButton", "ChangeButton", "ResetButton", "CancelButton", "ExitButton", "InstallButton",
    "UnInstallButton",
};

// The shipped file is found relative to this source file's folder, so the test depends on the
// source tree's layout.
TEST(EngineMessageFileTest, EverySectionHasEveryKey) {
  TLocaleMessage table;
  const TLocaleLoadResult r = table.LoadFromFile(DataFolder() / "engine_message.u.txt");
  ASSERT_TRUE(r.Ok) << Utf16ToUtf8(r.Error);
  EXPECT_EQ(r.Warning, u"");  // saved with a byte-order mark
  std::set<std::u16string> listed;
  // Keys go into the set lower-cased because lookups ignore case, and the file's keys are lowered
  // the same way before they are compared.
  for (const char* key : kEngineKeys) listed.insert(LowerAscii(Utf8ToUtf16(key)));
  for (const char16_t* section : {u"root", u"en", u"jp"}) {
    // Sections gives the raw lines of a section, or null when the section is absent; the ASSERT
    // ends the test on null before *lines is read below.
    const auto* lines = table.Table().Sections(section);
    ASSERT_NE(lines, nullptr) << Utf16ToUtf8(section);
    for (const char* key : kEngineKeys)
      EXPECT_NE(table.Table().Values(section, Utf8ToUtf16(key)), u"") << Utf16ToUtf8(section) << ": " << key;
    // And nothing beyond the list (a misspelt key would never be asked for).
    for (const std::u16string& line : *lines) {
      // Blank lines are skipped; a line with no '=' counts whole as its key, because find returns
      // npos and substr then runs to the end.
      if (line.empty()) continue;
      const std::u16string key = LowerAscii(line.substr(0, line.find(u'=')));
      EXPECT_TRUE(listed.count(key)) << Utf16ToUtf8(section) << ": " << Utf16ToUtf8(line);
    }
  }
}

}  // namespace
}  // namespace kel
