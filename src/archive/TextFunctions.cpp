/*
 * Implements the shared text functions over UTF-16 views. The two replace functions differ only in
 * the haystack they search (a lower-cased copy or the text itself), while ReplaceMatches always
 * copies from the original text. The code-point functions all step with CodePointUnits, so
 * counting, copying and finding positions split surrogates the same way.
 */
#include "archive/TextFunctions.h"

#include <algorithm>

#include "archive/TextUtil.h"

namespace kel {

namespace {

// Replaces the occurrences of needle found in haystack (a form of text with
// the same length, e.g. lower-cased) by newText in text.
std::u16string ReplaceMatches(std::u16string_view text, std::u16string_view haystack, std::u16string_view needle,
                              std::u16string_view newText, bool firstOnly) {
  if (needle.empty()) return std::u16string(text);
  std::u16string result;
  size_t from = 0;
  size_t at = haystack.find(needle);
  if (at == std::u16string_view::npos) return std::u16string(text);
  result.reserve(text.size());
  while (at != std::u16string_view::npos) {
    result.append(text.substr(from, at - from));
    result.append(newText);
    // The search resumes after the replaced occurrence in haystack, which mirrors the original
    // text, so units from newText are never searched: replacing "a" by "b" in "aaa" gives "bbb".
    from = at + needle.size();
    if (firstOnly) break;
    at = haystack.find(needle, from);
  }
  result.append(text.substr(from));
  return result;
}

bool ContainsIgnoringCase(std::u16string_view text, std::u16string_view part) {
  return LowerAscii(text).find(LowerAscii(part)) != std::u16string::npos;
}

bool IsSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Units taken by the code point that starts at text[i].
size_t CodePointUnits(std::u16string_view text, size_t i) {
  // Any surrogate, high or low, that has a unit after it takes two units; a lone surrogate at the
  // end takes one.
  return (IsSurrogate(text[i]) && i + 1 < text.size()) ? 2 : 1;
}

// Unit index where code point number k (from 0) starts, or text.size().
size_t UnitOfCodePoint(std::u16string_view text, int64_t k) {
  size_t i = 0;
  while (k > 0 && i < text.size()) {
    i += CodePointUnits(text, i);
    --k;
  }
  return i;
}

}  // namespace

std::u16string ReplaceAllText(std::u16string_view text, std::u16string_view oldText, std::u16string_view newText) {
  if (oldText.empty()) return std::u16string(text);
  // For oldText "ab" and newText "xAbx" the new text holds the old one, so only the first match is
  // replaced.
  const bool firstOnly = ContainsIgnoringCase(newText, oldText);
  return ReplaceMatches(text, LowerAscii(text), LowerAscii(oldText), newText, firstOnly);
}

std::u16string ReplaceAllStr(std::u16string_view text, std::u16string_view oldText, std::u16string_view newText) {
  if (oldText.empty()) return std::u16string(text);
  const bool firstOnly = ContainsIgnoringCase(newText, oldText);
  return ReplaceMatches(text, text, oldText, newText, firstOnly);
}

int32_t WordCode(std::u16string_view text) {
  uint32_t code = 0;
  const size_t n = std::min<size_t>(text.size(), 4);
  // Masking each unit to 7 bits leaves bit 31 clear, so the code is never negative.
  for (size_t k = 0; k < n; ++k) code |= uint32_t(text[k] & 0x7F) << (8 * k);
  return static_cast<int32_t>(code);
}

int32_t CodePointCount(std::u16string_view text) {
  int32_t count = 0;
  for (size_t i = 0; i < text.size(); i += CodePointUnits(text, i)) ++count;
  return count;
}

bool IsHalfWidth(char16_t c) { return c < 0x80 || c == 0xA5 || c == 0x203E || (c >= 0xFF61 && c <= 0xFF9F); }

int32_t DisplayWidth(std::u16string_view text) {
  int32_t width = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t units = CodePointUnits(text, i);
    width += (units == 1 && IsHalfWidth(text[i])) ? 1 : 2;
    i += units;
  }
  return width;
}

std::u16string CodePointCopy(std::u16string_view text, int32_t start, int32_t count) {
  if (count <= 0) return {};
  // A start past the end leaves from at text.size(), which gives the empty copy.
  const int64_t first = std::max<int64_t>(start, 1) - 1;
  const size_t from = UnitOfCodePoint(text, first);
  // The count is walked over a view starting at from: for a, b, a surrogate pair, c, start 3 and
  // count 2 give units 2 to 4, the pair and c.
  const size_t to = from + (UnitOfCodePoint(text.substr(from), count));
  return std::u16string(text.substr(from, to - from));
}

int32_t CodePointPos(std::u16string_view sub, std::u16string_view text) {
  if (sub.empty()) return 0;
  const size_t at = text.find(sub);
  if (at == std::u16string_view::npos) return 0;
  // The number of the code point that covers unit `at`.
  int32_t number = 0;
  // Counts code-point starts up to and including at: for "a", a pair, "b" and sub "b" at unit 3,
  // the starts 0, 1 and 3 give 3.
  for (size_t i = 0; i <= at; i += CodePointUnits(text, i)) ++number;
  return number;
}

std::u16string CopyTrim(std::u16string_view text, int32_t start, int32_t count) {
  if (count <= 0) return {};
  const int64_t first = std::max<int64_t>(start, 1) - 1;
  if (first >= int64_t(text.size())) return {};
  const int64_t last = std::min<int64_t>(first + count, int64_t(text.size()));
  // Positions here count units, not code points; "  ab  " with start 1 and count 4 takes "  ab"
  // and trims it to "ab".
  size_t b = size_t(first), e = size_t(last);
  while (b < e && text[b] == u' ') ++b;
  while (e > b && text[e - 1] == u' ') --e;
  return std::u16string(text.substr(b, e - b));
}

int32_t TextToFlag(std::u16string_view text, int32_t defaultValue) {
  if (SameText(text, u"false")) return 0;
  if (SameText(text, u"true")) return 1;
  return defaultValue;
}

}  // namespace kel
