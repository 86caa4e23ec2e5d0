// Single-instance lock: an flock on a lock file in $XDG_RUNTIME_DIR (else
// /tmp), named after the running program.  Taking the lock is atomic, so two
// runtimes started at the same moment cannot both win; the lock is released
// by the kernel when the process ends, even on a crash.
#pragma once

#include <string>

namespace kel {

class TInstanceLock {
 public:
  enum class TResult { irAcquired, irAlreadyRunning, irError };

  TInstanceLock() = default;
  ~TInstanceLock();
  TInstanceLock(const TInstanceLock&) = delete;
  TInstanceLock& operator=(const TInstanceLock&) = delete;

  // name: the lock's name, e.g. "application_kelbright"; it becomes
  // <folder>/<name>.lock.  folder empty: $XDG_RUNTIME_DIR, else /tmp.
  TResult Acquire(const std::string& name, const std::string& folder = {});
  void Release();
  const std::string& Path() const { return FPath; }
  // Text of the last failure (irError).
  const std::string& ErrorText() const { return FError; }

 private:
  int FFd = -1;
  std::string FPath;
  std::string FError;
};

}  // namespace kel
