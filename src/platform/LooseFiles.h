// Game files read straight from the game folder ("loose" files), by game
// name through a TGamePath.  The settings loaders read through this until
// packs are mounted; loose files also win over packs later on.
#pragma once

#include <optional>
#include <string_view>

#include "platform/FileIO.h"
#include "platform/GamePath.h"

namespace kel {

class TLooseFiles {
 public:
  // paths is borrowed and must outlive this object.
  explicit TLooseFiles(const TGamePath& paths) : FPaths(paths) {}

  // The whole file named name; nullopt when it is missing, not allowed,
  // a folder or unreadable.
  std::optional<TBytes> LoadFile(std::u16string_view name) const;
  // True when name denotes a regular file.
  bool FileExists(std::u16string_view name) const;

 private:
  const TGamePath& FPaths;
};

}  // namespace kel
