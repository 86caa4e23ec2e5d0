// The user's folders, found the XDG way ($XDG_*_HOME, then user-dirs.dirs,
// then the usual defaults under $HOME).
#pragma once

#include <filesystem>

namespace kel {

struct TXdgDirs {
  std::filesystem::path Home;        // $HOME
  std::filesystem::path DataHome;    // $XDG_DATA_HOME or ~/.local/share
  std::filesystem::path ConfigHome;  // $XDG_CONFIG_HOME or ~/.config
  std::filesystem::path RuntimeDir;  // $XDG_RUNTIME_DIR or /tmp
  std::filesystem::path Documents;   // XDG_DOCUMENTS_DIR or ~/Documents
  std::filesystem::path Desktop;     // XDG_DESKTOP_DIR or ~/Desktop

  // Reads the environment and ~/.config/user-dirs.dirs.
  static TXdgDirs FromEnvironment();
};

}  // namespace kel
