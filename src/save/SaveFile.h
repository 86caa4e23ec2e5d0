// Writing a save file: the bytes replace the file through WriteFileAtomic
// (temporary file, flush, rename), so a crash or a full disk leaves either
// the previous file or the new one, never a mixture.  The file being
// replaced is kept as the one backup, name + ".bak" (an earlier backup is
// replaced); the backup is made by a hard link where the file system allows
// it, else by an atomic copy.  A failure to keep the backup does not stop
// the save.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace kel {

std::filesystem::path SaveBackupPath(const std::filesystem::path& path);

// False, with a reason in error (when given), when the new file could not
// be written; the previous file is then untouched.
bool WriteSaveFile(const std::filesystem::path& path, std::span<const uint8_t> bytes, std::string* error = nullptr);

}  // namespace kel
