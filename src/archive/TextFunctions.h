// Small text functions shared by the script commands, the readers and the
// string lists: case-insensitive replacing, command word codes, counting and
// cutting by code points and by display width, trimming copies and flags.
//
// Texts are UTF-16.  Code-point functions take any unit in 0xD800..0xDFFF as
// the first unit of a pair that covers it and the unit after it (a lone
// surrogate at the very end covers only itself), so that counting, copying
// and finding positions always agree with one another.  Positions count
// from 1, as scripts see them.  Case-insensitive means ASCII letters only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kel {

// Replaces oldText by newText, matching oldText ignoring ASCII case.  When
// newText itself contains oldText (ignoring case) only the first occurrence
// is replaced, otherwise every occurrence, left to right, never looking into
// text already put in.  An empty oldText replaces nothing.
std::u16string ReplaceAllText(std::u16string_view text, std::u16string_view oldText, std::u16string_view newText);

// The same rule, but occurrences of oldText match case-sensitively (the test
// whether newText contains oldText still ignores case).
std::u16string ReplaceAllStr(std::u16string_view text, std::u16string_view oldText, std::u16string_view newText);

// The identity of a command word: the first four UTF-16 units (fewer for a
// shorter text), each reduced to its low 7 bits, unit k at bit 8k.
// "now" gives 0x776F6E, "?now" gives 0x776F6E3F.
int32_t WordCode(std::u16string_view text);

// Number of code points (see above for surrogates).
int32_t CodePointCount(std::u16string_view text);

// True for units below 0x80, for U+00A5, U+203E and U+FF61..U+FF9F.
bool IsHalfWidth(char16_t c);

// Columns the text takes: 1 per half-width character, 2 per any other code
// point (a surrogate pair included).
int32_t DisplayWidth(std::u16string_view text);

// The code points numbered start .. start + count - 1, counting from 1; a
// start below 1 counts as 1.  Empty for count <= 0 or a start past the end.
std::u16string CodePointCopy(std::u16string_view text, int32_t start, int32_t count);

// The number (from 1) of the code point at which the first occurrence of sub
// starts; 0 when sub is empty or does not occur.
int32_t CodePointPos(std::u16string_view sub, std::u16string_view text);

// The units at positions start .. start + count - 1 (from 1; a start below 1
// counts as 1; the range is cut at the end of the text), without the spaces
// (U+0020 only) at both ends.  Empty when nothing remains.
std::u16string CopyTrim(std::u16string_view text, int32_t start, int32_t count);

// 0 for "false", 1 for "true" (ASCII case ignored, nothing trimmed),
// otherwise defaultValue.
int32_t TextToFlag(std::u16string_view text, int32_t defaultValue);

}  // namespace kel
