/*
 * Implements whole-file reads and temp-file-plus-rename writes over POSIX descriptors.
 * WriteFileAtomic creates a uniquely named temporary beside the target with mkostemp, fills it
 * through WriteAll, and hands the descriptor to CommitTemporaryFile, which sets permissions,
 * flushes, closes, renames over the target and then flushes the folder. Each failure path after
 * the temporary exists closes the descriptor and removes the temporary before reporting through
 * SetError. ReadWholeFile and AppendToFile open their own descriptors and close them on every
 * path.
 */
#include "platform/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kel {

namespace {

// Builds "what path: reason" from the errno value err; a null error pointer makes the call do
// nothing, so callers can report without checking.
void SetError(std::string* error, const std::string& what, const std::filesystem::path& path, int err) {
  if (error) *error = what + " " + path.string() + ": " + std::strerror(err);
}

// Writes all of data; false with errno set on failure.
bool WriteAll(int fd, std::string_view data) {
  // write may accept fewer bytes than asked, so the loop drops what was written and retries until
  // nothing remains, retrying EINTR as well.
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A zero-byte write would make the loop spin forever, so it is reported as EIO instead.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    data.remove_prefix(size_t(n));
  }
  return true;
}

// The process's file-creation mask, read without changing it (umask()
// would, for a moment, for every thread).
mode_t CurrentUmask() {
  // Scans for the "Umask:" line, parsed as octal; a missing file or line falls back to 022.
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 022;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(f);
    if (found) return mode_t(mask & 0777);
  }
  return 022;
}

}  // namespace

std::optional<TBytes> ReadWholeFile(const std::filesystem::path& path, uint64_t maxBytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // fstat on the open descriptor checks the very file that will be read; directories, devices,
  // pipes and files over maxBytes are refused before any read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > maxBytes) {
    close(fd);
    return std::nullopt;
  }
  TBytes data;
  // The stat size only sizes the reservation; the loop below reads until end of file, whatever the
  // size turns out to be.
  data.reserve(size_t(st.st_size));
  uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    // The file may grow while it is read.
    if (data.size() + size_t(n) > maxBytes) {
      close(fd);
      return std::nullopt;
    }
    data.insert(data.end(), buffer, buffer + n);
  }
  close(fd);
  return data;
}

bool WriteFileAtomic(const std::filesystem::path& path, std::string_view data, std::string* error) {
  // An empty path, or one ending in a separator such as "saves/", has no file name to build a
  // temporary from, so it fails with EINVAL.
  if (path.empty() || !path.has_filename()) {
    SetError(error, "cannot write", path, EINVAL);
    return false;
  }
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  // mkostemp replaces the six X's in place, so for save.dat the temporary is save.dat.tmp- plus
  // six characters, in the same folder so the rename stays on one filesystem.
  std::string tempName = (folder / (path.filename().string() + ".tmp-XXXXXX")).string();
  const int fd = mkostemp(tempName.data(), O_CLOEXEC);
  if (fd < 0) {
    SetError(error, "cannot create a temporary file in", folder, errno);
    return false;
  }
  // errno is saved first because close and unlink may overwrite it.
  if (!WriteAll(fd, data)) {
    const int err = errno;
    close(fd);
    unlink(tempName.c_str());
    SetError(error, "cannot write", tempName, err);
    return false;
  }
  // From here CommitTemporaryFile owns fd and closes it on every path.
  return CommitTemporaryFile(fd, tempName, path, error);
}

bool CommitTemporaryFile(int fd, const std::filesystem::path& temp, const std::filesystem::path& path,
                         std::string* error) {
  // The replacement keeps the permissions of the file it replaces; a new
  // file gets those of an ordinary creation (0666 less the umask).
  struct stat st {};
  // A regular target keeps all its mode bits (07777); otherwise, with umask 022, 0666 & ~022 gives
  // 0644.
  const mode_t mode = stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? (st.st_mode & 07777)
                                                                          : (0666 & ~CurrentUmask());
  auto fail = [&](const char* what, const std::filesystem::path& where, int err) {
    close(fd);
    unlink(temp.c_str());
    SetError(error, what, where, err);
    return false;
  };
  // mkostemp creates the file readable and writable by its owner only, so the mode must be set
  // explicitly.
  if (fchmod(fd, mode) != 0) return fail("cannot set permissions of", temp, errno);
  // The data is flushed before the rename so the target name never points at contents not yet on
  // disk.
  if (fsync(fd) != 0) return fail("cannot flush", temp, errno);
  // close can report a deferred write error; the fail lambda is not used here because it would
  // close fd a second time.
  if (close(fd) != 0) {
    const int err = errno;
    unlink(temp.c_str());
    SetError(error, "cannot close", temp, err);
    return false;
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    unlink(temp.c_str());
    SetError(error, "cannot replace", path, err);
    return false;
  }
  // Make the rename itself durable.  The new file is in place whatever
  // happens here, so a folder that cannot be flushed is not a failure.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return true;
}

bool AppendToFile(const std::filesystem::path& path, std::string_view data, std::string* error) {
  // O_APPEND places each write at the current end even when others append too; the 0666 is reduced
  // by the umask on creation.
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    SetError(error, "cannot open", path, errno);
    return false;
  }
  if (!WriteAll(fd, data)) {
    const int err = errno;
    close(fd);
    SetError(error, "cannot append to", path, err);
    return false;
  }
  if (close(fd) != 0) {
    SetError(error, "cannot close", path, errno);
    return false;
  }
  return true;
}

// Creating an entry needs search (X_OK) as well as write permission on the folder; access checks
// with the real user and group IDs.
bool IsFolderWritable(const std::filesystem::path& folder) {
  struct stat st {};
  if (folder.empty() || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace kel
