// A throw-away game folder for tests.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "archive/FilePack.h"
#include "platform/XdgDirs.h"

namespace kel::test {

// Each instance owns one fresh directory under /tmp and deletes it, with everything inside, when
// destroyed. Copying is deleted so that two objects never remove the same folder.
class TempGame {
 public:
  TempGame() {
    // mkdtemp replaces the X's in place, so the template must be a writable array.
    char tmpl[] = "/tmp/kelgame-XXXXXX";
    Root = mkdtemp(tmpl);
  }
  ~TempGame() {
    std::error_code ec;
    // Owner permissions are added back first so that a folder a test made read-only does not block
    // remove_all. The error_code overloads keep the destructor from throwing.
    std::filesystem::permissions(Root, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(Root, ec);
  }
  TempGame(const TempGame&) = delete;
  TempGame& operator=(const TempGame&) = delete;

  // Writes a file (relative path with '/') and its folders.
  void Write(const std::string& rel, const std::string& bytes) const {
    const std::filesystem::path p = Root / rel;
    std::filesystem::create_directories(p.parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete when Write
    // returns.
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // Writes a valid pack holding files (game names and contents).
  void WritePack(const std::string& rel,
                 const std::vector<std::pair<std::u16string, std::string>>& files = {{u"readme.txt", "packed"}}) const {
    const std::filesystem::path p = Root / rel;
    std::filesystem::create_directories(p.parent_path());
    TFilePack pack({}, p, true, true, 0, 0, false, false);
    // reinterpret_cast views the string's bytes as the uint8_t span that Add takes.
    for (const auto& [id, content] : files)
      pack.Add(id, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(content.data()), content.size()), 1, 0);
    pack.Save();
  }
  std::string Read(const std::string& rel) const {
    std::ifstream in(Root / rel, std::ios::binary);
    // A missing file leaves the stream failed, so Read returns an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& rel) const { return std::filesystem::exists(Root / rel); }
  // A player's folders, all under Root/home.
  TXdgDirs UserDirs() const {
    // Every folder lies under Root/home, so the destructor removes them too; nothing is created
    // here.
    TXdgDirs x;
    x.Home = Root / "home";
    x.DataHome = Root / "home/data";
    x.ConfigHome = Root / "home/config";
    x.RuntimeDir = Root / "home/run";
    x.Documents = Root / "home/Documents";
    x.Desktop = Root / "home/Desktop";
    return x;
  }

  std::filesystem::path Root;
};

}  // namespace kel::test
