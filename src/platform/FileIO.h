// Whole-file reads and safe writes.
//
// Every file the runtime writes goes through WriteFileAtomic: the bytes go to
// a temporary file beside the target, are flushed to disk, and the temporary
// then replaces the target by rename, so a crash or a full disk never leaves
// a half-written save or configuration behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kel {

using TBytes = std::vector<uint8_t>;

// Reads a whole regular file; nullopt when it is missing, unreadable or
// larger than maxBytes.
std::optional<TBytes> ReadWholeFile(const std::filesystem::path& path, uint64_t maxBytes = 1ull << 31);

// Writes data to path through a temporary file and rename.  On failure the
// target is untouched, error (when given) says why, and false is returned.
bool WriteFileAtomic(const std::filesystem::path& path, std::string_view data, std::string* error = nullptr);

// Finishes a file written through fd to temp, a temporary beside path: it
// takes path's permissions (a new file's when path does not exist), is
// flushed, closed and renamed over path.  fd is closed in every case; on
// failure temp is removed, path is untouched and error says why.  For files
// too large to build in memory first.
bool CommitTemporaryFile(int fd, const std::filesystem::path& temp, const std::filesystem::path& path,
                         std::string* error = nullptr);

// Appends data to path (created when missing) in one write.  Used for logs,
// whose earlier lines must survive whatever happens to this one.
bool AppendToFile(const std::filesystem::path& path, std::string_view data, std::string* error = nullptr);

// True when new files can be created in folder.
bool IsFolderWritable(const std::filesystem::path& folder);

}  // namespace kel
