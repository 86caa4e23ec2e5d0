#include "save/SaveFile.h"

#include <unistd.h>

#include <cstdio>
#include <string_view>
#include <system_error>

#include "platform/FileIO.h"
#include "save/SaveConstants.h"

namespace kel {

std::filesystem::path SaveBackupPath(const std::filesystem::path& path) {
  std::filesystem::path p = path;
  p += std::string(SaveBackupSuffix);
  return p;
}

namespace {

// Keeps the current file as the backup.  A link under a temporary name
// renamed over the backup keeps the old backup whole until the new one is
// in place.
void KeepBackup(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return;
  const std::filesystem::path backup = SaveBackupPath(path);
  std::filesystem::path linkName = backup;
  linkName += ".tmp-" + std::to_string(getpid());
  std::filesystem::remove(linkName, ec);
  if (link(path.c_str(), linkName.c_str()) == 0) {
    if (std::rename(linkName.c_str(), backup.c_str()) != 0) std::filesystem::remove(linkName, ec);
    return;
  }
  if (auto bytes = ReadWholeFile(path)) {
    WriteFileAtomic(backup, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  }
}

}  // namespace

bool WriteSaveFile(const std::filesystem::path& path, std::span<const uint8_t> bytes, std::string* error) {
  KeepBackup(path);
  return WriteFileAtomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
}

}  // namespace kel
