// Text helpers shared by every subsystem.
//
// Script-visible text is UTF-16 (std::u16string); conversion to UTF-8 happens
// only at the edges (OS, SDL, logs).  Names, labels, commands and keys compare
// ignoring ASCII case through SameText / LowerAscii, and nothing else, so that
// hashes stored in saves never depend on the locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kel {

// Hashes texts so that tables keyed by std::u16string can be searched with
// a string_view (with std::equal_to<> as the key comparison).
struct TTextHash {
  using is_transparent = void;
  size_t operator()(std::u16string_view s) const { return std::hash<std::u16string_view>{}(s); }
};

// ASCII-only lower casing; every other code unit is kept as it is.
char16_t LowerAscii(char16_t c);
std::u16string LowerAscii(std::u16string_view s);
std::string LowerAscii(std::string_view s);

// The lower-cased extension of a game or disk name, with its dot ('\' and
// '/' both separate folders); empty when the last element has none.
std::u16string LowerExtension(std::u16string_view name);

// Equality ignoring ASCII case.
bool SameText(std::u16string_view a, std::u16string_view b);
bool SameText(std::string_view a, std::string_view b);

// UTF-8 <-> UTF-16.  Malformed input never fails: bad UTF-8 bytes become
// U+FFFD, lone surrogates become U+FFFD in UTF-8.
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);
// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view s);
// True when every byte is below 0x80 (the same text in UTF-8 and CP932).
bool IsAscii(std::string_view s);

// Latin digits with an optional sign, surrounded by optional blanks; the
// whole text must be used.  Values outside int32 are refused.
bool TryParseInt(std::u16string_view s, int32_t& out);
// Same, also accepting a "$" or "0x" hexadecimal form (Delphi StrToInt).
bool TryParseIntHex(std::u16string_view s, int32_t& out);

std::u16string TrimBlanks(std::u16string_view s);
// Trims every character up to and including the space (controls) at both ends.
std::u16string TrimControls(std::u16string_view s);
// Replaces every occurrence of from (matched exactly) by to, left to right,
// never looking into text already put in.  An empty from changes nothing.
void ReplaceAll(std::u16string& s, std::u16string_view from, std::u16string_view to);
std::u16string IntToU16(int64_t v);

}  // namespace kel
