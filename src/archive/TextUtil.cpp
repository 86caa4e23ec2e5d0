/*
 * Provides the ASCII-only case folding, UTF-8/UTF-16 conversion, trimming, replacement and integer
 * parsing declared in TextUtil.h. DecodeUtf8 is the single UTF-8 decoder: Utf8ToUtf16 and
 * IsValidUtf8 both step through bytes with it, so a text is valid exactly when converting it hits
 * no decoding failure. ParseDigits serves both integer parsers, and the caller chooses the base.
 * Every function is standalone and keeps no state.
 */
#include "archive/TextUtil.h"

#include <limits>

namespace kel {

// Adding 32 moves 'A'..'Z' onto 'a'..'z'; every other code unit passes through, so results never
// depend on a locale.
char16_t LowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

std::u16string LowerAscii(std::u16string_view s) {
  std::u16string r(s);
  for (auto& c : r) c = LowerAscii(c);
  return r;
}

std::u16string LowerExtension(std::u16string_view name) {
  const size_t slash = name.find_last_of(u"\\/");
  const size_t dot = name.rfind(u'.');
  // A dot before the last separator belongs to a folder name: "save.d/game" gives empty, while
  // "dir/.cfg" gives ".cfg".
  if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash)) return {};
  return LowerAscii(name.substr(dot));
}

std::string LowerAscii(std::string_view s) {
  std::string r(s);
  for (auto& c : r)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return r;
}

bool SameText(std::u16string_view a, std::u16string_view b) {
  // Folding never changes length, so unequal lengths can be refused before the unit-by-unit
  // compare.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x + 32);
    if (y >= 'A' && y <= 'Z') y = char(y + 32);
    if (x != y) return false;
  }
  return true;
}

namespace {

// Decodes one UTF-8 sequence at s[i]; returns the code point or -1 and
// advances i past what was consumed (at least one byte).
int32_t DecodeUtf8(std::string_view s, size_t& i) {
  const auto b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) { ++i; return b0; }
  int len = 0;
  int32_t cp = 0, min = 0;
  // The lead byte fixes the sequence length and the smallest code point that length may encode; a
  // stray continuation byte (0x80..0xBF) or 0xF8..0xFF as lead fails.
  if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
  else { ++i; return -1; }
  // Every failure advances by exactly one byte, so the next call resynchronises on the following
  // byte and each bad byte yields one U+FFFD.
  if (i + len > s.size()) { ++i; return -1; }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) { ++i; return -1; }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), values past U+10FFFF and encoded
  // surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { ++i; return -1; }
  i += len;
  return cp;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string r;
  r.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    int32_t cp = DecodeUtf8(s, i);
    if (cp < 0) cp = 0xFFFD;
    // Code points above the BMP become a surrogate pair: U+1F600 leaves 0xF600, giving high 0xD800
    // + 0x3D = 0xD83D and low 0xDC00 + 0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      r.push_back(char16_t(0xD800 + (cp >> 10)));
      r.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      r.push_back(char16_t(cp));
    }
  }
  return r;
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size())
    if (DecodeUtf8(s, i) < 0) return false;
  return true;
}

bool IsAscii(std::string_view s) {
  for (char b : s)
    if (static_cast<unsigned char>(b) >= 0x80) return false;
  return true;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    // A high surrogate is joined only with a following low one, and the pair consumes two units,
    // reversing the split made in Utf8ToUtf16.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    // Byte count follows the range: 1 below 0x80, 2 below 0x800, 3 below 0x10000, otherwise 4.
    if (cp < 0x80) {
      r.push_back(char(cp));
    } else if (cp < 0x800) {
      r.push_back(char(0xC0 | (cp >> 6)));
      r.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      r.push_back(char(0xE0 | (cp >> 12)));
      r.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      r.push_back(char(0x80 | (cp & 0x3F)));
    } else {
      r.push_back(char(0xF0 | (cp >> 18)));
      r.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
      r.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      r.push_back(char(0x80 | (cp & 0x3F)));
    }
  }
  return r;
}

namespace {
// Includes the ideographic space U+3000 but no controls besides tab, CR and LF, unlike the set
// TrimControls uses.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0x3000; }
}  // namespace

std::u16string TrimBlanks(std::u16string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::u16string(s.substr(b, e - b));
}

std::u16string TrimControls(std::u16string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return std::u16string(s.substr(b, e - b));
}

void ReplaceAll(std::u16string& s, std::u16string_view from, std::u16string_view to) {
  if (from.empty()) return;
  size_t pos = s.find(from);
  // When there is no match, s is left untouched and no copy is built.
  if (pos == std::u16string::npos) return;
  std::u16string out;
  out.reserve(s.size());
  size_t start = 0;
  while (pos != std::u16string::npos) {
    out.append(s, start, pos - start);
    out.append(to);
    start = pos + from.size();
    // Searching resumes in s after the match, never in out, so inserted text is not matched again:
    // replacing "a" by "aa" in "aa" gives "aaaa".
    pos = s.find(from, start);
  }
  out.append(s, start, std::u16string::npos);
  s = std::move(out);
}

namespace {
bool ParseDigits(std::u16string_view s, int base, int32_t& out) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  std::u16string_view v = s.substr(b, e - b);
  bool neg = false;
  if (!v.empty() && (v[0] == u'-' || v[0] == u'+')) { neg = v[0] == u'-'; v.remove_prefix(1); }
  // Base 0 looks for a prefix after the sign, so "-$10" is -16; a bare "$" or "0x" leaves nothing
  // and fails.
  if (base == 0) {
    base = 10;
    if (!v.empty() && v[0] == u'$') { base = 16; v.remove_prefix(1); }
    else if (v.size() > 1 && v[0] == u'0' && (v[1] == u'x' || v[1] == u'X')) { base = 16; v.remove_prefix(2); }
  }
  if (v.empty()) return false;
  int64_t acc = 0;
  for (char16_t c : v) {
    int d;
    if (c >= u'0' && c <= u'9') d = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f') d = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F') d = c - u'A' + 10;
    else return false;
    acc = acc * base + d;
    // Stopping once the value passes 0xFFFFFFFF keeps the int64 from overflowing on long digit
    // strings.
    if (acc > int64_t(std::numeric_limits<uint32_t>::max())) return false;
  }
  if (base == 10) {
    if (neg) acc = -acc;
    // The range test comes after the sign is applied, so "-2147483648" fits and "2147483648"
    // fails.
    if (acc < std::numeric_limits<int32_t>::min() || acc > std::numeric_limits<int32_t>::max()) return false;
    out = int32_t(acc);
  } else {
    // Hexadecimal texts name a bit pattern: $FFFFFFFF is -1.
    auto u = uint32_t(acc);
    // A minus negates the bit pattern modulo 2^32: "-$1" gives 0xFFFFFFFF, i.e. -1.
    if (neg) u = 0u - u;
    out = int32_t(u);
  }
  return true;
}
}  // namespace

bool TryParseInt(std::u16string_view s, int32_t& out) { return ParseDigits(s, 10, out); }
bool TryParseIntHex(std::u16string_view s, int32_t& out) { return ParseDigits(s, 0, out); }

std::u16string IntToU16(int64_t v) {
  // std::to_string yields only ASCII digits and '-', so widening each char gives the UTF-16 text.
  std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

}  // namespace kel
