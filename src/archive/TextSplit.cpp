/*
 * Splits text in one pass, cutting at the separator's first unit only outside brackets and double
 * quotes, and always at each CR LF pair. The brackets and quotes stay in the pieces. Options skip
 * blanks, stop at //, treat brackets as plain text and pad to MinCount.
 */
#include "archive/TextSplit.h"

namespace kel {

std::vector<std::u16string> SplitText(std::u16string_view separator, std::u16string_view text,
                                      const TSplitOptions& options) {
  std::vector<std::u16string> pieces;
  std::u16string piece;
  const bool haveSeparator = !separator.empty();
  const char16_t sep = haveSeparator ? separator[0] : u'\0';
  // The depth may go below zero after a stray closing bracket; separators
  // then stay inert until the brackets balance again.
  int64_t depth = 0;
  bool quoted = false;
  bool examinedAny = false;
  char16_t lastExamined = 0;

  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const char16_t c = text[i];
    examinedAny = true;
    lastExamined = c;

    // CR LF ends a piece whatever the depth or quoting, even with no separator.
    if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') {
      lastExamined = u'\n';
      pieces.push_back(std::move(piece));
      piece.clear();
      i += 2;
      continue;
    }
    // Blanks and // are tested before quote handling, so they act inside quotes too.
    if (options.SkipSpaces && (c == u'\t' || c == u' ' || c == 0x00A0)) {
      ++i;
      continue;
    }
    if (options.CutComment && c == u'/' && i + 1 < n && text[i + 1] == u'/') break;

    if (!options.NoNesting) {
      bool structural = true;
      switch (c) {
        case u'(': case u'[': case u'{': ++depth; break;
        case u')': case u']': case u'}': --depth; break;
        case u'"': quoted = !quoted; break;
        default: structural = false; break;
      }
      if (structural) {
        piece.push_back(c);
        ++i;
        continue;
      }
    }

    if (haveSeparator && c == sep && depth == 0 && !quoted) {
      pieces.push_back(std::move(piece));
      piece.clear();
    } else {
      piece.push_back(c);
    }
    ++i;
  }

  if (!piece.empty()) pieces.push_back(std::move(piece));
  // An empty last piece is kept only when the text ends in a single-unit separator: "a,b," gives
  // a, b and an empty piece.
  if (examinedAny && separator.size() == 1 && lastExamined == sep) pieces.emplace_back();
  const int32_t minCount = options.MinCount;
  while (minCount > 0 && pieces.size() < size_t(minCount)) pieces.emplace_back();
  return pieces;
}

}  // namespace kel
