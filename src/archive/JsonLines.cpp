/*
 * Builds JSON as a list of indented text lines and checks whole texts against the JSON grammar.
 * Every member writer goes through AddPair, which adds the indent and the quoted key. JsonAddComma
 * and JsonClose only edit or extend the last line. So a caller writes a member, calls
 * JsonAddComma, and JsonClose later strips the final comma or folds the closer onto an opener
 * line. JsonCompact joins the lines into one. IsJsonText runs TJsonChecker, a recursive-descent
 * parser that only advances a position and never builds values.
 */
#include "archive/JsonLines.h"

#include <charconv>
#include <cmath>

#include "archive/TextUtil.h"

namespace kel {

namespace {

// Keys are quoted and escaped whatever they look like: a bare key (even an
// all-digit one) is not JSON.
std::u16string JsonKey(std::u16string_view name) { return JsonQuote(name, true); }

// An empty name writes a bare element (array item or opener) with no key and no colon.
void AddPair(TJsonLines& lines, std::u16string_view indent, std::u16string_view name, std::u16string_view value) {
  std::u16string line(indent);
  if (!name.empty()) {
    line += JsonKey(name);
    line += u':';
  }
  line += value;
  lines.push_back(std::move(line));
}

// True when the last line opened an object or array with nothing added yet, which is when
// JsonAddComma must add nothing and JsonClose can finish on the same line.
bool EndsWithOpener(const std::u16string& line) {
  return !line.empty() && (line.back() == u'{' || line.back() == u'[');
}

// Lower-case hex for v below 16, e.g. 0x1F gives '1' and 'f'.
char16_t HexDigit(unsigned v) { return char16_t(v < 10 ? u'0' + v : u'a' + (v - 10)); }

// A strict recursive-descent check of one JSON value.
class TJsonChecker {
 public:
  explicit TJsonChecker(std::u16string_view text) : FText(text) {}

  // Only blanks may follow the value: for "1 2" the number stops at the space, and the leftover
  // "2" makes FPos differ from the size.
  bool Document() {
    SkipBlanks();
    if (!Value(0)) return false;
    SkipBlanks();
    return FPos == FText.size();
  }

 private:
  // Value refuses depths above this, and Object and Array each add one, so "[[[...]]]" nested 513
  // deep fails instead of recursing further.
  static constexpr int kMaxDepth = 512;

  bool AtEnd() const { return FPos >= FText.size(); }
  char16_t Peek() const { return AtEnd() ? char16_t(0) : FText[FPos]; }
  // Peek yields 0 at the end, so the AtEnd test keeps Take(u'\0') from succeeding past the text.
  bool Take(char16_t c) {
    if (Peek() != c || AtEnd()) return false;
    ++FPos;
    return true;
  }
  void SkipBlanks() {
    while (!AtEnd() && (FText[FPos] == u' ' || FText[FPos] == u'\t' || FText[FPos] == u'\n' || FText[FPos] == u'\r'))
      ++FPos;
  }
  // substr stops at the end, so a cut-off "tru" compares unequal and fails.
  bool Word(std::u16string_view w) {
    if (FText.substr(FPos, w.size()) != w) return false;
    FPos += w.size();
    return true;
  }
  static bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
  bool Digits() {
    if (AtEnd() || !IsDigit(FText[FPos])) return false;
    while (!AtEnd() && IsDigit(FText[FPos])) ++FPos;
    return true;
  }

  // Advances FPos over four hex digits, most significant first, so "00e9" gives 0xE9; a short or
  // non-hex run fails.
  bool Hex4(uint32_t& value) {
    value = 0;
    for (int k = 0; k < 4; ++k, ++FPos) {
      if (AtEnd()) return false;
      const char16_t h = FText[FPos];
      uint32_t digit = 0;
      if (IsDigit(h)) digit = h - u'0';
      else if (h >= u'a' && h <= u'f') digit = h - u'a' + 10;
      else if (h >= u'A' && h <= u'F') digit = h - u'A' + 10;
      else return false;
      value = value * 16 + digit;
    }
    return true;
  }

  // Any first character other than an opener, quote or literal start goes to Number, which refuses
  // it unless it begins a valid number.
  bool Value(int depth) {
    if (depth > kMaxDepth || AtEnd()) return false;
    switch (FText[FPos]) {
      case u'{': return Object(depth + 1);
      case u'[': return Array(depth + 1);
      case u'"': return String();
      case u't': return Word(u"true");
      case u'f': return Word(u"false");
      case u'n': return Word(u"null");
      default: return Number();
    }
  }

  // FPos is on '{'. Checking Peek before String is needed because String skips its first character
  // unconditionally. "{\"a\":1,}" fails because after the comma the loop demands a quote.
  bool Object(int depth) {
    ++FPos;
    SkipBlanks();
    if (Take(u'}')) return true;
    for (;;) {
      SkipBlanks();
      if (Peek() != u'"' || !String()) return false;
      SkipBlanks();
      if (!Take(u':')) return false;
      SkipBlanks();
      if (!Value(depth)) return false;
      SkipBlanks();
      if (Take(u'}')) return true;
      if (!Take(u',')) return false;
    }
  }

  // "[1,]" fails: after the comma Value sees ']' and Number rejects it.
  bool Array(int depth) {
    ++FPos;
    SkipBlanks();
    if (Take(u']')) return true;
    for (;;) {
      SkipBlanks();
      if (!Value(depth)) return false;
      SkipBlanks();
      if (Take(u']')) return true;
      if (!Take(u',')) return false;
    }
  }

  // Raw units below U+0020 are refused, and a string with no closing quote leaves the loop and
  // fails.
  bool String() {
    ++FPos;  // the opening quote
    while (!AtEnd()) {
      const char16_t c = FText[FPos++];
      if (c == u'"') return true;
      if (c < 0x20) return false;
      if (c != u'\\') continue;
      if (AtEnd()) return false;
      const char16_t e = FText[FPos++];
      switch (e) {
        case u'"': case u'\\': case u'/': case u'b': case u'f': case u'n': case u'r': case u't': break;
        case u'u': {
          // An escaped surrogate must be a high one followed by an escaped
          // low one: strict readers refuse anything else.
          uint32_t unit = 0;
          if (!Hex4(unit) || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            uint32_t low = 0;
            if (!Take(u'\\') || !Take(u'u') || !Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
          }
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  // A leading zero takes no more digits: "012" stops after "0", and the caller then fails on the
  // leftover "12". A fraction needs a digit after '.', and an exponent takes an optional sign,
  // e.g. "-1.5e+3".
  bool Number() {
    Take(u'-');
    if (Take(u'0')) {
      // no further integer digits after a leading zero
    } else if (!Digits()) {
      return false;
    }
    if (Take(u'.') && !Digits()) return false;
    if (Take(u'e') || Take(u'E')) {
      if (!Take(u'+')) Take(u'-');
      if (!Digits()) return false;
    }
    return true;
  }

  std::u16string_view FText;
  size_t FPos = 0;
};

}  // namespace

std::u16string JsonEscape(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size() + text.size() / 8);
  for (const char16_t c : text) {
    switch (c) {
      case u'\\': out += u"\\\\"; break;
      case u'"': out += u"\\\""; break;
      case u'/': out += u"\\/"; break;
      case u'\t': out += u"\\t"; break;
      case u'\n': out += u"\\n"; break;
      case u'\r': out += u"\\r"; break;
      case u'\b': out += u"\\b"; break;
      case u'\f': out += u"\\f"; break;
      default:
        if (c < 0x20) {
          out += u"\\u00";
          out += HexDigit(c >> 4);
          out += HexDigit(c & 0xF);
        } else {
          out += c;
        }
        break;
    }
  }
  return out;
}

std::u16string JsonQuote(std::u16string_view text, bool escape) {
  std::u16string out;
  out.reserve(text.size() + 2);
  out += u'"';
  if (escape)
    out += JsonEscape(text);
  else
    out += text;
  out += u'"';
  return out;
}

void JsonAddRaw(TJsonLines& lines, std::u16string_view indent, std::u16string_view name, std::u16string_view raw) {
  AddPair(lines, indent, name, raw);
}

void JsonAddString(TJsonLines& lines, std::u16string_view indent, std::u16string_view name,
                   std::u16string_view value) {
  // Only a named member leaves "[" or "{" raw; with an empty name the value is always written as a
  // quoted string.
  if (!name.empty() && (value == u"[" || value == u"{"))
    AddPair(lines, indent, name, value);
  else
    AddPair(lines, indent, name, JsonQuote(value, true));
}

void JsonAddInteger(TJsonLines& lines, std::u16string_view indent, std::u16string_view name, int64_t value) {
  AddPair(lines, indent, name, IntToU16(value));
}

void JsonAddFloat(TJsonLines& lines, std::u16string_view indent, std::u16string_view name, double value) {
  if (!std::isfinite(value)) {
    AddPair(lines, indent, name, u"null");
    return;
  }
  // Locale-independent "%.3f".
  char buffer[400];
  // Fixed notation with three decimals, e.g. 1.23456 gives "1.235". The largest finite double has
  // 309 integer digits, so with sign, point and decimals 400 chars always suffice.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
  const std::string text = ec == std::errc() ? std::string(buffer, end) : std::string("null");
  AddPair(lines, indent, name, std::u16string(text.begin(), text.end()));
}

// An empty list ends as name:[] on one line, because JsonClose finds the opener line last.
void JsonAddStringArray(TJsonLines& lines, std::u16string_view indent, std::u16string_view name,
                        const std::vector<std::u16string>& list) {
  JsonAddRaw(lines, indent, name, u"[");
  std::u16string itemIndent(indent);
  itemIndent += u"  ";
  for (const auto& item : list) {
    lines.push_back(itemIndent + JsonQuote(item, true));
    JsonAddComma(lines);
  }
  JsonClose(lines, indent, u"]");
}

void JsonAddComma(TJsonLines& lines) {
  // Nothing after an opener, since the container has no member yet to separate.
  if (lines.empty() || EndsWithOpener(lines.back())) return;
  lines.back() += u',';
}

void JsonRemoveComma(TJsonLines& lines) {
  if (!lines.empty() && !lines.back().empty() && lines.back().back() == u',') lines.back().pop_back();
}

// E.g. ["{", "  \"a\":1,"] loses the comma and gains a line indent + "}"; ["\"x\":["] becomes
// ["\"x\":[]"].
void JsonClose(TJsonLines& lines, std::u16string_view indent, std::u16string_view closer) {
  JsonRemoveComma(lines);
  if (!lines.empty() && EndsWithOpener(lines.back())) {
    lines.back() += closer;
  } else {
    std::u16string line(indent);
    line += closer;
    lines.push_back(std::move(line));
  }
}

void JsonCompact(TJsonLines& lines) {
  // The result is never longer than the lines together: one allocation.
  size_t total = 0;
  for (const auto& line : lines) total += line.size();
  std::u16string out;
  out.reserve(total);
  // quoted flips on each unescaped quote; literal lets the unit after a backslash through
  // untouched, so an escaped quote never flips quoted. E.g. "a b" : 1 becomes "a b":1.
  bool quoted = false;
  bool literal = false;
  for (const auto& line : lines) {
    for (const char16_t c : line) {
      if (literal) {
        literal = false;
        out += c;
      } else if (c == u'\\') {
        literal = true;
        out += c;
      } else if (c == u'"') {
        quoted = !quoted;
        out += c;
      } else if (quoted || (c != u' ' && c != u'\t')) {
        out += c;
      }
    }
  }
  // Even an empty list ends as one empty line.
  lines.assign(1, std::move(out));
}

bool IsJsonText(std::u16string_view text) { return TJsonChecker(text).Document(); }

}  // namespace kel
