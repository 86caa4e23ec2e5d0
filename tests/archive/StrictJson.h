// A strict RFC 8259 JSON checker for tests, independent of the runtime's own
// writers and checker: it works on the UTF-8 bytes a file would hold and
// refuses anything a strict parser refuses (bare keys, raw control
// characters, bad escapes or numbers, trailing commas, invalid UTF-8, unpaired
// surrogate escapes, trailing text).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/TextUtil.h"

namespace kel::testing {

class TStrictJson {
 public:
  // True when text is exactly one JSON value; otherwise why says where.
  static bool Check(std::string_view text, std::string* why = nullptr) {
    TStrictJson p(text);
    bool ok = IsValidUtf8(text);
    if (ok) {
      p.Blanks();
      ok = p.Value(0);
      p.Blanks();
      ok = ok && p.FPos == text.size();
    }
    if (!ok && why) *why = "invalid JSON near byte " + std::to_string(p.FPos) + ": " + std::string(text.substr(p.FPos, 40));
    return ok;
  }

  // Joins lines with line feeds (as a file would hold them) and checks.
  static bool CheckLines(const std::vector<std::u16string>& lines, std::string* why = nullptr) {
    std::string text;
    for (const auto& l : lines) text += Utf16ToUtf8(l) + "\n";
    return Check(text, why);
  }

 private:
  explicit TStrictJson(std::string_view t) : FText(t) {}

  bool End() const { return FPos >= FText.size(); }
  char Cur() const { return End() ? '\0' : FText[FPos]; }
  bool Eat(char c) {
    if (End() || FText[FPos] != c) return false;
    ++FPos;
    return true;
  }
  void Blanks() {
    while (!End() && (Cur() == ' ' || Cur() == '\t' || Cur() == '\n' || Cur() == '\r')) ++FPos;
  }
  static bool Digit(char c) { return c >= '0' && c <= '9'; }
  bool Digits() {
    if (!Digit(Cur())) return false;
    while (Digit(Cur())) ++FPos;
    return true;
  }
  bool Literal(std::string_view w) {
    if (FText.substr(FPos, w.size()) != w) return false;
    FPos += w.size();
    return true;
  }

  bool Value(int depth) {
    if (depth > 1000) return false;
    switch (Cur()) {
      case '{': {
        ++FPos;
        Blanks();
        if (Eat('}')) return true;
        do {
          Blanks();
          if (Cur() != '"' || !String()) return false;
          Blanks();
          if (!Eat(':')) return false;
          Blanks();
          if (!Value(depth + 1)) return false;
          Blanks();
        } while (Eat(','));
        return Eat('}');
      }
      case '[': {
        ++FPos;
        Blanks();
        if (Eat(']')) return true;
        do {
          Blanks();
          if (!Value(depth + 1)) return false;
          Blanks();
        } while (Eat(','));
        return Eat(']');
      }
      case '"': return String();
      case 't': return Literal("true");
      case 'f': return Literal("false");
      case 'n': return Literal("null");
      default: {
        Eat('-');
        if (!Eat('0') && !Digits()) return false;
        if (Eat('.') && !Digits()) return false;
        if (Eat('e') || Eat('E')) {
          if (!Eat('+')) Eat('-');
          if (!Digits()) return false;
        }
        return true;
      }
    }
  }

  bool Hex4(uint32_t& v) {
    v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = Cur();
      int d = -1;
      if (Digit(c)) d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      if (d < 0) return false;
      v = v * 16 + uint32_t(d);
      ++FPos;
    }
    return true;
  }

  bool String() {
    ++FPos;
    while (!End()) {
      const auto c = static_cast<unsigned char>(FText[FPos++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') continue;
      const char e = Cur();
      ++FPos;
      if (e == 'u') {
        uint32_t v = 0;
        if (!Hex4(v)) return false;
        if (v >= 0xDC00 && v <= 0xDFFF) return false;
        if (v >= 0xD800 && v <= 0xDBFF) {
          uint32_t low = 0;
          if (!Eat('\\') || !Eat('u') || !Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
        }
      } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos || e == '\0') {
        return false;
      }
    }
    return false;
  }

  std::string_view FText;
  size_t FPos = 0;
};

}  // namespace kel::testing
