/*
 * Builds TReturnValue in its typed forms and reads script integer literals; Int and Str fill one
 * form and mark the other pending, and the const accessors fill it through MakeText or MakeInt on
 * first use.
 */
#include "script/ReturnValue.h"

#include <utility>

#include "archive/TextUtil.h"

namespace kel {

bool ReadIntLiteral(std::u16string_view text, int32_t& out) {
  // A text whose first visible character cannot start a number is none;
  // long texts are mostly such and need no further look.
  size_t first = 0;
  // 0x3000 is the ideographic space, skipped like the ASCII blanks.
  while (first < text.size() && (text[first] == u' ' || text[first] == u'\t' || text[first] == u'\r' ||
                                 text[first] == u'\n' || text[first] == 0x3000))
    ++first;
  if (first == text.size()) return false;
  const char16_t c0 = text[first];
  if (!(c0 == u'+' || c0 == u'-' || c0 == u'$' || (c0 >= u'0' && c0 <= u'9'))) return false;
  // TryParseIntHex also takes "0x"; script literals know only "$".
  for (char16_t c : text)
    if (c == u'x' || c == u'X') return false;
  return TryParseIntHex(text, out);
}

int32_t IntReading(std::u16string_view text) {
  int32_t v = 0;
  return ReadIntLiteral(text, v) ? v : 0;
}

const std::u16string& TReturnValue::Empty() {
  static const std::u16string empty;
  return empty;
}

TReturnValue TReturnValue::Int(int32_t v) {
  TReturnValue r;
  r.FInt = v;
  r.FTextPending = true;
  return r;
}

void TReturnValue::MakeText() const {
  FStr = IntToU16(FInt);
  FTextPending = false;
}

TReturnValue TReturnValue::IntWithText(int32_t v, std::u16string text) { return Both(vtInteger, v, std::move(text)); }

TReturnValue TReturnValue::Str(std::u16string s) {
  TReturnValue r;
  r.FType = vtString;
  r.FIntPending = true;
  r.FStr = std::move(s);
  return r;
}

void TReturnValue::MakeInt() const {
  // Stored in the mutable fields, so a const value reads its text only once.
  FInt = IntReading(FStr);
  FIntPending = false;
}

TReturnValue TReturnValue::Both(TScriptValueType t, int32_t v, std::u16string s) {
  TReturnValue r;
  // A type outside the resolved ones gives an error value, keeping integer 0 and empty text.
  r.FType = t <= vtObject ? t : vtError;
  if (r.FType == vtError) return r;
  r.FInt = v;
  r.FStr = std::move(s);
  return r;
}

TReturnValue TReturnValue::Object(std::u16string name) { return Both(vtObject, 0, std::move(name)); }

TReturnValue TReturnValue::UnKnown(std::u16string operand) {
  TReturnValue r;
  r.FType = vtUnKnown;
  r.FStr = std::move(operand);
  return r;
}

TReturnValue TReturnValue::Error() {
  TReturnValue r;
  r.FType = vtError;
  return r;
}

}  // namespace kel
