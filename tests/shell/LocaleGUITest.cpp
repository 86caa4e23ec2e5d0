/*
 * Tests TLocaleGUI, which loads sectioned key=value UTF-8 text and answers caption, hint, list and
 * font queries for a form and component in one language. Loaded turns text into BOM-prefixed bytes
 * and loads them for a language number. The cases cover language sections by name or number with a
 * neutral fallback, token cleaning, and *-prefixed constants resolved through const sections. They
 * also cover lists from a section or a comma string, font names checked against installed fonts
 * and a mapping table, appending a second file, file errors and the engine's own caption file.
 */
#include "shell/LocaleGUI.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/TextUtil.h"

namespace kel {
namespace {

using Items = std::vector<std::u16string>;

// Prefixes the UTF-8 byte order mark to the converted text.
std::vector<uint8_t> Utf8File(std::u16string_view text) {
  const std::string s = "\xEF\xBB\xBF" + Utf16ToUtf8(text);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// A failed load is a non-fatal expectation that prints the error, so the test still gets the gui
// to query.
TLocaleGUI Loaded(std::u16string_view text, int32_t language) {
  TLocaleGUI gui(TLanguage::FromNumber(language));
  const TLocaleLoadResult r = gui.LoadFromBytes(Utf8File(text));
  EXPECT_TRUE(r.Ok) << Utf16ToUtf8(r.Error);
  return gui;
}

// --- sections ---------------------------------------------------------------

const std::u16string kForms =
    u"[Dialog]\n"
    u"Dialog.caption=Neutral title\n"
    u"OkButton.caption=OK\n"
    u"OkButton.hint=Press:c: then go\n"
    u"[Dialog.jp]\n"
    u"OkButton.caption=了解\n"
    u"[Dialog.2052]\n"
    u"OkButton.caption=确定\n"
    u"[Both.ch]\n"
    u"OkButton.caption=by name\n"
    u"[Both.1028]\n"
    u"OkButton.caption=by number\n"
    u"[Both]\n"
    u"OkButton.caption=neutral\n";

struct TCaptionCase {
  const char* Label;
  int32_t Language;
  std::u16string Form;
  std::u16string Component;
  std::u16string Expected;
};

class GuiCaptionTest : public ::testing::TestWithParam<TCaptionCase> {};

TEST_P(GuiCaptionTest, TriesTheLanguageSectionThenTheNeutralOne) {
  const TCaptionCase& c = GetParam();
  EXPECT_EQ(Loaded(kForms, c.Language).Caption(c.Form, c.Component), c.Expected);
}

// 1041 reads Dialog.jp and 2052 reads Dialog.2052. A key missing there, like the Dialog
// component's caption, comes from the neutral section. For Both, 1028 reads Both.1028, and 2052,
// which shares the name ch, reads Both.ch. Form and component names ignore case, and a missing
// form or component gives an empty string.
INSTANTIATE_TEST_SUITE_P(
    Cases, GuiCaptionTest,
    ::testing::Values(TCaptionCase{"neutral_for_english", 1033, u"Dialog", u"OkButton", u"OK"},
                      TCaptionCase{"by_language_name", 1041, u"Dialog", u"OkButton", u"了解"},
                      TCaptionCase{"neutral_when_language_lacks_key", 1041, u"Dialog", u"Dialog", u"Neutral title"},
                      TCaptionCase{"by_language_number", 2052, u"Dialog", u"OkButton", u"确定"},
                      // The number section, when it exists, is the only language section.
                      TCaptionCase{"number_section_hides_name_section", 1028, u"Both", u"OkButton", u"by number"},
                      TCaptionCase{"name_section_without_number", 2052, u"Both", u"OkButton", u"by name"},
                      TCaptionCase{"names_ignore_case", 1041, u"DIALOG", u"okbutton", u"了解"},
                      TCaptionCase{"missing_form", 1041, u"Other", u"OkButton", u""},
                      TCaptionCase{"missing_component", 1041, u"Dialog", u"Nothing", u""}),
    [](const auto& p) { return std::string(p.param.Label); });

// Hints come back raw: the :c: token stays, whereas a caption would turn it into a comma.
TEST(LocaleGUITest, HintIsNotCleaned) {
  EXPECT_EQ(Loaded(kForms, 1041).Hint(u"Dialog", u"OkButton"), u"Press:c: then go");
}

// CategoryName appends each index in brackets, so Cat with 1 then 2 gives Cat[1][2], matching the
// keys written in the file.
TEST(LocaleGUITest, CategoryNamesIndexControls) {
  const TLocaleGUI gui = Loaded(u"[F]\nCat[1].caption=first\nCat[1][2].caption=second\n", 1033);
  EXPECT_EQ(TLocaleGUI::CategoryName(u"Cat", 1), u"Cat[1]");
  EXPECT_EQ(gui.Caption(u"F", TLocaleGUI::CategoryName(u"Cat", 1)), u"first");
  EXPECT_EQ(gui.Caption(u"F", TLocaleGUI::CategoryName(u"Cat", 1, 2)), u"second");
}

// --- cleaning ---------------------------------------------------------------

struct TCleanCase {
  std::u16string Text;
  std::u16string Expected;
};

class CleanCaptionTest : public ::testing::TestWithParam<TCleanCase> {};

TEST_P(CleanCaptionTest, ReplacesTheTokens) {
  EXPECT_EQ(TLocaleGUI::CleanCaption(GetParam().Text), GetParam().Expected);
}

// Tokens are lower case only: :c: becomes a comma, :n: a \n\r pair, :e: '=', :s: '/', and :none:
// nothing; surrounding spaces, tabs and \r are trimmed. In ::c:: the first colon stays, :c:
// becomes a comma and the last colon stays, giving :,:.
INSTANTIATE_TEST_SUITE_P(Cases, CleanCaptionTest,
                         ::testing::Values(TCleanCase{u"a:c:b:n:c", u"a,b\n\rc"}, TCleanCase{u" \tk:e:v \r", u"k=v"},
                                           TCleanCase{u"a:s:b:none:c", u"a/bc"}, TCleanCase{u"::c::", u":,:"},
                                           TCleanCase{u":C:", u":C:"}, TCleanCase{u"", u""}));

// Captions read from a file go through the same cleaning.
TEST(LocaleGUITest, CaptionFromTheFileIsCleaned) {
  EXPECT_EQ(Loaded(u"[F]\nLabel.caption=a:c:b:n:c\n", 1033).Caption(u"F", u"Label"), u"a,b\n\rc");
}

// --- constants --------------------------------------------------------------

const std::u16string kConstants =
    u"[F]\n"
    u"Title.caption=*title\n"
    u"Sub.caption=*sub\n"
    u"Undefined.caption=*undefined\n"
    u"Items.list=*items\n"
    u"[const]\n"
    u"*title=plain\n"
    u"*sub=plain sub\n"
    u"*items=x,y\n"
    u"[const.jp]\n"
    u"*title=by name\n"
    u"*sub=name sub\n"
    u"[const.1041]\n"
    u"*title=by number\n";

struct TConstantCase {
  const char* Label;
  int32_t Language;
  std::u16string Component;
  std::u16string Expected;
};

class GuiConstantTest : public ::testing::TestWithParam<TConstantCase> {};

// A value starting with * is looked up in const.<number>, then const.<name>, then [const]. A
// number section lacking the key falls on to the name section, as then_name shows, and an
// undefined constant leaves the text as written.
TEST_P(GuiConstantTest, ResolvesThroughTheConstantSections) {
  const TConstantCase& c = GetParam();
  EXPECT_EQ(Loaded(kConstants, c.Language).Caption(u"F", c.Component), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, GuiConstantTest,
                         ::testing::Values(TConstantCase{"number_first", 1041, u"Title", u"by number"},
                                           TConstantCase{"then_name", 1041, u"Sub", u"name sub"},
                                           TConstantCase{"then_plain", 1033, u"Title", u"plain"},
                                           TConstantCase{"undefined_keeps_text", 1041, u"Undefined", u"*undefined"}),
                         [](const auto& p) { return std::string(p.param.Label); });

// --- lists ------------------------------------------------------------------

TEST(LocaleGUITest, ListsComeFromASectionOrACommaList) {
  // *items resolves through [const] to x,y, and *Choices names a section whose lines become items,
  // trimmed and cleaned. The inner blank line there gives an empty item, while the blank before
  // [Other] gives none. A plain value is split on commas first and cleaned after, so b:c:c stays
  // one item, b,c. A missing section or key gives nullopt, not an empty list.
  const TLocaleGUI gui = Loaded(
      u"[F]\n"
      u"Box.list=*Choices\n"
      u"Plain.list= a ,b:c:c,,d:n:e\n"
      u"Lost.list=*NoSuchSection\n"
      u"Items.list=*items\n"
      u"[const]\n"
      u"*items=x,y\n"
      u"[Choices]\n"
      u"  first\n"
      u"sec:c:ond\n"
      u"\n"
      u"third\n"
      u"\n"
      u"[Other]\n",
      1033);
  EXPECT_EQ(gui.List(u"F", u"Box"), (Items{u"first", u"sec,ond", u"", u"third"}));
  EXPECT_EQ(gui.List(u"F", u"Plain"), (Items{u"a", u"b,c", u"", u"d\n\re"}));
  EXPECT_EQ(gui.List(u"F", u"Items"), (Items{u"x", u"y"}));  // a constant, not a section
  EXPECT_EQ(gui.List(u"F", u"Lost"), std::nullopt);
  EXPECT_EQ(gui.List(u"F", u"Absent"), std::nullopt);
}

// --- fonts ------------------------------------------------------------------

const std::u16string kFonts =
    u"[F]\n"
    u"Installed.fontname=ipagothic\n"
    u"Mapped.fontname=メイリオ\n"
    u"Builtin.fontname=ＭＳ Ｐゴシック\n"
    u"MappedMissing.fontname=游明朝\n"
    u"Unknown.fontname=Nothing Like It\n"
    u"Numbers.fontheight=-16\n"
    u"Numbers.fontstyle=3\n"
    u"Numbers.fontcolor=$FF\n"
    u"Numbers.charset=128\n"
    u"Garbage.fontcolor=red\n"
    u"Garbage.charset=x\n"
    u"Garbage.fontheight=\n"
    u"Constant.fontname=*face\n"
    u"[const]\n"
    u"*face=Noto Sans\n"
    u"[LocaleFontnameTable]\n"
    u"メイリオ=Meiryo\n"
    u"游明朝=Yu Mincho\n";

struct TFontNameCase {
  const char* Label;
  std::u16string Component;
  std::u16string Expected;
};

class GuiFontNameTest : public ::testing::TestWithParam<TFontNameCase> {};

TEST_P(GuiFontNameTest, UsesInstalledOrMappedFacesElseTahoma) {
  TLocaleGUI gui = Loaded(kFonts, 1041);
  // Installed names are compared ignoring case: ipagothic matches IPAGothic but keeps the spelling
  // from the file. Other names are mapped, by [LocaleFontnameTable] or by a built-in mapping for
  // the full-width name, and used only when the mapped face is installed. Anything else becomes
  // Tahoma.
  gui.SetInstalledFonts({u"IPAGothic", u"Meiryo", u"MS PGothic", u"Noto Sans"});
  const TLocaleFont font = gui.Font(u"F", GetParam().Component);
  EXPECT_TRUE(font.Present);
  EXPECT_EQ(font.Name, GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, GuiFontNameTest,
                         ::testing::Values(TFontNameCase{"installed_any_case", u"Installed", u"ipagothic"},
                                           TFontNameCase{"mapped_by_table", u"Mapped", u"Meiryo"},
                                           TFontNameCase{"mapped_built_in", u"Builtin", u"MS PGothic"},
                                           TFontNameCase{"mapping_not_installed", u"MappedMissing", u"Tahoma"},
                                           TFontNameCase{"unknown", u"Unknown", u"Tahoma"},
                                           TFontNameCase{"constant", u"Constant", u"Noto Sans"}),
                         [](const auto& p) { return std::string(p.param.Label); });

TEST(LocaleGUITest, FontNumbersAndTheirDefaults) {
  const TLocaleGUI gui = Loaded(kFonts, 1033);
  // $FF is read as hexadecimal 0xFF, and a component with font keys but no fontname gets an empty
  // name.
  const TLocaleFont numbers = gui.Font(u"F", u"Numbers");
  EXPECT_TRUE(numbers.Present);
  EXPECT_EQ(numbers.Name, u"");
  EXPECT_EQ(numbers.Height, -16);
  EXPECT_EQ(numbers.Style, 3);
  EXPECT_EQ(numbers.Color, 0xFF);
  EXPECT_EQ(numbers.Charset, 128);

  // Values that do not parse, or are empty, fall back to the defaults: the default color, charset
  // 1, height -11 and style 0.
  const TLocaleFont garbage = gui.Font(u"F", u"Garbage");
  EXPECT_TRUE(garbage.Present);
  EXPECT_EQ(garbage.Color, kLocaleDefaultColor);
  EXPECT_EQ(garbage.Charset, 1);
  EXPECT_EQ(garbage.Height, -11);
  EXPECT_EQ(garbage.Style, 0);

  // A component with no font keys at all is not Present.
  EXPECT_FALSE(gui.Font(u"F", u"NoFontKeys").Present);
}

TEST(LocaleGUITest, WithoutAFontListNamesPassThrough) {
  // Without SetInstalledFonts there is no list to check against, so the name comes back as written
  // instead of Tahoma.
  EXPECT_EQ(Loaded(kFonts, 1033).Font(u"F", u"Unknown").Name, u"Nothing Like It");
}

// --- files ------------------------------------------------------------------

TEST(LocaleGUITest, GameFileReplacesAndAddsCaptions) {
  TLocaleGUI gui = Loaded(u"[F]\nA.caption=engine a\nB.caption=engine b\n", 1033);
  // Section names match ignoring case, so [f] merges into [F]: B is replaced, C is added and A is
  // kept.
  ASSERT_TRUE(gui.Append(Utf8File(u"[f]\nB.caption=game b\nC.caption=game c\n")).Ok);
  EXPECT_EQ(gui.Caption(u"F", u"A"), u"engine a");
  EXPECT_EQ(gui.Caption(u"F", u"B"), u"game b");
  EXPECT_EQ(gui.Caption(u"F", u"C"), u"game c");
}

TEST(LocaleGUITest, MissingFileIsNamed) {
  TLocaleGUI gui;
  // The error names only the file, not the directory it was looked for in.
  const TLocaleLoadResult r = gui.LoadFromFile(std::filesystem::path("/nonexistent-kel-dir") / "engine_gui.u.txt");
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Error, u"locale file not found:engine_gui.u.txt");
}

// --- the engine's own caption file --------------------------------------

TEST(EngineGuiFileTest, EveryFormIsTranslated) {
  TLocaleGUI gui(TLanguage::FromNumber(1041));
  // The data file is found relative to this source file through __FILE__, so the test does not
  // depend on the working directory.
  const auto path = std::filesystem::path(__FILE__).parent_path() / "../../data/engine_gui.u.txt";
  const TLocaleLoadResult r = gui.LoadFromFile(path);
  ASSERT_TRUE(r.Ok) << Utf16ToUtf8(r.Error);
  EXPECT_EQ(r.Warning, u"");
  const TSectionStringList& table = gui.Table();
  for (const char16_t* section : {u"root", u"en", u"jp", u"LocaleFontnameTable"})
    EXPECT_NE(table.Sections(section), nullptr) << Utf16ToUtf8(section);
  // Each form needs a neutral and a .jp section of the same length, and each key in the neutral
  // one needs a non-empty value in both.
  for (const char16_t* form : {u"MainForm", u"KelExitDialog", u"BltModeDialog", u"TKelMemoDialog",
                               u"KelFontDialog", u"KelMessageDialog", u"KelInputDialog",
                               u"KelTwitterMediaSSForm"}) {
    const auto* neutral = table.Sections(form);
    const std::u16string japanese = std::u16string(form) + u".jp";
    ASSERT_NE(neutral, nullptr) << Utf16ToUtf8(form);
    ASSERT_NE(table.Sections(japanese), nullptr) << Utf16ToUtf8(japanese);
    EXPECT_EQ(neutral->size(), table.Sections(japanese)->size()) << Utf16ToUtf8(form);
    for (const std::u16string& line : *neutral) {
      // The key is the text before the first '='; a line without one yields the whole line as the
      // key, since find returns npos and substr then runs to the end.
      const std::u16string key = line.substr(0, line.find(u'='));
      EXPECT_NE(table.Values(form, key), u"") << Utf16ToUtf8(line);
      EXPECT_NE(table.Values(japanese, key), u"") << Utf16ToUtf8(japanese) << ": " << Utf16ToUtf8(key);
    }
  }
}

}  // namespace
}  // namespace kel
