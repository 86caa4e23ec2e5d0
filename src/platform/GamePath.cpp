/*
 * Maps game-style relative names to real paths under the root by splitting them into elements and
 * resolving each against a cached, case-folded listing of its folder. Split rejects names that
 * could leave the root, IndexOf lists a folder once and keeps it in FIndexes until Invalidate, and
 * Lookup picks the entry for one element. Find and Target walk the elements from the root, each
 * step searching the folder built so far.
 */
#include "platform/GamePath.h"

#include <algorithm>
#include <system_error>

#include "archive/TextUtil.h"

namespace kel {

TGamePath::TGamePath(std::filesystem::path root) : FRoot(std::move(root)) {}

// Example: "a\.\b/../c" gives {a, c}; "..\x" gives nullopt; "a//b" gives {a, b}.
std::optional<std::vector<std::string>> TGamePath::Split(std::u16string_view name) {
  if (name.find(u'\0') != std::u16string_view::npos) return std::nullopt;
  if (!name.empty() && (name[0] == u'\\' || name[0] == u'/')) return std::nullopt;
  if (name.size() >= 2 && name[1] == u':' &&
      ((name[0] >= u'A' && name[0] <= u'Z') || (name[0] >= u'a' && name[0] <= u'z')))
    return std::nullopt;
  std::vector<std::string> elements;
  size_t start = 0;
  // Running while start <= size handles the element after the last separator; a trailing separator
  // yields an empty element, which is skipped.
  while (start <= name.size()) {
    size_t end = name.find_first_of(u"\\/", start);
    if (end == std::u16string_view::npos) end = name.size();
    const std::u16string_view element = name.substr(start, end - start);
    if (element == u"..") {
      if (elements.empty()) return std::nullopt;
      elements.pop_back();
    } else if (!element.empty() && element != u".") {
      elements.push_back(Utf16ToUtf8(element));
    }
    start = end + 1;
  }
  return elements;
}

const TGamePath::TIndex& TGamePath::IndexOf(const std::filesystem::path& folder) const {
  auto it = FIndexes.find(folder);
  if (it != FIndexes.end()) return it->second;
  TIndex index;
  std::error_code ec;
  // A folder that cannot be listed stops the loop and caches an empty index, which then stays
  // empty until Invalidate.
  for (std::filesystem::directory_iterator entries(folder, ec), end; !ec && entries != end; entries.increment(ec)) {
    std::error_code typeEc;
    // An error while checking the entry type counts as not a folder.
    TEntry entry{entries->path().filename().string(), entries->is_directory(typeEc)};
    index[LowerAscii(entry.Name)].push_back(std::move(entry));
  }
  // Sorting by raw bytes fixes the order Lookup falls back on when no entry is spelled exactly as
  // asked.
  for (auto& [key, list] : index)
    std::sort(list.begin(), list.end(), [](const TEntry& a, const TEntry& b) { return a.Name < b.Name; });
  // The reference stays valid until Invalidate, since std::map never moves its stored values.
  return FIndexes.emplace(folder, std::move(index)).first->second;
}

const TGamePath::TEntry* TGamePath::Lookup(const std::filesystem::path& folder, const std::string& element,
                                           bool needFolder) const {
  const TIndex& index = IndexOf(folder);
  const auto it = index.find(LowerAscii(element));
  if (it == index.end()) return nullptr;
  // Exact spelling is tried first; the second loop then takes the first entry of the right kind.
  for (const TEntry& e : it->second)
    if (e.Name == element && (!needFolder || e.IsFolder)) return &e;
  for (const TEntry& e : it->second)
    if (!needFolder || e.IsFolder) return &e;
  return nullptr;
}

std::optional<TGamePath::TMatch> TGamePath::Find(std::u16string_view name) const {
  // A default-constructed TGamePath has no root and finds nothing.
  if (FRoot.empty()) return std::nullopt;
  const auto elements = Split(name);
  if (!elements) return std::nullopt;
  // A name with no elements, such as "" or ".", yields the root itself.
  TMatch match{FRoot, true};
  for (size_t i = 0; i < elements->size(); ++i) {
    const std::string& element = (*elements)[i];
    const bool last = i + 1 == elements->size();
    // Every element but the last must be a folder; the last may be a file or a folder.
    const TEntry* entry = Lookup(match.Path, element, !last);
    if (!entry) return std::nullopt;
    if (entry->Name != element) match.ExactCase = false;
    match.Path /= entry->Name;
  }
  return match;
}

std::optional<std::filesystem::path> TGamePath::Target(std::u16string_view name) const {
  if (FRoot.empty()) return std::nullopt;
  const auto elements = Split(name);
  // An empty name would denote the root folder, which cannot be written as a file.
  if (!elements || elements->empty()) return std::nullopt;
  std::filesystem::path path = FRoot;
  bool existing = true;  // path is an existing folder so far
  for (size_t i = 0; i < elements->size(); ++i) {
    const std::string& element = (*elements)[i];
    const bool last = i + 1 == elements->size();
    // Once an element is missing nothing below it exists, so later elements skip the lookup and
    // keep their spelling: with a folder Save, "save\new\f.txt" gives root/Save/new/f.txt.
    const TEntry* entry = existing ? Lookup(path, element, !last) : nullptr;
    if (entry) {
      path /= entry->Name;
    } else {
      path /= element;
      existing = false;
    }
  }
  return path;
}

void TGamePath::Invalidate() const { FIndexes.clear(); }

}  // namespace kel
