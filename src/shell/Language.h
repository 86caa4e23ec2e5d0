// TLanguage: the user's interface language, as the message and caption
// tables use it.
//
// A language has a number (the Windows language identifier: 1041 Japanese,
// 1033 English (United States) ...) and a name: the first two letters,
// lower-cased, of the language's three-letter Windows abbreviation ("JPN"
// gives "jp", "ENU" and "ENG" give "en", "CHS" and "CHT" both give "ch").
// Tables pick the section [name] first, then [number], so a text can be
// given for all variants of a language or for one of them.
//
// Where it comes from, first match wins:
//   1. KELBRIGHT_LANGUAGE: a language number ("1041") or a locale
//      ("ja_JP", "ja_JP.UTF-8", "ja"); a value that is neither is ignored;
//   2. LANGUAGE (a colon-separated list, the first known entry counts),
//      LC_ALL, LC_MESSAGES, LANG, in that order; an empty variable or one
//      naming no known language is passed over;
//   3. English (1033).
// The C and POSIX locales (also "C.UTF-8") are English (1033).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kel {

struct TLanguage {
  int32_t Number = 1033;
  std::u16string Name = u"en";

  // Reads an environment variable: its value, or nullptr when unset.
  using TGetEnv = std::function<const char*(const char* name)>;

  // The language of a number; an unknown number is named by its digits.
  static TLanguage FromNumber(int32_t number);
  // The language of a POSIX locale ("ja_JP.UTF-8", "pt_BR", "zh_TW", "de",
  // "C"); language and territory may also be joined by "-".  nullopt when
  // the locale names no language of the table.
  static std::optional<TLanguage> FromLocale(std::string_view locale);
  // A KELBRIGHT_LANGUAGE value: a positive language number or a locale.
  static std::optional<TLanguage> FromSetting(std::string_view value);
  // The user's language (see above); getEnv defaults to the process
  // environment.
  static TLanguage User(const TGetEnv& getEnv = {});

  bool operator==(const TLanguage&) const = default;
};

// The name of a language number from the table; the number's digits when
// the table does not know it.
std::u16string LanguageName(int32_t number);

}  // namespace kel
