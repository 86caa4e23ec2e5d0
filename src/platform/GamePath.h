// Resolves the names games use ("System\etc\Game.txt", any letter case) to
// files under the game folder.
//
// Separators '\' and '/' are both accepted; each path element is matched
// ignoring ASCII case through a per-folder index built on first use; an
// absolute name, a drive letter or ".." that would climb out of the game
// folder resolves to nothing.  When entries differ only by case, the one
// spelled exactly as asked wins, else the first in name order.  Loose files
// are looked up here; packs are the archive layer's business.  The indexes
// are a cache without a lock: main thread only.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kel {

class TGamePath {
 public:
  struct TMatch {
    std::filesystem::path Path;  // the existing file or folder
    bool ExactCase = true;       // every element matched with the same case
  };

  TGamePath() = default;
  explicit TGamePath(std::filesystem::path root);

  const std::filesystem::path& Root() const { return FRoot; }

  // Splits a game name into clean elements: separators mapped, "." dropped,
  // ".." removing the previous element.  nullopt when the name is absolute,
  // carries a drive letter, contains a NUL, or climbs above the root.
  static std::optional<std::vector<std::string>> Split(std::u16string_view name);

  // The existing file or folder that name denotes, or nullopt.
  std::optional<TMatch> Find(std::u16string_view name) const;
  bool Exists(std::u16string_view name) const { return Find(name).has_value(); }

  // Where a file called name is to be written: existing folders and an
  // existing file are matched ignoring case (so that a rewrite replaces the
  // file rather than adding a twin that differs in case); missing elements
  // keep the name's spelling.  nullopt when the name is not allowed or
  // empty.  Creates nothing.
  std::optional<std::filesystem::path> Target(std::u16string_view name) const;

  // Forgets the folder indexes (call after files were created or removed).
  void Invalidate() const;

 private:
  // One entry of a folder as it is on disk.
  struct TEntry {
    std::string Name;
    bool IsFolder = false;
  };
  // Lower-cased entry name -> the entries of that name (more than one when
  // names differ only by case), one map per folder.
  using TIndex = std::unordered_map<std::string, std::vector<TEntry>>;
  const TIndex& IndexOf(const std::filesystem::path& folder) const;
  // The entry of folder matching element ignoring case: the exact spelling
  // when it exists, else the first in name order; with needFolder only
  // folders count.  nullptr when there is none.
  const TEntry* Lookup(const std::filesystem::path& folder, const std::string& element, bool needFolder) const;

  std::filesystem::path FRoot;
  mutable std::map<std::filesystem::path, TIndex> FIndexes;
};

}  // namespace kel
