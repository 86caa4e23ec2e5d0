// Conversion between half-width and full-width forms of Japanese text.
//
// One table pairs the 95 printable ASCII characters and the 55 half-width
// katakana U+FF66..U+FF6F and U+FF71..U+FF9D with full-width forms.  ASCII
// '!'..'~' map to U+FF01..U+FF5E and the space to U+3000, except
//   '\' -> U+FFE5   '"' -> U+201D   '`' -> U+2018   '\'' -> U+2019   ',' -> U+3001
// and each half-width katakana maps to its full-width equivalent.  Voiced
// and semi-voiced kana are written in half-width as the base kana followed
// by U+FF9E or U+FF9F; the conversions join and split those pairs.
//
// Characters outside the table are kept as they are: U+FF61..U+FF65, U+FF70,
// a lone U+FF9E / U+FF9F, and on the full-width side e.g. U+FF0C, U+FF02,
// U+FF3C, U+30FC or U+30F4.
#pragma once

#include <string>
#include <string_view>

namespace kel {

// Half-width to full-width.  "ｶﾞ" gives "ガ", "ﾊﾟ" gives "パ"; a voicing
// mark the kana before it cannot take stays half-width ("ｳﾞ" gives "ウﾞ").
std::u16string ToFullWidth(std::u16string_view text);

// Full-width to half-width.  The 20 voiced kana ガ..ド, バ..ボ and the 5
// semi-voiced パ..ポ become two units; every other full-width character of
// the table becomes its half-width pair.
std::u16string ToHalfWidth(std::u16string_view text);

}  // namespace kel
