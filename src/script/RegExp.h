// TRegExp: one compiled regular expression over UTF-16 text.
//
// The matcher of the reader's replacement rules and of the script's string
// commands.  Patterns come from game files, so every match runs under fixed
// limits (backtracking steps, backtracking depth, heap) and every produced
// text is bounded; exceeding a limit is an error, never a hang.
//
// Dialect: PCRE2 (Perl syntax), case-sensitive, Unicode-aware: "." takes a
// surrogate pair as one character and \d \w \s know Unicode properties.  In
// a subject, an unpaired surrogate matches as U+FFFD (texts cut out of the
// subject keep it; Replace writes U+FFFD); a pattern holding one does not
// compile.  \C is refused.
// Replacement texts refer to groups as $1, ${1}, ${name}; "$$" is a dollar;
// a group that did not take part, or does not exist, gives empty text.
//
// Failures are return values: false, with ErrorText() saying why.  No
// exception leaves this class.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kel {

class TRegExp {
 public:
  // Backtracking steps of one match attempt (one search over the subject).
  static constexpr uint32_t MatchLimit = 1000000;
  // Nesting of backtracking points of one match attempt.
  static constexpr uint32_t DepthLimit = 10000;
  // Heap for backtracking of one match attempt, in KiB.
  static constexpr uint32_t HeapLimitKiB = 64 * 1024;
  static constexpr size_t MaxPatternLength = 65535;
  // The longest text Replace builds, in UTF-16 units.
  static constexpr size_t MaxResultLength = size_t(1) << 24;

  TRegExp();
  ~TRegExp();
  TRegExp(const TRegExp&) = delete;
  TRegExp& operator=(const TRegExp&) = delete;

  // Compiles pattern; false (and nothing compiled) when it is not valid.
  bool Compile(std::u16string_view pattern);
  bool Compiled() const;
  const std::u16string& Pattern() const { return FPattern; }
  // Why the last operation failed (pattern errors name the unit offset).
  const std::u16string& ErrorText() const { return FErrorText; }

  // Searches subject for the first match.  found tells whether there was
  // one; groups (when given) receives group 0 (the whole match) and every
  // capturing group, unset ones empty.
  bool Match(std::u16string_view subject, bool& found, std::vector<std::u16string>* groups = nullptr);
  // Every match, left to right, as its whole matched text.  An empty match
  // is followed by a search that starts one character further on.
  bool MatchAll(std::u16string_view subject, std::vector<std::u16string>& matches);
  // Replaces every match.  out is left unchanged on failure.
  bool Replace(std::u16string_view subject, std::u16string_view replacement, std::u16string& out);
  // The pieces between the matches, in order: n matches give n + 1 pieces
  // (empty ones included); an empty subject gives none.  An empty match
  // splits only between two characters, never at either end of a piece.
  bool Split(std::u16string_view subject, std::vector<std::u16string>& pieces);

 private:
  struct TImpl;
  // One search from offset; start and end of group 0 in s and e.  rc < 0 is
  // "no match" (-1) or a reported failure (-2).
  int Search(std::u16string_view subject, size_t offset, uint32_t options, size_t& s, size_t& e);
  // Calls onMatch(start, end) for every match of subject from left to
  // right; false when a search failed (reported).
  bool EachMatch(std::u16string_view subject, const std::function<void(size_t, size_t)>& onMatch);
  bool Fail(std::u16string text);
  bool FailCode(int code);

  std::unique_ptr<TImpl> FImpl;
  std::u16string FPattern;
  std::u16string FErrorText;
};

}  // namespace kel
