// A throw-away game folder for tests.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace kel::test {

class TempGame {
 public:
  TempGame() {
    char tmpl[] = "/tmp/kelgame-XXXXXX";
    Root = mkdtemp(tmpl);
  }
  ~TempGame() {
    std::error_code ec;
    std::filesystem::permissions(Root, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(Root, ec);
  }
  TempGame(const TempGame&) = delete;
  TempGame& operator=(const TempGame&) = delete;

  // Writes a file (relative path with '/') and its folders.
  void Write(const std::string& rel, const std::string& bytes) const {
    const std::filesystem::path p = Root / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& rel) const {
    std::ifstream in(Root / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& rel) const { return std::filesystem::exists(Root / rel); }

  std::filesystem::path Root;
};

}  // namespace kel::test
