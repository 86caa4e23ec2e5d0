// One command offered to one object: its argument texts, each evaluated by
// the thread at most once and only when a command asks for it, and the
// helpers commands answer queries with.  The command sets of the object
// kinds derive their call classes from TCommandCall and add what their
// commands act on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "script/ReturnValue.h"

namespace kel {

class TKelScript;

class TCommandCall {
 public:
  // args[0] is the command word; args must outlive the call.
  TCommandCall(TKelScript& s, const std::vector<std::u16string>& args) : S(s), FArgs(args), FValues(args.size()) {}

  TKelScript& S;

  // Argument i (1..) is there and not blank.
  bool Given(size_t i) const;
  // Argument i's value; a blank or missing argument is integer 0.
  const TReturnValue& Value(size_t i);
  int32_t Int(size_t i) { return Value(i).IntValue(); }
  int32_t Int(size_t i, int32_t def) { return Given(i) ? Int(i) : def; }
  std::u16string Str(size_t i) { return Value(i).StrValue(); }
  // Argument i's text as written (empty when missing).
  const std::u16string& Raw(size_t i) const;
  // Integer arguments first..first + out.size() - 1.
  void Ints(size_t first, std::span<int32_t> out);

  // A query's answer: the result arrays are cleared before it is written.
  void Answer(std::initializer_list<int32_t> ints);
  void AnswerStr(std::u16string_view s);

  // "ui" / "us" and their queries on an object's user values 0..3: a blank
  // argument keeps the old value (a string is emptied with "").
  void SetUserInts(std::array<int32_t, 8>& values);
  void AnswerUserInts(const std::array<int32_t, 8>& values);
  void SetUserStrs(std::array<std::u16string, 8>& values);
  void AnswerUserStrs(const std::array<std::u16string, 8>& values);

  // "anc": argument 1 must be an object value, whose name is returned;
  // anything else reports "script_unscopeobject" and gives nothing.
  std::optional<std::u16string> AnchorArgument();
  // "?anc": the anchor's name as object result 0 (nothing when unanchored).
  void AnswerAnchor(std::u16string_view name);

 private:
  const std::vector<std::u16string>& FArgs;
  std::vector<std::optional<TReturnValue>> FValues;
};

}  // namespace kel
