#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kel {

namespace {

std::string ErrnoText(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

// Creates folder and its missing parents; new folders are private (0700).
bool MakeFolders(const std::string& folder, std::string& error) {
  struct stat st {};
  if (stat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    error = ErrnoText("cannot use lock folder", folder, ENOTDIR);
    return false;
  }
  const size_t slash = folder.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (!MakeFolders(folder.substr(0, slash), error)) return false;
  }
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = ErrnoText("cannot create lock folder", folder, errno);
    return false;
  }
  return true;
}

}  // namespace

TInstanceLock::~TInstanceLock() { Release(); }

TInstanceLock::TResult TInstanceLock::Acquire(const std::string& name, const std::string& folder) {
  Release();
  FError.clear();
  // The name comes from the program's file name: it must stay one file
  // inside the lock folder.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    FError = "invalid lock name \"" + name + "\"";
    return TResult::irError;
  }
  std::string dir = folder;
  if (dir.empty()) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    dir = runtime && runtime[0] == '/' ? runtime : "/tmp";
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (!MakeFolders(dir, FError)) return TResult::irError;
  FPath = dir + "/" + name + ".lock";

  // O_NOFOLLOW: in a shared folder such as /tmp, a link planted under our
  // name must not make us open someone else's file.
  const int fd = open(FPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    FError = ErrnoText("cannot open lock file", FPath, errno);
    return TResult::irError;
  }
  int rc;
  do rc = flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int err = errno;
    close(fd);
    if (err == EWOULDBLOCK) return TResult::irAlreadyRunning;
    FError = ErrnoText("cannot lock", FPath, err);
    return TResult::irError;
  }
  FFd = fd;
  return TResult::irAcquired;
}

void TInstanceLock::Release() {
  // The file stays: removing it would let a third process lock a new file
  // of the same name while a second still holds the old one.
  if (FFd >= 0) close(FFd);
  FFd = -1;
}

}  // namespace kel
