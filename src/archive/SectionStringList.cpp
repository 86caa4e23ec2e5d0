/*
 * Parses lines into named sections kept in a vector in order of first appearance, with a map from
 * lower-cased name to vector index for lookups. The constructor runs comment cutting, trimming,
 * header handling, edge trimming and substitution in sequence. The readers only look sections up
 * and scan their lines. DeleteEmptyLine is the one method that changes a section after parsing.
 */
#include "archive/SectionStringList.h"

#include "archive/TextUtil.h"

namespace kel {

namespace {

constexpr std::u16string_view kRootName = u"root";
// Empty lines removed at most at each end of a section.
constexpr int kMaxEdgeEmptyLines = 4097;

bool IsHeader(std::u16string_view line) {
  // Example: "[a]" qualifies, while "[]" is too short and "[ab" has no closing bracket.
  return line.size() > 2 && line[0] == u'[' && line.find(u']', 1) != std::u16string_view::npos;
}

// The name part of a name=value line matches vname; value receives the rest.
bool MatchName(std::u16string_view line, std::u16string_view vname, std::u16string_view& value) {
  // Only the first "=" splits, so "a=b=c" yields the value "b=c"; lines without "=" never match.
  const size_t eq = line.find(u'=');
  if (eq == std::u16string_view::npos) return false;
  if (!SameText(line.substr(0, eq), vname)) return false;
  value = line.substr(eq + 1);
  return true;
}

}  // namespace

TSectionStringList::TSectionStringList() { AddSection(std::u16string(kRootName)); }

TSectionStringList::TSectionStringList(const TLines& sl, bool CommentCut, bool Triming) {
  // AddSection can reallocate FSections, so current is always reassigned from the lookup or add
  // that just ran and never kept across an add.
  TSection* current = &AddSection(std::u16string(kRootName));
  for (const std::u16string& source : sl) {
    std::u16string line = source;
    if (CommentCut) {
      const size_t cut = line.find(u"//");
      if (cut != std::u16string::npos) line.erase(cut);
    }
    if (Triming) line = TrimControls(line);
    if (IsHeader(line)) {
      std::u16string name;
      name.reserve(line.size());
      for (char16_t c : line)
        if (c != u'[' && c != u']') name.push_back(c);
      if (name.empty()) {
        current->Lines.emplace_back();
      } else {
        current = FindSection(name);
        if (!current) current = &AddSection(std::move(name));
      }
      continue;
    }
    current->Lines.push_back(std::move(line));
  }

  for (TSection& section : FSections) {
    TLines& lines = section.Lines;
    int n = 0;
    // Trailing empties go first, so a section made only of empty lines (up to the limit) is
    // emptied here and the leading loop finds nothing.
    while (!lines.empty() && lines.back().empty() && n < kMaxEdgeEmptyLines) {
      lines.pop_back();
      ++n;
    }
    size_t lead = 0;
    while (lead < lines.size() && lines[lead].empty() && lead < size_t(kMaxEdgeEmptyLines)) ++lead;
    lines.erase(lines.begin(), lines.begin() + std::ptrdiff_t(lead));
    for (std::u16string& line : lines) {
      // ":s:" is replaced first, so in ":s:none:" its colon is already used up and the result is
      // "/none:".
      ReplaceAll(line, u":s:", u"/");
      ReplaceAll(line, u":none:", u"");
    }
  }
}

TSectionStringList::TSection& TSectionStringList::AddSection(std::u16string name) {
  // Callers add a section only after FindSection misses, so each lower-cased name maps to one
  // index; the section keeps the name as written.
  FIndex.emplace(LowerAscii(name), FSections.size());
  FSections.push_back(TSection{std::move(name), {}});
  return FSections.back();
}

TSectionStringList::TSection* TSectionStringList::FindSection(std::u16string_view sname) {
  const auto it = FIndex.find(LowerAscii(sname));
  return it == FIndex.end() ? nullptr : &FSections[it->second];
}

const TSectionStringList::TSection* TSectionStringList::FindSection(std::u16string_view sname) const {
  const auto it = FIndex.find(LowerAscii(sname));
  return it == FIndex.end() ? nullptr : &FSections[it->second];
}

std::u16string TSectionStringList::Values(std::u16string_view sname, std::u16string_view vname) const {
  const TSection* section = FindSection(sname);
  if (!section) return {};
  std::u16string_view value;
  for (const std::u16string& line : section->Lines)
    if (MatchName(line, vname, value)) return std::u16string(value);
  return {};
}

std::u16string TSectionStringList::LastValues(std::u16string_view sname, std::u16string_view vname) const {
  const TSection* section = FindSection(sname);
  if (!section) return {};
  std::u16string_view value;
  for (auto it = section->Lines.rbegin(); it != section->Lines.rend(); ++it)
    if (MatchName(*it, vname, value)) return std::u16string(value);
  return {};
}

bool TSectionStringList::Exists(std::u16string_view sname, std::u16string_view vname) const {
  const TSection* section = FindSection(sname);
  if (!section) return false;
  // Unlike Values, the whole line is compared, so a line "a=1" does not count for vname "a".
  for (const std::u16string& line : section->Lines)
    if (SameText(line, vname)) return true;
  return false;
}

const TSectionStringList::TLines* TSectionStringList::Sections(std::u16string_view sname) const {
  const TSection* section = FindSection(sname);
  return section ? &section->Lines : nullptr;
}

void TSectionStringList::DeleteEmptyLine(std::u16string_view sname) {
  TSection* section = FindSection(sname);
  if (!section) return;
  // This also removes empty lines in the middle, which parsing keeps.
  std::erase_if(section->Lines, [](const std::u16string& line) { return line.empty(); });
}

TSectionStringList::TLines SplitTextLines(std::u16string_view text) {
  TSectionStringList::TLines lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c != u'\r' && c != u'\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    // A CR directly followed by LF is one break; for example, u"a\r\nb\n" gives "a" and "b", and
    // u"\r\r\n" gives two empty lines.
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

}  // namespace kel
