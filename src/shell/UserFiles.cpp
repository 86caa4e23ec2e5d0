/*
 * Maps game names to real paths for writing. The constructor checks once whether the game folder
 * is writable and names the fallback folder. SetGameTitle renames that folder from the title, or
 * from the game folder's own name when the title is empty. PathOf sends "SaveData\" names to the
 * save folder when one is set, and all other names to the game folder or the per-title data
 * folder.
 */
#include "shell/UserFiles.h"

#include "archive/TextUtil.h"
#include "platform/FileIO.h"

namespace kel {

TUserFiles::TUserFiles(const TGamePath& game, const TXdgDirs& xdg) : FGame(game), FXdg(xdg) {
  FGameWritable = IsFolderWritable(game.Root());
  // Until SetGameTitle runs, the fallback folder is "game", since an empty title becomes that.
  FTitleFolder = SafeFolderName(u"");
}

void TUserFiles::SetGameTitle(const std::u16string& title) {
  FTitleFolder = SafeFolderName(title.empty() ? Utf8ToUtf16(FGame.Root().filename().string()) : title);
}

std::string TUserFiles::SafeFolderName(const std::u16string& title) {
  std::string name = Utf16ToUtf8(title);
  for (char& c : name)
    if (c == '/' || c == '\\' || c == '\0' || (unsigned char)c < 0x20) c = '_';
  if (name.empty() || name == "." || name == "..") name = "game";
  return name;
}

std::filesystem::path TUserFiles::Root() const {
  if (FGameWritable) return FGame.Root();
  return FXdg.DataHome / "kelbright" / FTitleFolder;
}

std::optional<std::filesystem::path> TUserFiles::PathOf(std::u16string_view name) const {
  static constexpr std::u16string_view kSaveData = u"SaveData\\";
  // The name must be longer than the prefix, so "SaveData\" on its own is treated as an ordinary
  // name.
  if (!FSaveFolder.empty() && name.size() > kSaveData.size() &&
      SameText(name.substr(0, kSaveData.size()), kSaveData)) {
    auto parts = TGamePath::Split(name.substr(kSaveData.size()));
    if (!parts) return std::nullopt;
    std::filesystem::path p = FSaveFolder;
    for (const auto& e : *parts) p /= e;
    return p;
  }
  if (FGameWritable) return FGame.Target(name);
  auto parts = TGamePath::Split(name);
  // Unlike the save-folder branch, an empty name gives nullopt here instead of the root itself.
  if (!parts || parts->empty()) return std::nullopt;
  std::filesystem::path p = Root();
  for (const auto& e : *parts) p /= e;
  return p;
}

}  // namespace kel
