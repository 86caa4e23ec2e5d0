/*
 * Keeps an ordered list of name=value text entries with ASCII case-insensitive lookup, reads and
 * writes them as line-based text, and emits them as JSON. FList holds the entries in order, and
 * FIndex maps each lower-cased name to the index of its first entry. Every change to FList's order
 * or length must therefore be matched in FIndex: IndexErase after a delete, RebuildIndex after a
 * sort. Loading runs bytes, then encoding detection, then lines, then LoadFromStringList, then
 * SetValue. Saving merges the entries into an existing set of lines, so lines the list does not
 * name survive. FErrorText carries the first problem met by the last load or save.
 */
#include "archive/FastStringList.h"

#include <algorithm>
#include <optional>

#include "archive/StringHash.h"
#include "archive/TextFunctions.h"
#include "archive/TextSplit.h"
#include "archive/TextUtil.h"
#include "platform/FileIO.h"
#include "platform/TextEncoding.h"

namespace kel {

namespace {

constexpr std::u16string_view kKeySeparator = u"&&&";

// Cuts lowerName at every "&&&"; the parts when there are at least two.
std::vector<std::u16string> MakePosKeys(const std::u16string& lowerName) {
  std::vector<std::u16string> keys;
  std::u16string_view rest = lowerName;
  size_t at = rest.find(kKeySeparator);
  if (at == std::u16string_view::npos) return keys;
  while (at != std::u16string_view::npos) {
    keys.emplace_back(rest.substr(0, at));
    rest.remove_prefix(at + kKeySeparator.size());
    at = rest.find(kKeySeparator);
  }
  if (!rest.empty()) keys.emplace_back(rest);
  // A trailing separator leaves a single part, as in "red&&&", which yields no keys. BatchPos then
  // matches such an item by its whole lower-cased name; "red&&&blue" gives {"red", "blue"}.
  if (keys.size() < 2) keys.clear();
  return keys;
}

// Derives the lower-cased name, its hash and the BatchPos keys once, when the item is made, so
// lookups and BatchPos never recompute them.
TTFastStringItem MakeItem(std::u16string_view name, std::u16string_view value) {
  TTFastStringItem item;
  item.Name = name;
  item.LowerName = LowerAscii(name);
  item.LowerHash = StringHash(item.LowerName);
  item.Value = value;
  item.PosKeys = MakePosKeys(item.LowerName);
  item.PosKeySetup = true;
  return item;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// A name that reads as a comment line: "//" after optional blanks.
bool IsCommentName(std::u16string_view name) {
  size_t i = 0;
  while (i < name.size() && IsBlank(name[i])) ++i;
  // substr clamps at the end, so a blank or one-character name simply fails to match. " //x" reads
  // as a comment name, while "a//" does not.
  return name.substr(i, 2) == u"//";
}

bool HasLineBreak(std::u16string_view s) { return s.find_first_of(u"\r\n") != std::u16string_view::npos; }

// The part of a line before its first "=", or nothing when it has none.
std::optional<std::u16string_view> LineName(std::u16string_view line) {
  const size_t eq = line.find(u'=');
  if (eq == std::u16string_view::npos) return std::nullopt;
  return line.substr(0, eq);
}

// Lines as a text file holds them: ended by CR LF, CR or LF; a break at the
// very end does not start another line.
std::vector<std::u16string> SplitLines(std::u16string_view text) {
  std::vector<std::u16string> lines;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      lines.emplace_back(text.substr(start, i - start));
      // CR LF counts as one break: "a\r\nb" gives {"a", "b"}, while "a\n\nb" gives {"a", "", "b"}.
      i += (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  // Text without a final break keeps its last line; empty text gives no lines at all.
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::string Utf8(std::u16string_view s) { return Utf16ToUtf8(s); }

}  // namespace

void TFastStringList::RebuildIndex() {
  FIndex.clear();
  FIndex.reserve(FList.size());
  // emplace keeps the first index of a name, so after a stable sort Search still finds the first
  // of several equal names.
  for (size_t i = 0; i < FList.size(); ++i) FIndex.emplace(FList[i].LowerName, int32_t(i));
}

// Called after entry `index`, named lowerName, was erased from FList.
void TFastStringList::IndexErase(int32_t index, const std::u16string& lowerName) {
  auto it = FIndex.find(lowerName);
  if (it != FIndex.end() && it->second == index) {
    // The next entry of the same name, if any, becomes the first one.
    int32_t next = -1;
    // FList is already shifted, so the search starts at index itself, where the erased item's
    // successor now sits.
    for (size_t j = size_t(index); j < FList.size(); ++j) {
      if (FList[j].LowerName == lowerName) {
        next = int32_t(j);
        break;
      }
    }
    if (next < 0)
      FIndex.erase(it);
    else
      it->second = next + 1;  // shifted down with the others below
  }
  // Every index above the erased one drops by one, which also brings next + 1 back to next. This
  // walk visits the whole index on each delete.
  if (index == int32_t(FList.size())) return;  // the last entry: nothing moved
  for (auto& entry : FIndex)
    if (entry.second > index) --entry.second;
}

void TFastStringList::Clear(bool keepItem) {
  if (keepItem) {
    // keepItem keeps every name, its position and its index entry, emptying only the values.
    for (auto& item : FList) item.Value.clear();
    return;
  }
  FList.clear();
  FIndex.clear();
}

bool TFastStringList::AddNoCheck(std::u16string_view name, std::u16string_view value) {
  if (name.empty()) return false;
  FList.push_back(MakeItem(name, value));
  // Duplicate names are allowed: the item is appended, but emplace leaves the index on the earlier
  // one. Search, GetValue and SetValue therefore keep acting on the first item of a name.
  FIndex.emplace(FList.back().LowerName, int32_t(FList.size() - 1));
  return true;
}

int32_t TFastStringList::Search(std::u16string_view name) const {
  if (name.empty()) return -1;
  // Lookup is by the ASCII lower-cased name, so "Key" and "KEY" find the same entry.
  const auto it = FIndex.find(LowerAscii(name));
  return it == FIndex.end() ? -1 : it->second;
}

std::u16string TFastStringList::GetValue(std::u16string_view name) const {
  const int32_t i = Search(name);
  return i < 0 ? std::u16string() : FList[size_t(i)].Value;
}

void TFastStringList::SetValue(std::u16string_view name, std::u16string_view value) {
  const int32_t i = Search(name);
  if (i >= 0) {
    // With FNoneOptimize set, an empty value means no entry: it deletes an existing one and never
    // adds one. Without it, empty values are stored like any other.
    if (FNoneOptimize && value.empty())
      Delete(i);
    else
      FList[size_t(i)].Value = value;
  } else if (!(FNoneOptimize && value.empty())) {
    AddNoCheck(name, value);
  }
}

std::u16string TFastStringList::Name(int32_t i) const {
  return (i >= 0 && i < Count()) ? FList[size_t(i)].Name : std::u16string();
}

std::u16string TFastStringList::ValueFromIndex(int32_t i) const {
  return (i >= 0 && i < Count()) ? FList[size_t(i)].Value : std::u16string();
}

bool TFastStringList::SetValueFromIndex(int32_t i, std::u16string_view value) {
  if (i < 0 || i >= Count()) return false;
  FList[size_t(i)].Value = value;
  return true;
}

bool TFastStringList::Delete(int32_t index) {
  if (index < 0 || index >= Count()) return false;
  // The name is taken out before erase because IndexErase needs it after the item is gone.
  const std::u16string lowerName = std::move(FList[size_t(index)].LowerName);
  FList.erase(FList.begin() + index);
  IndexErase(index, lowerName);
  return true;
}

bool TFastStringList::Delete(std::u16string_view name) {
  const int32_t i = Search(name);
  return i >= 0 && Delete(i);
}

void TFastStringList::Assign(const TFastStringList& src) {
  if (&src == this) return;
  FList = src.FList;
  // The index is copied with the list; its positions stay right because FList keeps the same
  // order.
  FIndex = src.FIndex;
}

void TFastStringList::Combine(const TFastStringList& src, bool noneOverride, bool addLock) {
  // Combining a list with itself must not walk entries it is deleting.
  const std::vector<TTFastStringItem> copy = (&src == this) ? FList : std::vector<TTFastStringItem>();
  const std::vector<TTFastStringItem>& entries = (&src == this) ? copy : src.FList;
  for (const auto& item : entries) {
    // Empty source values pass only with noneOverride, and SetValue may then blank or delete the
    // entry. addLock limits the merge to names already present here.
    if (!noneOverride && item.Value.empty()) continue;
    if (addLock && Search(item.Name) < 0) continue;
    SetValue(item.Name, item.Value);
  }
}

void TFastStringList::ReverseCombine(const TFastStringList& src, bool addLock) {
  if (&src == this) return;  // every name is present with its own value
  for (const auto& item : src.FList) {
    // Only fills gaps: a source value is taken when this list lacks the name or holds it empty, so
    // present non-empty values always win.
    if (item.Value.empty()) continue;
    const int32_t i = Search(item.Name);
    if (addLock && i < 0) continue;
    if (i >= 0 && !FList[size_t(i)].Value.empty()) continue;
    SetValue(item.Name, item.Value);
  }
}

std::unique_ptr<TFastStringList> TFastStringList::Extract(std::u16string_view element) const {
  auto result = std::make_unique<TFastStringList>();
  // Each non-empty comma-separated piece becomes an item, carrying this list's value or empty when
  // the name is absent. A repeated piece is added twice.
  for (const auto& piece : SplitText(u",", element))
    if (!piece.empty()) result->AddNoCheck(piece, GetValue(piece));
  return result;
}

void TFastStringList::Sort() {
  // Stable, so items of equal lower-cased name keep their order and the first stays first. The
  // index is rebuilt because any position may have changed.
  std::stable_sort(FList.begin(), FList.end(),
                   [](const TTFastStringItem& a, const TTFastStringItem& b) { return a.LowerName < b.LowerName; });
  RebuildIndex();
}

int32_t TFastStringList::BatchPos(std::u16string_view s) const {
  const std::u16string t = LowerAscii(s);
  auto occurs = [&t](const std::u16string& key) { return !key.empty() && t.find(key) != std::u16string::npos; };
  // Walks from the last item, so the highest-index match wins. With keys, every key must occur
  // somewhere in the lower-cased s, in any order: "red&&&blue" matches "Blue and red". Without
  // keys, the whole lower-cased name must occur.
  for (int32_t i = Count() - 1; i >= 0; --i) {
    const TTFastStringItem& item = FList[size_t(i)];
    const bool match = item.PosKeys.empty() ? occurs(item.LowerName)
                                            : std::all_of(item.PosKeys.begin(), item.PosKeys.end(), occurs);
    if (match) return i;
  }
  return -1;
}

std::u16string TFastStringList::BatchReplace(std::u16string_view src) const {
  std::u16string text(src);
  // Runs from the last item to the first, so an earlier item works on text already changed by
  // later ones.
  for (int32_t i = Count() - 1; i >= 0; --i) {
    const TTFastStringItem& item = FList[size_t(i)];
    if (!item.Name.empty()) text = ReplaceAllText(text, item.Name, item.Value);
  }
  return text;
}

bool TFastStringList::LoadFromStringList(const std::vector<std::u16string>& sl, std::u16string_view noneWord) {
  // Cleared first, so the result holds only these lines; the method always returns true.
  Clear();
  // A repeated name takes the value of its first line, so later lines of a
  // name change nothing and are passed over.
  std::unordered_map<std::u16string, bool> seen;
  for (const auto& line : sl) {
    const auto name = LineName(line);
    if (!name || name->empty()) continue;
    if (!seen.emplace(LowerAscii(*name), true).second) continue;
    if (IsCommentName(*name)) continue;
    // The value is everything after the first "=", so later ones stay in it: "a=b=c" gives name
    // "a" and value "b=c".
    std::u16string_view value = std::u16string_view(line).substr(name->size() + 1);
    // The noneWord marker reads back as an empty value, which SetValue may then drop.
    if (!noneWord.empty() && value == noneWord) value = {};
    SetValue(*name, value);
  }
  return true;
}

bool TFastStringList::SaveToStringList(std::vector<std::u16string>& sl, std::u16string_view noneWord) {
  FErrorText.clear();
  // Lower-cased name -> its first line in sl.
  std::unordered_map<std::u16string, size_t> lineOf;
  // Merges into sl rather than replacing it: lines with names the list lacks are kept in place,
  // named lines are rewritten where they stand, and new names are appended. emplace maps each name
  // to its first line, so a later duplicate line is left as it is.
  for (size_t k = 0; k < sl.size(); ++k)
    if (const auto name = LineName(sl[k])) lineOf.emplace(LowerAscii(*name), k);
  // Lines are only marked here and removed in one pass at the end, so the line numbers in lineOf
  // stay valid throughout.
  std::vector<bool> removed(sl.size(), false);

  auto complain = [this](const std::u16string& name, const char* why) {
    // Only the first problem is kept in FErrorText; the save goes on with the remaining items.
    if (FErrorText.empty()) FErrorText = "entry \"" + Utf8(name) + "\" " + why;
  };

  for (const auto& item : FList) {
    if (item.Name.empty()) break;
    // Duplicate items all write the value of the first item of their name, matching what Search
    // returns.
    const std::u16string& value = FList[size_t(Search(item.Name))].Value;
    const std::u16string_view stored = value.empty() ? noneWord : std::u16string_view(value);
    const std::u16string lower = item.LowerName;
    auto at = lineOf.find(lower);
    // An empty value with no noneWord cannot be written, so its line is dropped; with a noneWord
    // it is written as that marker instead.
    if (stored.empty()) {
      if (at != lineOf.end()) {
        removed[at->second] = true;
        lineOf.erase(at);
      }
      continue;
    }
    // Each of these would split or misparse when read back by LoadFromStringList, so the item is
    // skipped and its old line, if any, is kept.
    if (item.Name.find(u'=') != std::u16string::npos) {
      complain(item.Name, "has \"=\" in its name and was not saved");
      continue;
    }
    if (IsCommentName(item.Name)) {
      complain(item.Name, "has a name that reads as a comment and was not saved");
      continue;
    }
    if (HasLineBreak(item.Name) || HasLineBreak(value)) {
      complain(item.Name, "holds a line break and was not saved");
      continue;
    }
    // Written anyway but flagged, since loading turns the marker back into an empty value.
    if (!value.empty() && value == noneWord)
      complain(item.Name, "has a value equal to the empty-value marker and reads back empty");
    std::u16string line = item.Name;
    line += u'=';
    line += stored;
    if (at != lineOf.end()) {
      sl[at->second] = std::move(line);
    } else {
      // The appended line is recorded so a later item of the same name rewrites it instead of
      // appending again.
      lineOf.emplace(lower, sl.size());
      sl.push_back(std::move(line));
      removed.push_back(false);
    }
  }
  if (std::find(removed.begin(), removed.end(), true) != removed.end()) {
    // Compaction keeps the order of the remaining lines.
    size_t out = 0;
    for (size_t k = 0; k < sl.size(); ++k)
      if (!removed[k]) {
        if (out != k) sl[out] = std::move(sl[k]);
        ++out;
      }
    sl.resize(out);
  }
  // True only when every item reads back as it stands.
  return FErrorText.empty();
}

bool TFastStringList::LoadFromBytes(std::span<const uint8_t> bytes) {
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // A byte-order mark decides the encoding. Without one, valid UTF-8 is read as UTF-8 and anything
  // else as code page 932.
  TTextEncoding encoding = TTextEncoding::teUtf8;
  std::string_view body = raw;
  if (const auto bom = DetectBom(raw)) {
    encoding = bom->Encoding;
    body.remove_prefix(bom->Length);
  } else if (!IsValidUtf8(raw)) {
    encoding = TTextEncoding::teCp932;
  }
  const auto text = DecodeText(body, encoding);
  if (!text) {
    FErrorText = "the text is in code page 932, which this system cannot convert";
    return false;
  }
  FErrorText.clear();
  LoadFromStringList(SplitLines(*text), NoneWord);
  return true;
}

bool TFastStringList::LoadFromStream(TMemoryStream* ss) {
  if (ss == nullptr) {
    FErrorText = "no stream";
    return false;
  }
  const auto all = ss->View();
  // Clamped so a stream positioned past its end loads as empty text. The position moves to the end
  // only on success.
  const size_t pos = std::min(ss->Position(), all.size());
  if (!LoadFromBytes(all.subspan(pos))) return false;
  ss->Seek(all.size());
  return true;
}

bool TFastStringList::SaveToStream(TMemoryStream* ss) {
  if (ss == nullptr) {
    FErrorText = "no stream";
    return false;
  }
  std::vector<std::u16string> lines;
  const bool faithful = SaveToStringList(lines, NoneWord);
  size_t units = 1;
  // One unit for the byte-order mark plus two per line for CR LF, at two bytes per unit.
  for (const auto& line : lines) units += line.size() + 2;
  TBytes bytes;
  bytes.reserve(units * 2);
  auto put = [&bytes](char16_t c) {
    bytes.push_back(uint8_t(c & 0xFF));
    bytes.push_back(uint8_t(c >> 8));
  };
  // Each unit is written low byte first, so the output is UTF-16LE opening with the bytes FF FE.
  put(0xFEFF);
  for (const auto& line : lines) {
    for (const char16_t c : line) put(c);
    put(u'\r');
    put(u'\n');
  }
  // The lines are written even when some items were skipped; the return value reports that.
  ss->Write(bytes.data(), bytes.size());
  return faithful;
}

bool TFastStringList::LoadFromFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    FErrorText = "file not found: " + path.string();
    return false;
  }
  const auto bytes = ReadWholeFile(path);
  if (!bytes) {
    FErrorText = "cannot read " + path.string();
    return false;
  }
  return LoadFromBytes(*bytes);
}

bool TFastStringList::SaveToFile(const std::filesystem::path& path) {
  TMemoryStream stream;
  const bool faithful = SaveToStream(&stream);
  // The complaint text from SaveToStream is put aside. A failed write replaces it, and a
  // successful one leaves it as the result.
  const std::string notFaithful = FErrorText;
  const auto& data = stream.Data();
  std::string error;
  if (!WriteFileAtomic(path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), &error)) {
    FErrorText = "cannot write " + path.string() + ": " + error;
    return false;
  }
  FErrorText = notFaithful;
  return faithful;
}

bool TFastStringList::SaveToJson(std::u16string_view space, std::u16string_view objectname, TJsonLines& lines,
                                 bool oneLine, bool emptySkip) const {
  if (FList.empty()) {
    // An empty list gives "{}", unless emptySkip is set, which writes nothing and returns false.
    if (emptySkip) return false;
    JsonAddRaw(lines, space, objectname, u"{}");
    return true;
  }
  JsonAddRaw(lines, space, objectname, u"{");
  std::u16string inner(space);
  inner += u"  ";
  std::u16string running;  // the members when they go on one line
  constexpr std::u16string_view kNested = u"{tbl}";
  for (size_t i = 0; i < FList.size(); ++i) {
    const TTFastStringItem& item = FList[i];
    const bool last = i + 1 == FList.size();
    const std::u16string key = JsonQuote(item.Name, true);
    const std::u16string_view value = item.Value;
    // Nested JSON goes in as it is only when it is sound (and whole, however
    // long); anything else is kept as an ordinary string, so the document
    // stays valid.
    const bool hasNested = value.substr(0, kNested.size()) == kNested;
    const std::u16string_view nested = hasNested ? value.substr(kNested.size()) : std::u16string_view();
    if (hasNested && IsJsonText(nested)) {
      const std::vector<std::u16string> nestedLines = SplitLines(nested);
      // On one line, the nested text's lines are joined with no separator. Otherwise each goes on
      // its own indented line, and only the first carries the key.
      if (oneLine) {
        running += key;
        running += u':';
        for (const auto& l : nestedLines) running += l;
        if (!last) running += u',';
      } else {
        for (size_t k = 0; k < nestedLines.size(); ++k)
          lines.push_back(k == 0 ? inner + key + u":" + nestedLines[k] : inner + nestedLines[k]);
        if (!last) JsonAddComma(lines);
      }
      continue;
    }
    std::u16string pair = key;
    pair += u':';
    pair += JsonQuote(value, true);
    if (!last) pair += u',';
    if (oneLine)
      running += pair;
    else
      lines.push_back(inner + pair);
  }
  // In one-line mode every member was gathered in running and goes out as a single indented line.
  if (oneLine) lines.push_back(inner + running);
  JsonClose(lines, space, u"}");
  return true;
}

std::u16string TFastStringList::Text() const {
  std::u16string text;
  // Entries with empty values are left out, whereas SaveToStringList may write them as NoneWord.
  for (const auto& item : FList) {
    if (item.Value.empty()) continue;
    text += item.Name;
    text += u'=';
    text += item.Value;
    text += u"\r\n";
  }
  return text;
}

// Replaces the whole list with the lines of text, through the same rules as loading a file.
void TFastStringList::SetText(std::u16string_view text) { LoadFromStringList(SplitLines(text), NoneWord); }

int32_t TFastStringList::ExistsCount() const {
  // Counts only entries whose value is non-empty.
  return int32_t(std::count_if(FList.begin(), FList.end(), [](const TTFastStringItem& item) { return !item.Value.empty(); }));
}

}  // namespace kel
