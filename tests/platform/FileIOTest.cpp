/*
 * Tests the file helpers, each test in its own TTempFolder. WriteFileAtomic must create or replace
 * a file whole and keep the file's permission bits. On failure it must leave the old content in
 * place and no temporary file behind, which Listing checks. AppendToFile must add to the end of a
 * file. ReadWholeFile must read raw bytes within an inclusive size limit and refuse folders and
 * missing files. IsFolderWritable must accept only an existing folder.
 */
#include "platform/FileIO.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/TempFolder.h"

namespace kel {
namespace {

// The names in folder, to see that no temporary file was left behind.
std::vector<std::string> Listing(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // directory_iterator gives no fixed order; sorting lets the result be compared with a literal
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FileIOTest, WriteFileAtomicCreatesAndReplaces) {
  test::TTempFolder f;
  const auto target = f / "save.dat";
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(target, "first", &error)) << error;
  EXPECT_EQ(test::ReadText(target), "first");
  ASSERT_TRUE(WriteFileAtomic(target, std::string(200000, 'x'), &error)) << error;
  EXPECT_EQ(test::ReadText(target), std::string(200000, 'x'));
  // Writing empty content after 200000 bytes shows the file is replaced whole rather than
  // overwritten in place.
  ASSERT_TRUE(WriteFileAtomic(target, "", &error)) << error;
  EXPECT_EQ(test::ReadText(target), "");
  // Only the target remains, so none of the three writes left a temporary beside it.
  EXPECT_EQ(Listing(f.Path()), std::vector<std::string>{"save.dat"});
}

TEST(FileIOTest, WriteFileAtomicKeepsPermissions) {
  test::TTempFolder f;
  const auto target = f / "config.txt";
  // With umask 022 a plain creation yields 0644; the old umask is restored at once so the rest of
  // the process is unaffected.
  const mode_t old = umask(022);
  ASSERT_TRUE(WriteFileAtomic(target, "a"));
  umask(old);
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);  // like a plain creation, not mkstemp's 0600

  // Once the file exists, its own mode (0640 here) carries over to the replacement instead of the
  // umask default.
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  ASSERT_TRUE(WriteFileAtomic(target, "b"));
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(FileIOTest, WriteFileAtomicFailureLeavesTargetAlone) {
  test::TTempFolder f;
  f.Write("plain", "x");
  std::string error;
  // A folder that is a regular file: not even the temporary can be made.
  EXPECT_FALSE(WriteFileAtomic(f / "plain" / "save.dat", "data", &error));
  // The error text carries the system message for ENOTDIR.
  EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;

  // The target is a folder: the rename fails and the temporary goes away.
  std::filesystem::create_directory(f / "folder");
  error.clear();
  EXPECT_FALSE(WriteFileAtomic(f / "folder", "data", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Listing(f.Path()), (std::vector<std::string>{"folder", "plain"}));
}

TEST(FileIOTest, WriteFileAtomicFullDiskKeepsOldContent) {
  // A file-size limit makes the write fail half-way, as a full disk would.
  // Done in a child so that the limit stays there.
  test::TTempFolder f;
  f.Write("save.dat", "old save");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Without ignoring SIGXFSZ, passing the size limit would kill the child instead of making the
    // write fail with EFBIG.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string error;
    const bool ok = WriteFileAtomic(f / "save.dat", std::string(100000, 'n'), &error);
    // Exits with 0 only when the write reported failure with the file-too-large message; the
    // parent then checks that the old content and listing survived.
    _exit(!ok && error.find("File too large") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(test::ReadText(f / "save.dat"), "old save");
  EXPECT_EQ(Listing(f.Path()), std::vector<std::string>{"save.dat"});
}

TEST(FileIOTest, AppendToFileKeepsEarlierLines) {
  test::TTempFolder f;
  const auto log = f / "ERRORLOG.txt";
  ASSERT_TRUE(AppendToFile(log, "one\n"));
  ASSERT_TRUE(AppendToFile(log, "two\n"));
  EXPECT_EQ(test::ReadText(log), "one\ntwo\n");
  std::string error;
  EXPECT_FALSE(AppendToFile(f / "missing" / "log.txt", "x", &error));
  EXPECT_FALSE(error.empty());
}

TEST(FileIOTest, ReadWholeFileRefusesWhatIsNoFileOrTooBig) {
  test::TTempFolder f;
  f.Write("a.bin", std::string("\0\1\2\3", 4));
  const auto data = ReadWholeFile(f / "a.bin");
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(*data, (TBytes{0, 1, 2, 3}));
  EXPECT_TRUE(ReadWholeFile(f / "a.bin", 4).has_value());
  // The limit is inclusive: the 4-byte file passes a limit of 4 and is refused at 3.
  EXPECT_FALSE(ReadWholeFile(f / "a.bin", 3).has_value());
  // A folder is refused even though the path exists.
  EXPECT_FALSE(ReadWholeFile(f.Path()).has_value());
  EXPECT_FALSE(ReadWholeFile(f / "missing").has_value());
}

TEST(FileIOTest, IsFolderWritable) {
  test::TTempFolder f;
  f.Write("plain", "x");
  EXPECT_TRUE(IsFolderWritable(f.Path()));
  EXPECT_FALSE(IsFolderWritable(f / "plain"));
  EXPECT_FALSE(IsFolderWritable(f / "missing"));
}

}  // namespace
}  // namespace kel
