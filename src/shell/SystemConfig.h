// Loading and saving the settings record (TSystemData) from its files.
//
// Start-up order (the shell calls these):
//   1. LoadGameSettings   "System\etc\Game.dat", else "System\etc\Game.txt"
//   2. LoadConfig         "System\etc\Config.txt"           (the game's defaults)
//   3. LoadSavePath       "SaveData\SavePath.txt" on disk
//   4. LoadConfigFile     the user's "GameData\System\config.txt" on disk
//   5. LoadVoiceTable     "system\voice\voicedata.dat", else ".txt"
//      LoadFontTable      "system\font\fontdata.dat", else ".txt"
// and at exit WriteConfigFile to the user's config.txt.
//
// Every loader takes the file's bytes, or none when the file is missing, in
// which case it changes nothing and succeeds.  A loader only overrides what
// the file gives: a missing key, an empty or non-numeric number and a Boolean
// other than "true"/"false" leave the field as it was, which is the built-in
// default for the game file and whatever Config.txt said for the user's
// config.txt.  A loader fails (false, error text set, record untouched) only
// when the file cannot be decoded (code page 932 missing, see SettingsText.h)
// or, for the *File forms, cannot be read.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/FileIO.h"
#include "platform/XdgDirs.h"
#include "shell/SystemData.h"

namespace kel {

// The bytes of a settings stream for the duration of one call, or none when
// the file is missing.  Converts from whatever the caller holds.
class TSettingsBytes {
 public:
  TSettingsBytes(std::nullopt_t) {}
  TSettingsBytes(std::string_view bytes) : FPresent(true), FBytes(bytes) {}
  TSettingsBytes(const char* bytes) : TSettingsBytes(std::string_view(bytes)) {}
  TSettingsBytes(const std::string& bytes) : TSettingsBytes(std::string_view(bytes)) {}
  TSettingsBytes(const TBytes& bytes)
      : FPresent(true), FBytes(reinterpret_cast<const char*>(bytes.data()), bytes.size()) {}
  TSettingsBytes(const std::optional<TBytes>& bytes) {
    if (bytes) *this = TSettingsBytes(*bytes);
  }

  bool Present() const { return FPresent; }
  std::string_view Bytes() const { return FBytes; }

 private:
  bool FPresent = false;
  std::string_view FBytes;
};

// Files larger than this are refused by the *File loaders.
inline constexpr uint64_t kMaxSettingsFileBytes = 64ull << 20;

// Game keys from the game file.  Without a BOM the file is read as UTF-8
// when valid, else code page 932.  When the file gives CodeKey but no usable
// SystemCodeKey, SystemCodeKey takes the given CodeKey.
bool LoadGameSettings(TSystemData& data, TSettingsBytes bytes, std::string* error = nullptr);

// Configuration keys from Config.txt or the user's config.txt (without a BOM:
// code page 932).  Call for Config.txt first so the user's values win.
bool LoadConfig(TSystemData& data, TSettingsBytes bytes, std::string* error = nullptr);

// LoadConfig from a file on disk; a missing file changes nothing and succeeds.
bool LoadConfigFile(TSystemData& data, const std::filesystem::path& path, std::string* error = nullptr);

// The user's configuration file as written: a UTF-8 BOM, then one
// "Key=Value" line (CR LF) for every configuration key with its current
// value, in table order.  Line breaks inside string values are dropped so a
// value can never become a line of its own.
std::string ConfigFileBytes(const TSystemData& data);

// Writes ConfigFileBytes to path through a temporary file and rename,
// creating missing parent folders.  On failure nothing is left behind (the
// old file stays as it was, folders created here are removed) and error says
// why.
bool WriteConfigFile(const TSystemData& data, const std::filesystem::path& path, std::string* error = nullptr);

// The voice table: "act[i]" (i = 0..63) split at "," (blanks dropped, quotes
// and brackets respected, "//" ends the value) into ActorNames[i].  Empty
// names are dropped.  Actors without a key keep their list.
bool LoadVoiceTable(TSystemData& data, TSettingsBytes bytes, std::string* error = nullptr);

// The font table: "font[s].list[j]" (slot s = 0..15, entry j = 0..31).  Each
// slot's FontList becomes its non-empty entries in order of j, kept raw
// ("base", "system", "name.of", "face:charset" are the font code's business).
// FontType is not touched.
bool LoadFontTable(TSystemData& data, TSettingsBytes bytes, std::string* error = nullptr);

// Save-folder redirection.  The value of "SavePath" with these placeholders
// replaced, ignoring case:
//   <NONE>                                    nothing
//   <MYDOCUMENTS>, <COMMON_DOCUMENTS>         dirs.Documents
//   <APPDATA>, <COMMON_APPDATA>               dirs.DataHome
//   <DESKTOPDIRECTORY>, <COMMON_DESKTOPDIRECTORY>  dirs.Desktop
// (the all-users folders of other systems have no writable counterpart here,
// so they map to the user's own).  A folder is inserted in game-path form
// ('/' becomes '\') and is followed by a '\' when the text after it does not
// start with one, so "<MYDOCUMENTS>Game" is the documents folder's "Game".
// The result uses '\' throughout and ends in '\'; empty means the game folder.
std::u16string ResolveSavePath(std::u16string_view value, const TXdgDirs& dirs);

// Sets data.SavePath from SavePath.txt (read like the game file).  A missing
// file leaves SavePath as it is (empty after Init: the game folder).
bool LoadSavePath(TSystemData& data, TSettingsBytes bytes, const TXdgDirs& dirs, std::string* error = nullptr);
bool LoadSavePathFile(TSystemData& data, const std::filesystem::path& path, const TXdgDirs& dirs,
                      std::string* error = nullptr);

// The real folder a SavePath denotes: '\' becomes '/'; a path starting with
// '\' is absolute, anything else lies under gameFolder; empty is gameFolder.
std::filesystem::path SavePathToNative(std::u16string_view savePath, const std::filesystem::path& gameFolder);

}  // namespace kel
