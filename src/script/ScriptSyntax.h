// The lexical form of script files: cleaning a physical line, classifying
// it, cutting statements out of a stored line, splitting a statement into
// its arguments and the command code.  The reader and the interpreter share
// these, so a statement means the same thing everywhere.
//
// Script text is UTF-16; positions count code units.  The scanners know no
// escapes: every double quote toggles "inside quotes".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kel {

// Appends the cleaned form of one physical line to out.
//   - tabs are dropped everywhere;
//   - a double quote toggles the quote state, inside a block comment too
//     (it is kept only outside comments);
//   - outside quotes, "//" drops the rest of the line, "/*" enters and "*/"
//     leaves the block comment; the markers are dropped;
//   - anything else is kept unless a block comment is open.
// inComment carries the block-comment state from line to line; the quote
// state starts closed on every line.
void CleanScriptLine(std::u16string_view line, bool& inComment, std::u16string& out);

// The line without leading and trailing spaces and control characters
// (code units up to U+0020).
inline std::u16string_view TrimScriptLine(std::u16string_view line) {
  size_t b = 0, e = line.size();
  while (b < e && line[b] <= u' ') ++b;
  while (e > b && line[e - 1] <= u' ') --e;
  return line.substr(b, e - b);
}

// What a cleaned, trimmed line is.
enum TScriptLineKind : uint8_t {
  lkText,         // stored as it is
  lkLabel,        // "@@name": stored and registered as a label
  lkInclude,      // "@@@file": replaced by the file's lines
  lkIncludeOnce,  // "@@@!file": the same, unless the file was read already
};
// For the two include kinds, name receives the file name (trimmed).
TScriptLineKind ClassifyScriptLine(std::u16string_view trimmed, std::u16string_view& name);

// A statement starts at from and runs up to, not including, the second
// backslash outside double quotes (the first is the statement's own):
//   statement := { text } [ "\" { char } ]      chars up to the next "\"
// Returns that position, or line.size() when there is none.
size_t StatementEnd(std::u16string_view line, size_t from);

// Statements carry at least this many arguments after splitting (entry 0 is
// the command name).
inline constexpr size_t MinArgumentCount = 9;

// Splits a statement into its arguments:
//   statement := piece { "," piece }
// A comma splits outside double quotes at bracket depth 0 or below, where
// "(" and "[" count up and ")" and "]" count down.  Pieces between two
// commas are kept when empty; an empty last piece (a trailing comma) is not.
// The list is padded with empty texts to MinArgumentCount entries.
std::vector<std::u16string> SplitArguments(std::u16string_view statement);

// The command's identity: the name without its leading backslash, ASCII
// lower-cased, first four code units packed, unit i shifted left by 8i and
// OR-ed into 32 bits.  Longer names are the same command as their first
// four characters ("\subroutine" is "\subr").
uint32_t CommandCode(std::u16string_view name);
// The same for a command name written as a literal ("go", "subr"), so that
// switches can name commands in their case labels.
template <size_t N>
constexpr uint32_t CommandCodeOf(const char (&name)[N]) {
  static_assert(N >= 2 && N <= 5, "one to four characters");
  uint32_t code = 0;
  for (size_t i = 0; i + 1 < N; ++i) code |= uint32_t(uint8_t(name[i])) << (8 * i);
  return code;
}

// The folder part of a game file name, separator included ("" when none);
// '\' and '/' both separate.
std::u16string_view ScriptFilePath(std::u16string_view name);

// Equality of game file names: ASCII case and the two separators ignored.
bool SameFileName(std::u16string_view a, std::u16string_view b);
// The form SameFileName compares: lower-cased, '/' turned into '\'.
std::u16string FileNameKey(std::u16string_view name);

}  // namespace kel
