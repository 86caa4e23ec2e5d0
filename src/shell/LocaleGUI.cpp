/*
 * Answers a dialog's text and font queries from a caption table held in a TLocaleMessage. Value is
 * the core: it joins the component name and a suffix into a key, reads the key from the form's
 * language section and then from its neutral section, and resolves a "*" constant. Caption, Hint,
 * Font and List build on Value. Font passes face names through FontName, which depends on the list
 * given to SetInstalledFonts. A table must be loaded and the language set before any lookup finds
 * text.
 */
#include "shell/LocaleGUI.h"

#include "archive/TextUtil.h"

namespace kel {

namespace {

// One pair of the built-in font-name mapping, compared in FontName with SameText.
struct TFontMapping {
  std::u16string_view From;
  std::u16string_view To;
};

// The Japanese names of the standard Mincho and Gothic faces.
constexpr TFontMapping kBuiltinFonts[] = {
    {u"\uFF2D\uFF33 \u660E\u671D", u"MS Mincho"},              // ＭＳ 明朝
    {u"\uFF2D\uFF33 \uFF30\u660E\u671D", u"MS PMincho"},       // ＭＳ Ｐ明朝
    {u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF", u"MS Gothic"},  // ＭＳ ゴシック
    {u"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF", u"MS PGothic"},  // ＭＳ Ｐゴシック
};

// Gives whatever TryParseIntHex reads from value. Empty or unparsable text gives the fallback, so
// a missing ".charset" yields 1.
int32_t IntOr(const std::u16string& value, int32_t fallback) {
  int32_t v = 0;
  return TryParseIntHex(value, v) ? v : fallback;
}

}  // namespace

TLocaleGUI::TLocaleGUI(TLanguage language) : FText(std::move(language)) {}

// FKnowFonts is set even for an empty list. After that no name counts as installed, and FontName
// ends at the fallback face.
void TLocaleGUI::SetInstalledFonts(std::vector<std::u16string> families) {
  FFonts = std::move(families);
  FKnowFonts = true;
}

bool TLocaleGUI::Installed(std::u16string_view name) const {
  if (!FKnowFonts) return true;
  for (const std::u16string& family : FFonts)
    if (SameText(family, name)) return true;
  return false;
}

// Example: form "KelExitDialog" in language 1041/"jp" gives "KelExitDialog.1041" when the table
// has that section. Otherwise it gives "KelExitDialog.jp", whether or not that section exists.
std::u16string TLocaleGUI::LanguageSection(std::u16string_view formName) const {
  const std::u16string base = std::u16string(formName) + u".";
  std::u16string byNumber = base + IntToU16(Language().Number);
  if (Table().Sections(byNumber)) return byNumber;
  return base + Language().Name;
}

std::u16string TLocaleGUI::Value(std::u16string_view formName, std::u16string_view componentName,
                                 std::u16string_view suffix) const {
  const std::u16string key = std::u16string(componentName) + std::u16string(suffix);
  std::u16string value = Table().LastValues(LanguageSection(formName), key);
  // An empty text in the language section counts as absent, so the neutral section is read next.
  if (value.empty()) value = Table().LastValues(formName, key);
  return Constant(value);
}

std::u16string TLocaleGUI::Constant(std::u16string_view value) const {
  // Only a leading "*" marks a constant. The whole value, star included, is the key, so "*ok" is
  // looked up as the key "*ok".
  if (value.empty() || value[0] != u'*') return std::u16string(value);
  // The number section is searched first, then the name section, then plain "const". The first
  // non-empty text wins.
  for (const std::u16string& section : {u"const." + IntToU16(Language().Number), u"const." + Language().Name,
                                        std::u16string(u"const")}) {
    std::u16string found = Table().LastValues(section, value);
    if (!found.empty()) return found;
  }
  // An undefined constant is returned unchanged, keeping its star.
  return std::u16string(value);
}

std::u16string TLocaleGUI::Caption(std::u16string_view formName, std::u16string_view componentName) const {
  const std::u16string value = Value(formName, componentName, u".caption");
  return value.empty() ? value : CleanCaption(value);
}

std::u16string TLocaleGUI::Hint(std::u16string_view formName, std::u16string_view componentName) const {
  return Value(formName, componentName, u".hint");
}

TLocaleFont TLocaleGUI::Font(std::u16string_view formName, std::u16string_view componentName) const {
  const std::u16string name = Value(formName, componentName, u".fontname");
  const std::u16string charset = Value(formName, componentName, u".charset");
  const std::u16string height = Value(formName, componentName, u".fontheight");
  const std::u16string style = Value(formName, componentName, u".fontstyle");
  const std::u16string color = Value(formName, componentName, u".fontcolor");
  TLocaleFont font;
  // Any one non-empty key makes Present true. Example: only ".fontheight=-12" gives Name empty,
  // Charset 1, Height -12, Style 0 and Color kLocaleDefaultColor.
  font.Present = !(name.empty() && charset.empty() && height.empty() && style.empty() && color.empty());
  if (!font.Present) return font;
  if (!name.empty()) font.Name = FontName(name);
  font.Charset = IntOr(charset, 1);
  font.Height = IntOr(height, -11);
  font.Style = IntOr(style, 0);
  font.Color = IntOr(color, kLocaleDefaultColor);
  return font;
}

std::optional<std::vector<std::u16string>> TLocaleGUI::List(std::u16string_view formName,
                                                            std::u16string_view componentName) const {
  const std::u16string value = Value(formName, componentName, u".list");
  if (value.empty()) return std::nullopt;
  std::vector<std::u16string> items;
  // "*Items" names the section "Items": the star is dropped before the section lookup.
  if (value[0] == u'*') {
    const TSectionStringList::TLines* lines = Table().Sections(std::u16string_view(value).substr(1));
    if (!lines) return std::nullopt;
    size_t count = lines->size();
    while (count > 0 && (*lines)[count - 1].empty()) --count;
    items.reserve(count);
    for (size_t i = 0; i < count; ++i) items.push_back(CleanCaption((*lines)[i]));
    return items;
  }
  // Splitting at every comma: "a,b," gives "a", "b" and a final empty item. On the last piece,
  // comma is npos, and substr clamps the count to the rest of the value.
  size_t start = 0;
  while (true) {
    const size_t comma = value.find(u',', start);
    items.push_back(CleanCaption(std::u16string_view(value).substr(start, comma - start)));
    if (comma == std::u16string::npos) break;
    start = comma + 1;
  }
  return items;
}

// The order is: the name itself when installed, then its mapping, then kLocaleFallbackFont. The
// fallback is returned without checking whether it is installed.
std::u16string TLocaleGUI::FontName(std::u16string_view name) const {
  if (Installed(name)) return std::u16string(name);
  std::u16string mapped = Table().LastValues(kLocaleFontnameTable, name);
  // The built-in pairs are consulted only when the table has no mapping. A table mapping to a face
  // that is not installed goes straight to the fallback.
  if (mapped.empty())
    for (const TFontMapping& m : kBuiltinFonts)
      if (SameText(m.From, name)) mapped = m.To;
  // A mapped name is used only if that face is installed.
  if (!mapped.empty() && Installed(mapped)) return mapped;
  return std::u16string(kLocaleFallbackFont);
}

// Text is trimmed by TrimControls first, then escapes are replaced one kind at a time: "Yes:c: No"
// becomes "Yes, No". ":n:" becomes a line feed followed by a carriage return.
std::u16string TLocaleGUI::CleanCaption(std::u16string_view text) {
  std::u16string s = TrimControls(text);
  ReplaceAll(s, u":c:", u",");
  ReplaceAll(s, u":e:", u"=");
  ReplaceAll(s, u":s:", u"/");
  ReplaceAll(s, u":none:", u"");
  ReplaceAll(s, u":n:", u"\n\r");
  return s;
}

// Example: CategoryName("Btn", 2) is "Btn[2]", and CategoryName("Btn", 2, 5) is "Btn[2][5]".
std::u16string TLocaleGUI::CategoryName(std::u16string_view name, int32_t i) {
  return std::u16string(name) + u"[" + IntToU16(i) + u"]";
}

std::u16string TLocaleGUI::CategoryName(std::u16string_view name, int32_t i, int32_t j) {
  return CategoryName(name, i) + u"[" + IntToU16(j) + u"]";
}

}  // namespace kel
