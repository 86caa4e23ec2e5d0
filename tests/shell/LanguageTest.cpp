/*
 * Tests TLanguage, which pairs a numeric language identifier with a short name. LanguageName and
 * FromNumber derive the name, FromLocale reads POSIX-style locale strings, and FromSetting accepts
 * either a number or a locale. User picks a language from environment variables through an
 * injected lookup, so no test reads the real environment.
 */
#include "shell/Language.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace kel {
namespace {

struct TNameCase {
  int32_t Number;
  std::u16string Name;
};

class LanguageNameTest : public ::testing::TestWithParam<TNameCase> {};

// The name is the first two letters of the abbreviation listed below, and a number with no
// abbreviation uses its decimal digits, as 9999 does. FromNumber returns the same number and name
// pair.
TEST_P(LanguageNameTest, IsTheAbbreviationsFirstTwoLetters) {
  EXPECT_EQ(LanguageName(GetParam().Number), GetParam().Name);
  EXPECT_EQ(TLanguage::FromNumber(GetParam().Number), (TLanguage{GetParam().Number, GetParam().Name}));
}

// JPN, ENU, ENG, CHS, CHT, KOR, FRA, DEU, ESN, ITA, PTB, PTG, RUS.
INSTANTIATE_TEST_SUITE_P(Cases, LanguageNameTest,
                         ::testing::Values(TNameCase{1041, u"jp"}, TNameCase{1033, u"en"}, TNameCase{2057, u"en"},
                                           TNameCase{2052, u"ch"}, TNameCase{1028, u"ch"}, TNameCase{1042, u"ko"},
                                           TNameCase{1036, u"fr"}, TNameCase{1031, u"de"}, TNameCase{3082, u"es"},
                                           TNameCase{1040, u"it"}, TNameCase{1046, u"pt"}, TNameCase{2070, u"pt"},
                                           TNameCase{1049, u"ru"}, TNameCase{9999, u"9999"}));

struct TLocaleCase {
  const char* Locale;
  int32_t Number;  // 0: no language
};

class LanguageLocaleTest : public ::testing::TestWithParam<TLocaleCase> {};

TEST_P(LanguageLocaleTest, MapsToTheLanguageNumber) {
  const auto language = TLanguage::FromLocale(GetParam().Locale);
  if (GetParam().Number == 0) {
    EXPECT_FALSE(language.has_value());
  } else {
    ASSERT_TRUE(language.has_value());
    EXPECT_EQ(language->Number, GetParam().Number);
  }
}

// Case is ignored, a codeset after '.' and a modifier after '@' are dropped, and '-' works like
// '_'. A language without a territory takes its main variant (zh gives 2052, pt gives 1046), and
// C, C.UTF-8 and POSIX read as 1033. An unknown language, an empty string or an empty language
// part give no language.
INSTANTIATE_TEST_SUITE_P(
    Cases, LanguageLocaleTest,
    ::testing::Values(TLocaleCase{"ja_JP.UTF-8", 1041}, TLocaleCase{"ja", 1041}, TLocaleCase{"JA_jp", 1041},
                      TLocaleCase{"en_US.UTF-8", 1033}, TLocaleCase{"en_GB.utf8", 2057},
                      TLocaleCase{"en_IN", 1033},  // unknown territory: the language's main variant
                      TLocaleCase{"zh_CN.GB18030", 2052}, TLocaleCase{"zh_TW", 1028}, TLocaleCase{"zh", 2052},
                      TLocaleCase{"pt_BR", 1046}, TLocaleCase{"pt_PT", 2070}, TLocaleCase{"pt", 1046},
                      TLocaleCase{"es_ES", 3082}, TLocaleCase{"es_MX", 2058}, TLocaleCase{"de_DE@euro", 1031},
                      TLocaleCase{"ko-KR", 1042}, TLocaleCase{"C", 1033}, TLocaleCase{"C.UTF-8", 1033},
                      TLocaleCase{"POSIX", 1033}, TLocaleCase{"xx_YY", 0}, TLocaleCase{"", 0},
                      TLocaleCase{"_JP", 0}));

// Digits are read as a number, which is kept even without a known abbreviation (4242). Zero, a
// negative number, a number too large for int32 and an empty setting give nothing, and other text
// is parsed as a locale.
TEST(LanguageTest, SettingTakesANumberOrALocale) {
  EXPECT_EQ(TLanguage::FromSetting("1041"), (TLanguage{1041, u"jp"}));
  EXPECT_EQ(TLanguage::FromSetting("ja_JP"), (TLanguage{1041, u"jp"}));
  EXPECT_EQ(TLanguage::FromSetting("4242"), (TLanguage{4242, u"4242"}));
  EXPECT_FALSE(TLanguage::FromSetting("0").has_value());
  EXPECT_FALSE(TLanguage::FromSetting("99999999999").has_value());
  EXPECT_FALSE(TLanguage::FromSetting("-5").has_value());
  EXPECT_FALSE(TLanguage::FromSetting("").has_value());
}

struct TEnvCase {
  const char* Label;
  std::map<std::string, std::string> Env;
  int32_t Number;
};

class UserLanguageTest : public ::testing::TestWithParam<TEnvCase> {};

TEST_P(UserLanguageTest, FollowsTheEnvironment) {
  const auto& env = GetParam().Env;
  // The lambda stands in for getenv, returning nullptr for an unset name; its pointers stay valid
  // because they point into the parameter's map.
  const TLanguage language = TLanguage::User([&env](const char* name) -> const char* {
    const auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
  EXPECT_EQ(language.Number, GetParam().Number);
  EXPECT_EQ(language.Name, LanguageName(GetParam().Number));
}

// KELBRIGHT_LANGUAGE wins when it parses as a number or a locale and is skipped otherwise. Next
// comes LANGUAGE, a colon list whose first known entry counts, then LC_ALL or LC_MESSAGES, each
// ahead of LANG. Empty or unknown values fall through, nothing set gives 1033, and de_AT maps to
// its own number, 3079. The last lambda names each instance by its label.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserLanguageTest,
    ::testing::Values(
        TEnvCase{"nothing_is_english", {}, 1033},
        TEnvCase{"lang", {{"LANG", "ja_JP.UTF-8"}}, 1041},
        TEnvCase{"language_first", {{"LANGUAGE", "ja:en"}, {"LC_ALL", "de_DE"}, {"LANG", "en_US.UTF-8"}}, 1041},
        TEnvCase{"language_list_skips_unknown", {{"LANGUAGE", "xx:fr_FR"}, {"LANG", "ja_JP"}}, 1036},
        TEnvCase{"unknown_language_falls_through", {{"LANGUAGE", "xx"}, {"LANG", "it_IT"}}, 1040},
        TEnvCase{"lc_all_before_lang", {{"LC_ALL", "C"}, {"LANG", "ja_JP.UTF-8"}}, 1033},
        TEnvCase{"lc_messages_before_lang", {{"LC_MESSAGES", "ko_KR"}, {"LANG", "ja_JP"}}, 1042},
        TEnvCase{"empty_variables_skipped", {{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LANG", "ru_RU.UTF-8"}}, 1049},
        TEnvCase{"posix_is_english", {{"LANG", "POSIX"}}, 1033},
        TEnvCase{"override_number", {{"KELBRIGHT_LANGUAGE", "1041"}, {"LANGUAGE", "en"}}, 1041},
        TEnvCase{"override_locale", {{"KELBRIGHT_LANGUAGE", "zh_TW"}, {"LANG", "ja_JP"}}, 1028},
        TEnvCase{"bad_override_ignored", {{"KELBRIGHT_LANGUAGE", "klingon"}, {"LANG", "de_AT"}}, 3079}),
    [](const auto& p) { return std::string(p.param.Label); });

}  // namespace
}  // namespace kel
