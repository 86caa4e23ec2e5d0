#include "archive/WidthConversion.h"

#include <array>
#include <cstdint>

namespace kel {

namespace {

constexpr char16_t kVoicedMark = 0xFF9E;      // ﾞ
constexpr char16_t kSemiVoicedMark = 0xFF9F;  // ﾟ

constexpr char16_t kHalfKanaFirst = 0xFF66;
constexpr char16_t kHalfKanaLast = 0xFF9D;
// Full-width forms of U+FF66..U+FF9D; 0 for U+FF70 (the prolonged sound
// mark, which the table leaves out).
constexpr char16_t kFullKana[kHalfKanaLast - kHalfKanaFirst + 1] = {
    0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5, 0x30E7, 0x30C3,  // ｦ ｧ ｨ ｩ ｪ ｫ ｬ ｭ ｮ ｯ
    0,                                                                               // ｰ
    0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA,                                          // ｱ ｲ ｳ ｴ ｵ
    0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,                                          // ｶ ｷ ｸ ｹ ｺ
    0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD,                                          // ｻ ｼ ｽ ｾ ｿ
    0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8,                                          // ﾀ ﾁ ﾂ ﾃ ﾄ
    0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE,                                          // ﾅ ﾆ ﾇ ﾈ ﾉ
    0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB,                                          // ﾊ ﾋ ﾌ ﾍ ﾎ
    0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2,                                          // ﾏ ﾐ ﾑ ﾒ ﾓ
    0x30E4, 0x30E6, 0x30E8,                                                          // ﾔ ﾕ ﾖ
    0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED,                                          // ﾗ ﾘ ﾙ ﾚ ﾛ
    0x30EF, 0x30F3,                                                                  // ﾜ ﾝ
};
static_assert(kFullKana[0xFF9D - kHalfKanaFirst] == 0x30F3, "one full-width form per half-width kana");

// ｶ..ﾄ and ﾊ..ﾎ take the voicing mark; ﾊ..ﾎ also the semi-voicing mark.  The
// voiced full-width kana is the plain one plus 1, the semi-voiced plus 2.
constexpr bool TakesVoicedMark(char16_t c) { return (c >= 0xFF76 && c <= 0xFF84) || (c >= 0xFF8A && c <= 0xFF8E); }
constexpr bool TakesSemiVoicedMark(char16_t c) { return c >= 0xFF8A && c <= 0xFF8E; }

// ASCII characters whose full-width form is not the U+FF01.. one.
constexpr char16_t SpecialFullWidth(char16_t c) {
  switch (c) {
    case u' ': return 0x3000;
    case u'\\': return 0xFFE5;
    case u'"': return 0x201D;
    case u'`': return 0x2018;
    case u'\'': return 0x2019;
    case u',': return 0x3001;
    default: return 0;
  }
}

// The full-width form of a table character, or 0.
constexpr char16_t FullWidthOf(char16_t c) {
  if (c >= 0x20 && c <= 0x7E) {
    const char16_t special = SpecialFullWidth(c);
    return special ? special : char16_t(c + 0xFEE0);
  }
  if (c >= kHalfKanaFirst && c <= kHalfKanaLast) return kFullKana[c - kHalfKanaFirst];
  return 0;
}

// Reverse table of the katakana block U+30A0..U+30FF: up to two half-width
// units per full-width kana.
constexpr char16_t kKatakanaFirst = 0x30A0;
struct THalfForm {
  char16_t Units[2] = {0, 0};
};
constexpr std::array<THalfForm, 0x60> MakeHalfKana() {
  std::array<THalfForm, 0x60> table{};
  for (char16_t h = kHalfKanaFirst; h <= kHalfKanaLast; ++h) {
    const char16_t f = kFullKana[h - kHalfKanaFirst];
    if (f == 0) continue;
    table[f - kKatakanaFirst].Units[0] = h;
    if (TakesVoicedMark(h)) table[f + 1 - kKatakanaFirst] = THalfForm{{h, kVoicedMark}};
    if (TakesSemiVoicedMark(h)) table[f + 2 - kKatakanaFirst] = THalfForm{{h, kSemiVoicedMark}};
  }
  return table;
}
constexpr std::array<THalfForm, 0x60> kHalfKana = MakeHalfKana();

// The half-width ASCII form of a full-width character outside the katakana
// block, or 0.
constexpr char16_t HalfWidthAscii(char16_t c) {
  switch (c) {
    case 0x3000: return u' ';
    case 0xFFE5: return u'\\';
    case 0x201D: return u'"';
    case 0x2018: return u'`';
    case 0x2019: return u'\'';
    case 0x3001: return u',';
    default: break;
  }
  if (c >= 0xFF01 && c <= 0xFF5E) {
    const char16_t ascii = char16_t(c - 0xFEE0);
    return SpecialFullWidth(ascii) ? 0 : ascii;
  }
  return 0;
}

}  // namespace

std::u16string ToFullWidth(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const char16_t next = i + 1 < text.size() ? text[i + 1] : 0;
    if (next == kSemiVoicedMark && TakesSemiVoicedMark(c)) {
      out.push_back(char16_t(FullWidthOf(c) + 2));
      ++i;
    } else if (next == kVoicedMark && TakesVoicedMark(c)) {
      out.push_back(char16_t(FullWidthOf(c) + 1));
      ++i;
    } else {
      const char16_t full = FullWidthOf(c);
      out.push_back(full ? full : c);
    }
  }
  return out;
}

std::u16string ToHalfWidth(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (const char16_t c : text) {
    if (c >= kKatakanaFirst && c < kKatakanaFirst + kHalfKana.size()) {
      const THalfForm& half = kHalfKana[c - kKatakanaFirst];
      if (half.Units[0] != 0) {
        out.push_back(half.Units[0]);
        if (half.Units[1] != 0) out.push_back(half.Units[1]);
        continue;
      }
    }
    const char16_t ascii = HalfWidthAscii(c);
    out.push_back(ascii ? ascii : c);
  }
  return out;
}

}  // namespace kel
