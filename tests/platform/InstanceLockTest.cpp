#include "platform/InstanceLock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/TempFolder.h"

namespace kel {
namespace {

using R = TInstanceLock::TResult;

// Tries the lock from a child process; its result as the exit status.
R AcquireInChild(const std::string& name, const std::string& folder) {
  const pid_t child = fork();
  if (child == 0) {
    TInstanceLock lock;
    _exit(int(lock.Acquire(name, folder)));
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return R::irError;
  return R(WEXITSTATUS(status));
}

TEST(InstanceLockTest, SecondHolderIsRefusedUntilRelease) {
  test::TTempFolder f;
  const std::string folder = (f / "run" / "sub").string();  // created on demand
  TInstanceLock first, second;
  ASSERT_EQ(first.Acquire("application_kelbright", folder), R::irAcquired) << first.ErrorText();
  EXPECT_EQ(first.Path(), folder + "/application_kelbright.lock");
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Another open of the same file, in this process or another, must lose.
  EXPECT_EQ(second.Acquire("application_kelbright", folder), R::irAlreadyRunning);
  EXPECT_EQ(AcquireInChild("application_kelbright", folder), R::irAlreadyRunning);
  EXPECT_EQ(second.Acquire("application_other", folder), R::irAcquired);

  first.Release();
  EXPECT_EQ(AcquireInChild("application_kelbright", folder), R::irAcquired);
  EXPECT_EQ(second.Acquire("application_kelbright", folder), R::irAcquired);
  EXPECT_EQ(AcquireInChild("application_kelbright", folder), R::irAlreadyRunning);
}

TEST(InstanceLockTest, ErrorsAreReported) {
  test::TTempFolder f;
  f.Write("plain", "x");
  TInstanceLock lock;
  EXPECT_EQ(lock.Acquire("app", (f / "plain" / "sub").string()), R::irError);
  EXPECT_FALSE(lock.ErrorText().empty());
  // The name must stay inside the folder.
  EXPECT_EQ(lock.Acquire("../app", f.Path().string()), R::irError);
  EXPECT_EQ(lock.Acquire("", f.Path().string()), R::irError);
  // A link planted under the lock's name is not followed.
  std::filesystem::create_symlink(f / "plain", f / "linked.lock");
  EXPECT_EQ(lock.Acquire("linked", f.Path().string()), R::irError);
  EXPECT_EQ(test::ReadText(f / "plain"), "x");
}

}  // namespace
}  // namespace kel
