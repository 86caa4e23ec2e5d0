/*
 * Turns language numbers, POSIX locale strings and environment variables into a TLanguage, using
 * one read-only table of rows. A number is named by scanning the table for its first row
 * (LanguageName, NameOf). A locale is cut to its language and territory and matched against the
 * rows. User tries KELBRIGHT_LANGUAGE through FromSetting, then LANGUAGE, LC_ALL, LC_MESSAGES and
 * LANG through FromEnvironmentValue, and falls back to English. Nothing but the constant table is
 * shared.
 */
#include "shell/Language.h"

#include <cstdlib>

#include "archive/TextUtil.h"

namespace kel {

namespace {

// One row of the language table. Several rows may share a Number (1044 appears with "nb" and with
// "no"), and the first of them gives the name.
struct TLanguageEntry {
  int32_t Number;
  const char* Abbreviation;  // Windows three-letter language abbreviation
  const char* Language;      // POSIX language code; nullptr: reached by number only
  const char* Territory;
  bool Primary;              // the entry a locale without (or with an unknown) territory picks
};

// The first row of a number gives its name; locale matching takes the first
// row whose language and territory both match, else the primary row of the
// language.
constexpr TLanguageEntry kLanguages[] = {
    {1025, "ARA", "ar", "SA", true},  {1026, "BGR", "bg", "BG", true},  {1027, "CAT", "ca", "ES", true},
    {1028, "CHT", "zh", "TW", false}, {1029, "CSY", "cs", "CZ", true},  {1030, "DAN", "da", "DK", true},
    {1031, "DEU", "de", "DE", true},  {1032, "ELL", "el", "GR", true},  {1033, "ENU", "en", "US", true},
    {1034, "ESP", nullptr, nullptr, false},                              {1035, "FIN", "fi", "FI", true},
    {1036, "FRA", "fr", "FR", true},  {1037, "HEB", "he", "IL", true},  {1038, "HUN", "hu", "HU", true},
    {1039, "ISL", "is", "IS", true},  {1040, "ITA", "it", "IT", true},  {1041, "JPN", "ja", "JP", true},
    {1042, "KOR", "ko", "KR", true},  {1043, "NLD", "nl", "NL", true},  {1044, "NOR", "nb", "NO", true},
    {1044, "NOR", "no", "NO", true},  {1045, "PLK", "pl", "PL", true},  {1046, "PTB", "pt", "BR", true},
    {1048, "ROM", "ro", "RO", true},  {1049, "RUS", "ru", "RU", true},  {1050, "HRV", "hr", "HR", true},
    {1051, "SKY", "sk", "SK", true},  {1053, "SVE", "sv", "SE", true},  {1054, "THA", "th", "TH", true},
    {1055, "TRK", "tr", "TR", true},  {1057, "IND", "id", "ID", true},  {1058, "UKR", "uk", "UA", true},
    {1060, "SLV", "sl", "SI", true},  {1061, "ETI", "et", "EE", true},  {1062, "LVI", "lv", "LV", true},
    {1063, "LTH", "lt", "LT", true},  {1065, "FAR", "fa", "IR", true},  {1066, "VIT", "vi", "VN", true},
    {1069, "EUQ", "eu", "ES", true},  {1081, "HIN", "hi", "IN", true},  {1086, "MSL", "ms", "MY", true},
    {1110, "GLC", "gl", "ES", true},  {2052, "CHS", "zh", "CN", true},  {2055, "DES", "de", "CH", false},
    {2057, "ENG", "en", "GB", false}, {2058, "ESM", "es", "MX", false}, {2060, "FRB", "fr", "BE", false},
    {2067, "NLB", "nl", "BE", false}, {2070, "PTG", "pt", "PT", false}, {3076, "ZHH", "zh", "HK", false},
    {3079, "DEA", "de", "AT", false}, {3081, "ENA", "en", "AU", false}, {3082, "ESN", "es", "ES", true},
    {3084, "FRC", "fr", "CA", false}, {4100, "ZHI", "zh", "SG", false}, {4105, "ENC", "en", "CA", false},
    {4108, "FRS", "fr", "CH", false}, {5129, "ENZ", "en", "NZ", false}, {6153, "ENI", "en", "IE", false},
};

// The number that the C and POSIX locales map to, and the last fallback of User.
constexpr int32_t kEnglish = 1033;

// Lower-cases only the first two characters of the abbreviation, so "CHS" and "CHT" both give
// "ch". Every row's abbreviation has three letters.
std::u16string NameOf(const TLanguageEntry& e) {
  return std::u16string{LowerAscii(char16_t(e.Abbreviation[0])), LowerAscii(char16_t(e.Abbreviation[1]))};
}

// A null or empty value gives nullopt, so User moves on to its next variable. With list, the
// colon-separated entries are tried from left to right: "xx:de_AT" fails on "xx" and then matches
// 3079 on "de_AT". Without list, the whole value is one locale, colons included.
std::optional<TLanguage> FromEnvironmentValue(const char* value, bool list) {
  if (!value || !*value) return std::nullopt;
  std::string_view rest(value);
  while (true) {
    const size_t colon = list ? rest.find(':') : std::string_view::npos;
    // When no colon remains, substr(0, npos) takes the rest of the value.
    if (auto language = TLanguage::FromLocale(rest.substr(0, colon))) return language;
    if (colon == std::string_view::npos) return std::nullopt;
    // An empty entry, as in "::de", has an empty language, so FromLocale rejects it and the loop
    // goes on to the next entry.
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace

// A linear scan in which the first row with the number wins. An unknown number such as 9999 is
// named "9999".
std::u16string LanguageName(int32_t number) {
  for (const TLanguageEntry& e : kLanguages)
    if (e.Number == number) return NameOf(e);
  return IntToU16(number);
}

TLanguage TLanguage::FromNumber(int32_t number) { return TLanguage{number, LanguageName(number)}; }

// Example "pt_BR.UTF-8": it is cut to "pt_BR", which gives language "pt" and territory "BR", and
// the 1046 row matches both. "zh_XX" matches no territory, so it falls back to the primary zh row,
// 2052, because 1028 is not primary.
std::optional<TLanguage> TLanguage::FromLocale(std::string_view locale) {
  // language[_territory][.codeset][@modifier]
  const size_t end = locale.find_first_of(".@");
  if (end != std::string_view::npos) locale = locale.substr(0, end);
  // This check runs after the cut, so "C.UTF-8" becomes "C" and is English too.
  if (locale == "C" || locale == "POSIX") return FromNumber(kEnglish);
  // Only the first "_" or "-" splits. The rest is the territory as a whole, so "en_US_x" compares
  // "US_x", finds no territory match and gets the primary row 1033.
  const size_t sep = locale.find_first_of("_-");
  const std::string_view language = locale.substr(0, sep);
  const std::string_view territory = sep == std::string_view::npos ? std::string_view() : locale.substr(sep + 1);
  if (language.empty()) return std::nullopt;
  const TLanguageEntry* primary = nullptr;
  for (const TLanguageEntry& e : kLanguages) {
    // Rows with a null Language, such as 1034, are skipped, so they are reachable only through
    // FromNumber.
    if (!e.Language || !SameText(language, e.Language)) continue;
    // Returning inside the scan lets an exact language and territory match win even when a primary
    // row of the same language came earlier.
    if (!territory.empty() && SameText(territory, e.Territory)) return FromNumber(e.Number);
    // Only the first primary row of the language is kept.
    if (e.Primary && !primary) primary = &e;
  }
  if (primary) return FromNumber(primary->Number);
  return std::nullopt;
}

// A value made only of digits is treated as a number and never reaches FromLocale. "1041" gives
// Japanese, while "0", or digits that TryParseInt rejects, give nullopt. Any other value, such as
// "ja_JP", is read as a locale.
std::optional<TLanguage> TLanguage::FromSetting(std::string_view value) {
  if (value.empty()) return std::nullopt;
  if (value.find_first_not_of("0123456789") == std::string_view::npos) {
    int32_t number = 0;
    // A positive number the table does not know, such as "7", is still accepted and named by its
    // digits.
    if (TryParseInt(Utf8ToUtf16(value), number) && number > 0) return FromNumber(number);
    return std::nullopt;
  }
  return FromLocale(value);
}

TLanguage TLanguage::User(const TGetEnv& getEnv) {
  // An empty getEnv is replaced by the process environment through std::getenv.
  const TGetEnv env = getEnv ? getEnv : TGetEnv([](const char* name) { return std::getenv(name); });
  // A KELBRIGHT_LANGUAGE that is set but unusable is ignored, and the search goes on.
  if (const char* setting = env("KELBRIGHT_LANGUAGE"))
    if (auto language = FromSetting(setting)) return *language;
  if (auto language = FromEnvironmentValue(env("LANGUAGE"), true)) return *language;
  // Each of these variables is read as a single locale, not as a list.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (auto language = FromEnvironmentValue(env(name), false)) return *language;
  return FromNumber(kEnglish);
}

}  // namespace kel
