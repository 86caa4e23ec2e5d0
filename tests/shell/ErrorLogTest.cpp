/*
 * Checks TErrorLog. Written lines are kept in memory and appended to the set file with a
 * "[ERROR]:" or "[WARNING]:" prefix and CRLF endings. Clear resets the visible flag and lines,
 * while AnyError keeps the exit-status memory. A file that cannot be written is flagged without
 * losing the line.
 */
#include "shell/ErrorLog.h"

#include <gtest/gtest.h>

#include "TempGame.h"

namespace kel {
namespace {

TEST(ErrorLogTest, LinesFlagAndFile) {
  test::TempGame dir;
  TErrorLog log;
  log.SetFile(dir.Root / "ERRORLOG.txt");
  log.Write(u"script_jmperror:@@x");
  // The file holds non-ASCII text as UTF-8.
  log.Write(u"日本語");
  EXPECT_TRUE(log.ErrorFlag());
  EXPECT_EQ(log.Lines().at(0), u"[ERROR]:script_jmperror:@@x");
  EXPECT_EQ(dir.Read("ERRORLOG.txt"), "[ERROR]:script_jmperror:@@x\r\n[ERROR]:日本語\r\n");
  log.Clear();
  EXPECT_FALSE(log.ErrorFlag());
  EXPECT_TRUE(log.Lines().empty());
  // Only the in-memory state is reset; AnyError stays true.
  EXPECT_TRUE(log.AnyError()) << "the exit status remembers";
  EXPECT_FALSE(dir.Read("ERRORLOG.txt").empty()) << "clearing never touches the file";
}

// A warning goes to the file only: the scripts keep running.
TEST(ErrorLogTest, WarningsDoNotStopTheScripts) {
  test::TempGame dir;
  TErrorLog log;
  log.SetFile(dir.Root / "ERRORLOG.txt");
  log.Warn(u"unknown code:[zz]");
  EXPECT_FALSE(log.ErrorFlag());
  EXPECT_FALSE(log.AnyError());
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(dir.Read("ERRORLOG.txt"), "[WARNING]:unknown code:[zz]\r\n");
}

TEST(ErrorLogTest, UnwritableFileIsNoticed) {
  test::TempGame dir;
  dir.Write("blocker", "x");
  TErrorLog log;
  // A regular file stands where a folder is needed, so the log file cannot be created.
  log.SetFile(dir.Root / "blocker" / "ERRORLOG.txt");
  log.Write(u"a");
  EXPECT_TRUE(log.WriteFailed());
  EXPECT_EQ(log.Lines().size(), 1u) << "the line is still kept";
}

}  // namespace
}  // namespace kel
