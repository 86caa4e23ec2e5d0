/*
 * Implements the lexical scanners declared in ScriptSyntax.h: a physical line is cleaned of tabs
 * and comments, trimmed and classified, then a stored line is cut into statements at backslashes,
 * each statement is split into comma-separated arguments, and its command name is reduced to a
 * 32-bit code. Each scanner keeps its own quote state, which starts closed on every call. Only the
 * block-comment flag passed to CleanScriptLine lives across calls, so lines must be fed in file
 * order with one shared flag. The file-name helpers fold names so that ASCII case and the choice
 * of separator never tell two names apart.
 */
#include "script/ScriptSyntax.h"

#include "archive/TextUtil.h"

namespace kel {

// line := { char }, read left to right with two states: quotes (per line)
// and block comment (carried in inComment).
void CleanScriptLine(std::u16string_view line, bool& inComment, std::u16string& out) {
  bool quoted = false;
  const size_t n = line.size();
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = line[i];
    // The pair tests below read the raw next unit, so a tab between '/' and '*' keeps them from
    // forming a marker.
    if (c == u'\t') continue;
    if (c == u'"') quoted = !quoted;
    if (!quoted && i + 1 < n) {
      const char16_t next = line[i + 1];
      if (c == u'/' && next == u'/') return;
      if (c == u'/' && next == u'*') {
        inComment = true;
        ++i;
        continue;
      }
      if (c == u'*' && next == u'/') {
        inComment = false;
        ++i;
        continue;
      }
    }
    if (!inComment) out.push_back(c);
  }
}

// trimmed := "@@@!" name | "@@@" name | "@@" { char } | text
TScriptLineKind ClassifyScriptLine(std::u16string_view trimmed, std::u16string_view& name) {
  // A lone "@" or a line shorter than two units is ordinary text.
  if (trimmed.size() < 2 || trimmed[0] != u'@' || trimmed[1] != u'@') return lkText;
  if (trimmed.size() >= 3 && trimmed[2] == u'@') {
    if (trimmed.size() > 3 && trimmed[3] == u'!') {
      name = TrimScriptLine(trimmed.substr(4));
      return lkIncludeOnce;
    }
    // "@@@" alone yields lkInclude with an empty name.
    name = TrimScriptLine(trimmed.substr(3));
    return lkInclude;
  }
  // For a label, name is left untouched.
  return lkLabel;
}

// statement := { text } [ "\" { char } ]  -- ends before the second "\" outside quotes
size_t StatementEnd(std::u16string_view line, size_t from) {
  bool quoted = false;
  // The first backslash outside quotes is the statement's own prefix. For example,
  // "\go,"a\b"\wait" from 0 counts index 0, skips the quoted one and returns 9.
  int backslashes = 0;
  for (size_t i = from; i < line.size(); ++i) {
    const char16_t c = line[i];
    if (c == u'"') {
      quoted = !quoted;
    } else if (c == u'\\' && !quoted) {
      if (++backslashes == 2) return i;
    }
  }
  return line.size();
}

// statement := piece { "," piece }  -- commas inside quotes or brackets do not split
std::vector<std::u16string> SplitArguments(std::u16string_view statement) {
  std::vector<std::u16string> args;
  args.reserve(MinArgumentCount);
  bool quoted = false;
  // Signed, so stray closing brackets push it below zero, where commas still split.
  int64_t depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < statement.size(); ++i) {
    const char16_t c = statement[i];
    if (c == u'"') {
      quoted = !quoted;
    } else if (quoted) {
      continue;
    } else if (c == u'(' || c == u'[') {
      ++depth;
    } else if (c == u')' || c == u']') {
      --depth;
    } else if (c == u',' && depth <= 0) {
      args.emplace_back(statement.substr(start, i - start));
      start = i + 1;
    }
  }
  // A trailing comma leaves start equal to the size, so no empty last piece is added; quotes stay
  // inside their pieces.
  if (start < statement.size()) args.emplace_back(statement.substr(start));
  while (args.size() < MinArgumentCount) args.emplace_back();
  return args;
}

uint32_t CommandCode(std::u16string_view name) {
  if (!name.empty() && name[0] == u'\\') name.remove_prefix(1);
  uint32_t code = 0;
  // For example, "\Go" packs 'g' (0x67) and 'o' (0x6F) into 0x6F67, the same value as
  // CommandCodeOf("go").
  for (size_t i = 0; i < name.size() && i < 4; ++i) code |= uint32_t(LowerAscii(name[i])) << (8 * i);
  return code;
}

std::u16string_view ScriptFilePath(std::u16string_view name) {
  const size_t p = name.find_last_of(u"\\/");
  // For example, "a/b\c.s" gives "a/b\"; a name with no separator gives an empty view.
  return p == std::u16string_view::npos ? std::u16string_view() : name.substr(0, p + 1);
}

namespace {
char16_t FileNameUnit(char16_t c) { return c == u'/' ? u'\\' : LowerAscii(c); }
}  // namespace

bool SameFileName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FileNameUnit(a[i]) != FileNameUnit(b[i])) return false;
  return true;
}

std::u16string FileNameKey(std::u16string_view name) {
  std::u16string key(name);
  // Each unit is folded exactly as SameFileName folds it, so equal keys mean SameFileName is true.
  for (auto& c : key) c = FileNameUnit(c);
  return key;
}

}  // namespace kel
