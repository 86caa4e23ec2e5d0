/*
 * Implements the string-command helpers: plain text operations, the '\div' splitter, a
 * self-contained printf-style formatter and thin wrappers over TRegExp. Formatting runs
 * FormatValue, then ParseConversion (flags, width and precision through ReadField, length letters,
 * kind), then FormatConversion. That last step pads 's' and 'c' itself and sends every integer
 * kind to FormatInteger. FormatInteger builds the sign, the radix prefix and the digits separately
 * before zero or space padding. Each regex wrapper builds its own TRegExp per call, so no compiled
 * pattern is shared between calls.
 */
#include "script/StringCommands.h"

#include <algorithm>
#include <string>

#include "archive/TextFunctions.h"
#include "archive/TextUtil.h"
#include "script/RegExp.h"

namespace kel {

namespace {

// Surrogate tests let DivideText take a whole pair as its separator.
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

bool IsOpeningBracket(char16_t c) { return c == u'(' || c == u'[' || c == u'{'; }
bool IsClosingBracket(char16_t c) { return c == u')' || c == u']' || c == u'}'; }

// One conversion of a format: %[flags][width][.precision][length]kind.
struct TConversion {
  // Zero padding is applied only while this is false, so "-" wins over "0".
  bool LeftAlign = false;
  bool Plus = false;
  bool Space = false;
  bool ZeroPad = false;
  bool Alternate = false;
  int32_t Width = 0;
  int32_t Precision = -1;  // -1: none given
  char16_t Kind = 0;
};

// Reads the decimal digits at format[i...]; false when the number exceeds
// MaxFormatField.  No digits give 0.
bool ReadField(std::u16string_view format, size_t& i, int32_t& out) {
  int32_t value = 0;
  while (i < format.size() && format[i] >= u'0' && format[i] <= u'9') {
    value = value * 10 + (format[i] - u'0');
    // Checking after every digit keeps value at most 10249, so the field can never overflow;
    // "1025" fails on its fourth digit.
    if (value > MaxFormatField) return false;
    ++i;
  }
  out = value;
  return true;
}

// Parses the conversion after a "%" at format[i...] and moves i past it.
bool ParseConversion(std::u16string_view format, size_t& i, TConversion& conv) {
  // Flags may repeat in any order; a leading '0' is taken here, so "%05d" means ZeroPad with width
  // 5.
  for (; i < format.size(); ++i) {
    const char16_t c = format[i];
    if (c == u'-') conv.LeftAlign = true;
    else if (c == u'+') conv.Plus = true;
    else if (c == u' ') conv.Space = true;
    else if (c == u'0') conv.ZeroPad = true;
    else if (c == u'#') conv.Alternate = true;
    else break;
  }
  if (!ReadField(format, i, conv.Width)) return false;
  if (i < format.size() && format[i] == u'.') {
    ++i;
    if (!ReadField(format, i, conv.Precision)) return false;
  }
  // Accepts h, hh, l or ll; a mix such as "hl" leaves 'l' as the kind, which is then rejected.
  for (const char16_t length : {u'h', u'l'}) {
    if (i < format.size() && format[i] == length) {
      ++i;
      if (i < format.size() && format[i] == length) ++i;
      break;
    }
  }
  // A lone "%" at the end of the format fails here.
  if (i >= format.size()) return false;
  conv.Kind = format[i++];
  return std::u16string_view(u"diuoxXcs").find(conv.Kind) != std::u16string_view::npos;
}

std::u16string Digits(uint32_t value, uint32_t base, bool upper) {
  const char16_t* digits = upper ? u"0123456789ABCDEF" : u"0123456789abcdef";
  std::u16string out;
  // The do-while loop makes the value 0 produce "0".
  do {
    out.push_back(digits[value % base]);
    value /= base;
  } while (value != 0);
  std::reverse(out.begin(), out.end());
  return out;
}

// Pads body with spaces to width characters (body counts bodyLength).
std::u16string PadToWidth(std::u16string body, int32_t bodyLength, const TConversion& conv) {
  // Width 0, meaning none was given, never pads.
  if (bodyLength >= conv.Width) return body;
  const std::u16string fill(size_t(conv.Width - bodyLength), u' ');
  return conv.LeftAlign ? body + fill : fill + body;
}

std::u16string FormatInteger(int32_t value, const TConversion& conv) {
  std::u16string sign;
  std::u16string prefix;
  std::u16string digits;
  switch (conv.Kind) {
    case u'd':
    case u'i': {
      if (value < 0) sign = u"-";
      else if (conv.Plus) sign = u"+";
      else if (conv.Space) sign = u" ";
      // Negating in unsigned arithmetic gives 2147483648 for INT32_MIN without signed overflow.
      const uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
      digits = Digits(magnitude, 10, false);
      break;
    }
    // Negative values show their two's-complement bits, so -1 gives 4294967295 here and ffffffff
    // with %x.
    case u'u': digits = Digits(uint32_t(value), 10, false); break;
    case u'o': digits = Digits(uint32_t(value), 8, false); break;
    default:  // x X
      digits = Digits(uint32_t(value), 16, conv.Kind == u'X');
      // As in C, "%#x" adds no prefix for zero.
      if (conv.Alternate && value != 0) prefix = conv.Kind == u'X' ? u"0X" : u"0x";
      break;
  }
  if (conv.Precision >= 0) {
    // An explicit precision of 0 writes no digit for the value 0.
    if (conv.Precision == 0 && value == 0) digits.clear();
    // For example, "%.3d" of 7 gives "007".
    if (digits.size() < size_t(conv.Precision)) digits.insert(0, size_t(conv.Precision) - digits.size(), u'0');
  }
  // This forces a leading zero, so "%#.0o" of 0 still prints "0".
  if (conv.Kind == u'o' && conv.Alternate && (digits.empty() || digits[0] != u'0')) digits.insert(0, 1, u'0');

  std::u16string lead = sign + prefix;
  const size_t length = lead.size() + digits.size();
  // Zeros go between the sign or prefix and the digits: "%+06d" of 42 gives "+00042".
  if (conv.ZeroPad && !conv.LeftAlign && conv.Precision < 0 && length < size_t(conv.Width))
    digits.insert(0, size_t(conv.Width) - length, u'0');
  return PadToWidth(lead + digits, int32_t(lead.size() + digits.size()), conv);
}

bool FormatConversion(const TConversion& conv, const TReturnValue& value, std::u16string& out) {
  if (conv.Kind == u's') {
    const std::u16string& text = value.StrValue();
    std::u16string body = conv.Precision >= 0 ? CodePointCopy(text, 1, conv.Precision) : text;
    const int32_t length = CodePointCount(body);
    out = PadToWidth(std::move(body), length, conv);
    return true;
  }
  if (conv.Kind == u'c') {
    std::u16string body = CharText(value.IntValue());
    if (body.empty()) return false;
    // Counted as one character even when the body is a surrogate pair.
    out = PadToWidth(std::move(body), 1, conv);
    return true;
  }
  // Only d, i, u, o, x and X reach here, because ParseConversion rejects every other kind.
  out = FormatInteger(value.IntValue(), conv);
  return true;
}

}  // namespace

int32_t PosIgnoreAsciiCase(std::u16string_view sub, std::u16string_view text) {
  if (sub.empty() || sub.size() > text.size()) return 0;
  // Both sides are lowered copies, so the unit index is unchanged; the result is 1-based, as in
  // "B" in "abc" giving 2.
  const size_t at = LowerAscii(text).find(LowerAscii(sub));
  return at == std::u16string::npos ? 0 : int32_t(at + 1);
}

std::u16string CopyUnits(std::u16string_view text, int32_t start, int32_t count) {
  const size_t from = size_t(std::max(start, 1) - 1);
  if (from >= text.size()) return {};
  // substr clamps take to what remains, so CopyUnits("hello", 2, 9) gives "ello".
  const size_t take = count < 1 ? text.size() : size_t(count);
  return std::u16string(text.substr(from, take));
}

std::u16string CopyCharacters(std::u16string_view text, int32_t start, int32_t count) {
  // The whole length in characters always reaches the end of the text.
  return CodePointCopy(text, start, count < 1 ? CodePointCount(text) : count);
}

std::u16string UpperAscii(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out)
    if (c >= u'a' && c <= u'z') c = char16_t(c - (u'a' - u'A'));
  return out;
}

std::u16string CharText(int32_t code) {
  if (code <= 0 || code > 0x10FFFF) return {};
  if (code <= 0xFFFF) return std::u16string(1, char16_t(code));
  const uint32_t offset = uint32_t(code) - 0x10000;
  // For example, U+1F600 has offset 0xF600, giving the units 0xD83D and 0xDE00.
  return {char16_t(0xD800 + (offset >> 10)), char16_t(0xDC00 + (offset & 0x3FF))};
}

bool ReadIntegerText(std::u16string_view text, int32_t& out) { return ReadIntLiteral(text, out); }

std::vector<std::u16string> DivideText(std::u16string_view separator, std::u16string_view text, bool dropBlanks,
                                       bool plain) {
  // The separator character: its first unit, or its first surrogate pair.
  const bool pair = separator.size() >= 2 && IsHighSurrogate(separator[0]) && IsLowSurrogate(separator[1]);
  // An empty separator gives an empty sep, which turns off the test at the separator branch below.
  const std::u16string_view sep = separator.substr(0, pair ? 2 : 1);

  std::vector<std::u16string> pieces;
  std::u16string piece;
  int64_t depth = 0;
  bool quoted = false;
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const char16_t c = text[i];
    // CR LF is tested first, so it splits even inside quotes or brackets, and depth and quoted
    // carry over into the next piece; a lone CR or LF stays in the piece.
    if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') {
      pieces.push_back(std::move(piece));
      piece.clear();
      i += 2;
      continue;
    }
    // Blanks go before the quote test, so they are dropped inside quotes as well.
    if (dropBlanks && (c == u'\t' || c == u' ' || c == 0x00A0)) {
      ++i;
      continue;
    }
    // Because this branch runs first, a quote or bracket separator never splits unless plain is
    // set.
    if (!plain && (c == u'"' || (!quoted && (IsOpeningBracket(c) || IsClosingBracket(c))))) {
      if (c == u'"') quoted = !quoted;
      else if (IsOpeningBracket(c)) ++depth;
      else if (depth > 0) --depth;
      piece.push_back(c);
      ++i;
      continue;
    }
    if (!sep.empty() && depth == 0 && !quoted && text.substr(i, sep.size()) == sep) {
      pieces.push_back(std::move(piece));
      piece.clear();
      i += sep.size();
      continue;
    }
    piece.push_back(c);
    ++i;
  }
  // Only the last piece may be dropped for being empty; a text ending in CR LF adds no empty piece
  // either.
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

bool FormatValue(std::u16string_view format, const TReturnValue& value, std::u16string& out) {
  if (!value.IsResolved()) return false;
  std::u16string result;
  bool converted = false;
  for (size_t i = 0; i < format.size();) {
    if (format[i] != u'%') {
      result.push_back(format[i++]);
      continue;
    }
    // "%%" is handled before the converted check, so it may follow the single conversion.
    if (i + 1 < format.size() && format[i + 1] == u'%') {
      result.push_back(u'%');
      i += 2;
      continue;
    }
    if (converted) return false;
    ++i;
    TConversion conv;
    std::u16string text;
    if (!ParseConversion(format, i, conv) || !FormatConversion(conv, value, text)) return false;
    result += text;
    converted = true;
  }
  // out is written only on success.
  out = std::move(result);
  return true;
}

bool MatchItems(std::u16string_view text, std::u16string_view pattern, bool all, std::vector<std::u16string>& items,
                std::u16string* errorText) {
  TRegExp re;
  bool ok = re.Compile(pattern);
  if (ok) {
    std::vector<std::u16string> found;
    if (all) {
      ok = re.MatchAll(text, found);
    } else {
      bool matched = false;
      ok = re.Match(text, matched, &found);
      // A successful call without a match still yields no items.
      if (!matched) found.clear();
    }
    // items is replaced only when every step succeeded.
    if (ok) items = std::move(found);
  }
  if (!ok && errorText) *errorText = re.ErrorText();
  return ok;
}

bool SplitItems(std::u16string_view text, std::u16string_view pattern, std::vector<std::u16string>& items,
                std::u16string* errorText) {
  TRegExp re;
  // Split runs only after a successful Compile; errorText is taken from the same object either
  // way.
  const bool ok = re.Compile(pattern) && re.Split(text, items);
  if (!ok && errorText) *errorText = re.ErrorText();
  return ok;
}

bool ReplaceRegExp(std::u16string_view pattern, std::u16string_view replacement, std::u16string_view text,
                   std::u16string& out, std::u16string* errorText) {
  TRegExp re;
  const bool ok = re.Compile(pattern) && re.Replace(text, replacement, out);
  if (!ok) {
    // Unlike the two wrappers above, out is emptied on failure, even if Replace had already
    // written to it.
    out.clear();
    if (errorText) *errorText = re.ErrorText();
  }
  return ok;
}

}  // namespace kel
