// Where the runtime writes: saves, the user's configuration, ERRORLOG.txt.
//
// Files go to the game folder when it is writable, else to
// $XDG_DATA_HOME/kelbright/<game title>/, laid out the same way.  Names are
// game names ("GameData\System\config.txt"); names under "SaveData\" follow
// the save folder redirection when the game sets one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/GamePath.h"
#include "platform/XdgDirs.h"

namespace kel {

class TUserFiles {
 public:
  TUserFiles(const TGamePath& game, const TXdgDirs& xdg);

  // The title names the fallback folder; call once the game settings are read.
  void SetGameTitle(const std::u16string& title);
  // The save folder that "SaveData\..." names go to; empty: Root()/SaveData.
  void SetSaveFolder(std::filesystem::path folder) { FSaveFolder = std::move(folder); }

  // The folder files are written to.
  std::filesystem::path Root() const;
  bool GameFolderWritable() const { return FGameWritable; }

  // The real path of game name under Root() (or under the save folder for
  // "SaveData\..." names); nullopt for names that would leave it.
  std::optional<std::filesystem::path> PathOf(std::u16string_view name) const;

  // A folder name made from a title: no separators, no "." or "..", never empty.
  static std::string SafeFolderName(const std::u16string& title);

 private:
  const TGamePath& FGame;
  TXdgDirs FXdg;
  bool FGameWritable = false;
  std::string FTitleFolder;
  std::filesystem::path FSaveFolder;
};

}  // namespace kel
