// TFastStringList: an ordered name=value table with case-insensitive lookup,
// batch search and batch replace.
//
// The store behind the script "table" object and the replacement tables of
// animations.  Entries keep their insertion order (only Sort reorders them);
// names compare ignoring ASCII case.  An empty value stands for "no value":
// with NoneOptimize set, giving a name an empty value removes its entry.
// Duplicate names can only arise through AddNoCheck; every lookup by name
// finds the first of them.  Lookups by name go through a hash index and cost
// O(1) on average.
//
// Text form (files, streams, the Text property): one "name=value" line per
// entry, "%%none%%" standing for an empty value.  Files are written as
// UTF-16LE with a byte-order mark and CR LF line ends.  When reading, lines
// whose name begins with "//" (after blanks) are comments and are skipped;
// "//" anywhere else in a name or value is ordinary text.  A file without a
// byte-order mark is read as UTF-8 when it is valid UTF-8, otherwise as code
// page 932 (the Japanese Windows code page such files were written in).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/BinaryStream.h"
#include "archive/JsonLines.h"

namespace kel {

// One entry.
struct TTFastStringItem {
  int32_t LowerHash = 0;       // StringHash(LowerName)
  std::u16string LowerName;    // Name with ASCII letters lower-cased
  std::u16string Name;         // as given; never empty for an entry added by name
  std::u16string Value;        // empty: no value
  // The parts of LowerName between "&&&" separators when there are at least
  // two, else empty.  BatchPos matches such an entry when every part occurs.
  std::vector<std::u16string> PosKeys;
  bool PosKeySetup = false;    // PosKeys computed
};

class TFastStringList {
 public:
  // The text that stands for an empty value in the text form.
  static constexpr std::u16string_view NoneWord = u"%%none%%";

  TFastStringList() = default;

  // keepItem: every value becomes empty and the entries stay; otherwise all
  // entries are removed.
  void Clear(bool keepItem = false);
  // Appends an entry without looking for an existing one.  False (nothing
  // added) for an empty name.
  bool AddNoCheck(std::u16string_view name, std::u16string_view value);

  // The value of the first entry named name; empty when there is none.
  std::u16string GetValue(std::u16string_view name) const;
  // Replaces the value of the first entry named name, or appends an entry.
  // With NoneOptimize an empty value deletes the entry (or adds nothing).
  void SetValue(std::u16string_view name, std::u16string_view value);
  // Name and value of entry i; empty for an index out of range.
  std::u16string Name(int32_t i) const;
  std::u16string ValueFromIndex(int32_t i) const;
  // False (nothing changed) for an index out of range.
  bool SetValueFromIndex(int32_t i, std::u16string_view value);

  // Index of the first entry named name (ignoring ASCII case); -1 for an
  // empty or unknown name.
  int32_t Search(std::u16string_view name) const;
  // False when the index is out of range / the name is unknown.
  bool Delete(int32_t index);
  bool Delete(std::u16string_view name);

  // Makes this list's entries a copy of src's (NoneOptimize stays as it is).
  void Assign(const TFastStringList& src);
  // For every entry of src in order, when (noneOverride or its value is not
  // empty) and (not addLock or the name is here already), sets its value.
  void Combine(const TFastStringList& src, bool noneOverride, bool addLock);
  // For every entry of src with a value, when (not addLock or the name is
  // here) and this list has no value for it, sets it.  Existing values are
  // never overwritten.
  void ReverseCombine(const TFastStringList& src, bool addLock);
  // A new list with one entry per non-empty piece of element split at ","
  // (brackets and quotes respected): the piece and this list's value for it.
  std::unique_ptr<TFastStringList> Extract(std::u16string_view element) const;
  // Orders the entries by name ignoring ASCII case; equal names keep their
  // order.
  void Sort();

  // The index of the last entry (in list order) that occurs in s ignoring
  // ASCII case: an entry named "a&&&b&&&c" occurs when every part does (an
  // empty part never occurs), any other when its whole name does.  -1 when
  // none occurs.
  int32_t BatchPos(std::u16string_view s) const;
  // Replaces, from the last entry to the first, each entry's name in src by
  // its value ignoring ASCII case (only the first occurrence when the value
  // contains the name), each step working on the previous result.
  std::u16string BatchReplace(std::u16string_view src) const;

  // Replaces the content by the name=value lines of sl (the first line of a
  // name gives its value; lines without a name and comment lines are
  // skipped; a value equal to noneWord is empty).  Always true.
  bool LoadFromStringList(const std::vector<std::u16string>& sl, std::u16string_view noneWord);
  // Stores every entry as a name=value line in sl, replacing the line of the
  // same name (ignoring case) or appending one; an empty value is written as
  // noneWord, and removes the line when noneWord is empty.  Entries that
  // would not read back as they are (a name with "=", a comment-like name,
  // a line break in name or value) are left out; they, and a value equal to
  // noneWord, make the result false with ErrorText saying which.
  bool SaveToStringList(std::vector<std::u16string>& sl, std::u16string_view noneWord);

  // Reads the text form from ss's position to its end.  False, with the
  // list unchanged, for a missing stream or undecodable text.
  bool LoadFromStream(TMemoryStream* ss);
  bool LoadFromBytes(std::span<const uint8_t> bytes);
  // Writes the text form at ss's position.  False when some entry could not
  // be written faithfully (see SaveToStringList); the others are written.
  bool SaveToStream(TMemoryStream* ss);
  // False, with the list unchanged, when the file is missing or unreadable.
  bool LoadFromFile(const std::filesystem::path& path);
  // Writes through a temporary file and rename; false when writing failed or
  // some entry could not be written faithfully.
  bool SaveToFile(const std::filesystem::path& path);

  // Appends the table as a JSON object named objectname (no name: a bare
  // object) to lines, indented by space.  An empty list gives "{}", or with
  // emptySkip nothing and false.  oneLine puts all members on one line.  A
  // value "{tbl}..." holds nested JSON, written as it is when it is one
  // valid JSON value, else as an ordinary string.
  bool SaveToJson(std::u16string_view space, std::u16string_view objectname, TJsonLines& lines, bool oneLine,
                  bool emptySkip) const;

  // "name=value" + CR LF for every entry with a value.
  std::u16string Text() const;
  // Replaces the content by the lines of text (as LoadFromStringList with
  // NoneWord).
  void SetText(std::u16string_view text);

  int32_t Count() const { return int32_t(FList.size()); }
  // Entries whose value is not empty.
  int32_t ExistsCount() const;
  const std::vector<TTFastStringItem>& Items() const { return FList; }
  bool NoneOptimize() const { return FNoneOptimize; }
  void SetNoneOptimize(bool on) { FNoneOptimize = on; }

  // Why the last load or save failed.
  const std::string& ErrorText() const { return FErrorText; }

 private:
  void RebuildIndex();
  void IndexErase(int32_t index, const std::u16string& lowerName);

  std::vector<TTFastStringItem> FList;
  // Lower-cased name -> index of its first entry.
  std::unordered_map<std::u16string, int32_t> FIndex;
  bool FNoneOptimize = false;
  std::string FErrorText;
};

}  // namespace kel
