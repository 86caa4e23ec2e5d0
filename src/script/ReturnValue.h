// TReturnValue: the value of a script expression.
//
// A resolved value carries both forms so that a command wanting the other
// form needs no conversion: an integer also has its decimal text, a string
// also has its integer reading (decimal or "$" hexadecimal, 0 when the text
// is not a number), an object value is the object's name (integer 0).
// vtUnKnown is an operand not resolved yet: its text is the operand as
// written (a literal or a variable reference).  vtError is the result of a
// failed evaluation: integer 0 and an empty text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kel {

enum TScriptValueType : uint8_t { vtInteger = 0, vtString = 1, vtObject = 2, vtUnKnown = 3, vtError = 4 };

// Integer reading of a text: decimal or "$" hexadecimal with an optional
// sign and surrounding blanks; 0 when the text is not such a number.
int32_t IntReading(std::u16string_view text);
// True when text is a whole decimal or "$" hexadecimal int32 (sets out).
bool ReadIntLiteral(std::u16string_view text, int32_t& out);

class TReturnValue {
 public:
  // Integer 0 with an empty text (the value of an empty expression).
  TReturnValue() = default;

  static TReturnValue Int(int32_t v);
  // Integer with a text of the caller's choice.
  static TReturnValue IntWithText(int32_t v, std::u16string text);
  // String with its integer reading.
  static TReturnValue Str(std::u16string s);
  // Value of type t (vtInteger, vtString or vtObject) with both forms given.
  static TReturnValue Both(TScriptValueType t, int32_t v, std::u16string s);
  static TReturnValue Object(std::u16string name);
  static TReturnValue UnKnown(std::u16string operand);
  static TReturnValue Error();

  TScriptValueType ValueType() const { return FType; }
  bool IsError() const { return FType == vtError; }
  bool IsResolved() const { return FType <= vtObject; }
  // Integer form of a resolved value; 0 for vtUnKnown and vtError.  The
  // integer reading of a string is made on first use.
  int32_t IntValue() const {
    if (!IsResolved()) return 0;
    if (FIntPending) MakeInt();
    return FInt;
  }
  // Text form of a resolved value; empty for vtUnKnown and vtError.  The
  // decimal text of an integer is made on first use.
  const std::u16string& StrValue() const {
    if (!IsResolved()) return Empty();
    if (FTextPending) MakeText();
    return FStr;
  }
  // The operand as written; empty unless vtUnKnown.
  const std::u16string& OperandText() const { return FType == vtUnKnown ? FStr : Empty(); }

 private:
  static const std::u16string& Empty();
  void MakeText() const;
  void MakeInt() const;

  TScriptValueType FType = vtInteger;
  mutable bool FTextPending = false;
  mutable bool FIntPending = false;
  mutable int32_t FInt = 0;
  mutable std::u16string FStr;
};

}  // namespace kel
