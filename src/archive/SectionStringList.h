// TSectionStringList: a parsed view of an INI-like text.
//
// A line longer than 2 characters that starts with "[" and holds a "]" after
// its first character opens a section; its name is the line with every "["
// and "]" removed.  A header naming an existing section (names compare
// ignoring ASCII case) continues it; every other line belongs to the current
// section.  Lines before the first header belong to the section "root",
// which always exists and always comes first.
//
// Parsing, in order: with CommentCut everything from the first "//" on goes;
// with Triming blanks and control characters (code units up to U+0020) go at
// both ends; headers are recognised (a header whose name comes out empty,
// such as "[]]", stands for an empty line); then every section loses up to
// 4097 trailing and up to 4097 leading empty lines; finally, in every line,
// ":s:" becomes "/" and ":none:" is removed (case-sensitive).  Because the
// last step runs after comment cutting, ":s::s:" is how a value says "//".
//
// Values are read from "name=value" lines; names compare ignoring ASCII case.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kel {

class TSectionStringList {
 public:
  using TLines = std::vector<std::u16string>;

  struct TSection {
    std::u16string Name;  // as first written
    TLines Lines;
  };

  // Parses the lines of sl (which stays the caller's).
  TSectionStringList(const TLines& sl, bool CommentCut, bool Triming);
  // An empty list: just the section "root".
  TSectionStringList();

  // In section sname, the text after the first "=" of the first line whose
  // part before the "=" equals vname; empty when the section or the name is
  // missing.
  std::u16string Values(std::u16string_view sname, std::u16string_view vname) const;
  // Same, but the last such line of the section: where several texts were
  // joined into one (a game's file appended to the engine's), the later
  // definition of a name is the one that counts.
  std::u16string LastValues(std::u16string_view sname, std::u16string_view vname) const;
  // The section exists and has a line equal to vname as a whole.
  bool Exists(std::u16string_view sname, std::u16string_view vname) const;
  // The lines of section sname, or nullptr when there is no such section.
  // The list stays owned by this object.
  const TLines* Sections(std::u16string_view sname) const;
  // Removes every empty line of section sname (nothing when it is missing).
  void DeleteEmptyLine(std::u16string_view sname);

  const std::vector<TSection>& SectionList() const { return FSections; }

 private:
  TSection* FindSection(std::u16string_view sname);
  const TSection* FindSection(std::u16string_view sname) const;
  TSection& AddSection(std::u16string name);

  std::vector<TSection> FSections;
  std::unordered_map<std::u16string, size_t> FIndex;  // lower-cased name -> index in FSections
};

// Splits a text into lines at CR LF, LF or CR.  A line break at the very
// end ends the last line; it does not start an empty one.
TSectionStringList::TLines SplitTextLines(std::u16string_view text);

}  // namespace kel
