/*
 * Evaluates a command's arguments only on demand and caches each value. Query answers go into the
 * thread's result arrays after they are cleared.
 */
#include "scene/CommandCall.h"

#include "script/KelScript.h"
#include "script/ScriptSyntax.h"

namespace kel {

// An argument of only blanks counts as not given.
bool TCommandCall::Given(size_t i) const { return i < FArgs.size() && !TrimScriptLine(FArgs[i]).empty(); }

const TReturnValue& TCommandCall::Value(size_t i) {
  // A missing or blank argument returns this shared default value instead of being evaluated.
  static const TReturnValue blank;
  if (!Given(i)) return blank;
  // FValues has one slot per argument, so each given argument is evaluated at most once, however
  // often a command reads it.
  if (!FValues[i]) FValues[i] = S.Calculation(FArgs[i]);
  return *FValues[i];
}

const std::u16string& TCommandCall::Raw(size_t i) const {
  static const std::u16string empty;
  return i < FArgs.size() ? FArgs[i] : empty;
}

void TCommandCall::Ints(size_t first, std::span<int32_t> out) {
  for (size_t k = 0; k < out.size(); ++k) out[k] = Int(first + k);
}

void TCommandCall::Answer(std::initializer_list<int32_t> ints) {
  S.ClearResults();
  int32_t i = 0;
  // The answers fill result slots 0, 1, 2 and so on, in the order they are given.
  for (int32_t v : ints) S.SetResultInt(i++, v);
}

void TCommandCall::AnswerStr(std::u16string_view s) {
  S.ClearResults();
  S.SetResultStr(0, s);
}

void TCommandCall::SetUserInts(std::array<int32_t, 8>& values) {
  // Arguments 1..4 map to user values 0..3; the other four entries are never touched.
  for (size_t i = 0; i < 4; ++i)
    if (Given(i + 1)) values[i] = Int(i + 1);
}

void TCommandCall::AnswerUserInts(const std::array<int32_t, 8>& values) {
  Answer({values[0], values[1], values[2], values[3]});
}

void TCommandCall::SetUserStrs(std::array<std::u16string, 8>& values) {
  for (size_t i = 0; i < 4; ++i)
    if (Given(i + 1)) values[i] = Str(i + 1);
}

void TCommandCall::AnswerUserStrs(const std::array<std::u16string, 8>& values) {
  S.ClearResults();
  for (int32_t i = 0; i < 4; ++i) S.SetResultStr(i, values[size_t(i)]);
}

std::optional<std::u16string> TCommandCall::AnchorArgument() {
  const TReturnValue& v = Value(1);
  // Anything but an object value is reported and gives nullopt, so the anchor is left unchanged.
  if (v.ValueType() != vtObject) {
    S.ReportError("script_unscopeobject", v.StrValue());
    return std::nullopt;
  }
  return v.StrValue();
}

void TCommandCall::AnswerAnchor(std::u16string_view name) {
  S.ClearResults();
  // With no anchor name, the results are left cleared.
  if (!name.empty()) S.SetResultObj(0, name);
}

}  // namespace kel
