// TLocaleGUI: the caption table, which translates and restyles dialogs.
//
// The table file is read exactly as the message table's (see
// TLocaleMessage: byte-order marks, code page 932 with a warning, appending
// a game's file).  The runtime loads "engine_gui.u.txt" from its own folder
// (required), then appends the game's "system\etc\gui.u.txt" (optional).
//
// A dialog asks by its form name (or an explicit section name) and the name
// of one of its controls (the form's own name for the form itself).  The
// keys are the control's name followed by ".caption", ".hint", ".fontname",
// ".charset", ".fontheight", ".fontstyle", ".fontcolor" or ".list".  Each key
// is read from the form's language section, then from its neutral section:
//   - language section: name + "." + language number when the table has that
//     section, else name + "." + language name ("KelExitDialog.1041", else
//     "KelExitDialog.jp");
//   - neutral section: the name itself ("KelExitDialog").
// A value that starts with "*" names a constant: the whole value is looked
// up as a key in the sections "const." + language number, "const." +
// language name, then "const", and the text found replaces it; an undefined
// constant keeps its text.
//
// Controls in groups are named with CategoryName: name + "[" + i + "]" for
// category i, name + "[" + i + "][" + j + "]" for button j of category i.
//
// Every lookup that finds nothing gives empty text (or nullopt, or a font
// with Present false): the control keeps what it has.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/SectionStringList.h"
#include "shell/Language.h"
#include "shell/LocaleMessage.h"

namespace kel {

// The colour a control gets when the table gives none or not a number: the
// toolkit's default colour.  Other colours are Windows colour values,
// 0x00BBGGRR.
inline constexpr int32_t kLocaleDefaultColor = 0x2000000;
// The section mapping font names the user may lack to names they may have.
inline constexpr std::u16string_view kLocaleFontnameTable = u"LocaleFontnameTable";
// The face used when neither a font nor its mapped name is installed.
inline constexpr std::u16string_view kLocaleFallbackFont = u"Tahoma";

// The font keys of one control.
struct TLocaleFont {
  // Any of the five keys was given: the control stops inheriting its
  // parent's font and takes all five values below.
  bool Present = false;
  std::u16string Name;     // resolved through FontName; empty without ".fontname"
  int32_t Charset = 1;     // Windows character set
  int32_t Height = -11;    // Windows font height (negative: character height in pixels)
  int32_t Style = 0;       // bits: 1 bold, 2 italic, 4 underline, 8 strike-out
  int32_t Color = kLocaleDefaultColor;
};

class TLocaleGUI {
 public:
  explicit TLocaleGUI(TLanguage language = {});

  void SetLanguage(TLanguage language) { FText.SetLanguage(std::move(language)); }
  const TLanguage& Language() const { return FText.Language(); }
  // Replaces the code page 932 converter (tests; systems without one).
  void SetCp932Decoder(TCp932Decoder decoder) { FText.SetCp932Decoder(std::move(decoder)); }
  // The font families installed on this system.  Until this is called every
  // name counts as installed, so font names pass through unchanged.
  void SetInstalledFonts(std::vector<std::u16string> families);

  // As TLocaleMessage: a missing file fails with "locale file not found:" +
  // its file name.
  TLocaleLoadResult LoadFromFile(const std::filesystem::path& path) { return FText.LoadFromFile(path); }
  TLocaleLoadResult LoadFromBytes(std::span<const uint8_t> bytes) { return FText.LoadFromBytes(bytes); }
  TLocaleLoadResult Append(std::span<const uint8_t> bytes) { return FText.Append(bytes); }

  // The language section of a form (see above).
  std::u16string LanguageSection(std::u16string_view formName) const;
  // The value of componentName + suffix (".caption" ...), constant resolved;
  // empty when neither section has it.
  std::u16string Value(std::u16string_view formName, std::u16string_view componentName,
                       std::u16string_view suffix) const;

  // The control's caption, cleaned (CleanCaption).  Edits and memos take it
  // as their text.
  std::u16string Caption(std::u16string_view formName, std::u16string_view componentName) const;
  // The control's hint (not cleaned).
  std::u16string Hint(std::u16string_view formName, std::u16string_view componentName) const;
  // The control's font keys; integers that are not numbers take the
  // defaults of TLocaleFont.
  TLocaleFont Font(std::u16string_view formName, std::u16string_view componentName) const;
  // The items of a list box, combo box or memo: a value "*name" gives the
  // lines of the table's section name (empty lines at its end dropped; a
  // missing section gives nullopt), any other value is split at ",".  Every
  // item is cleaned.  nullopt when the key is absent: the items stay.
  std::optional<std::vector<std::u16string>> List(std::u16string_view formName,
                                                  std::u16string_view componentName) const;

  // value with a constant reference resolved (see above); any other value
  // as it is.
  std::u16string Constant(std::u16string_view value) const;
  // The face to use for a font name: the name when installed (ignoring
  // ASCII case); otherwise its mapping from the section
  // "LocaleFontnameTable" or from the built-in mappings of the Japanese
  // names of MS Mincho, MS PMincho, MS Gothic and MS PGothic, when that is
  // installed; otherwise "Tahoma".
  std::u16string FontName(std::u16string_view name) const;

  // Trimmed, then ":c:" -> ",", ":e:" -> "=", ":s:" -> "/", ":none:" -> "",
  // ":n:" -> line feed and carriage return, in that order.
  static std::u16string CleanCaption(std::u16string_view text);
  // name + "[" + i + "]", and name + "[" + i + "][" + j + "]".
  static std::u16string CategoryName(std::u16string_view name, int32_t i);
  static std::u16string CategoryName(std::u16string_view name, int32_t i, int32_t j);

  const TSectionStringList& Table() const { return FText.Table(); }

 private:
  bool Installed(std::u16string_view name) const;

  TLocaleMessage FText;  // the file's text and sections; read as the message table is
  bool FKnowFonts = false;
  std::vector<std::u16string> FFonts;
};

}  // namespace kel
