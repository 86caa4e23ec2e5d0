/*
 * Builds error and warning lines, keeps errors in memory with their flags, and appends every line
 * to stderr when echoing and to the log file when one is set, each ending in CRLF.
 */
#include "shell/ErrorLog.h"

#include <cstdio>

#include "archive/TextUtil.h"
#include "platform/FileIO.h"

namespace kel {

std::u16string ErrorLine(const std::u16string& message) {
  // Built from "[ERROR]%s:%s" with an empty first field.
  return u"[ERROR]:" + message;
}

void TErrorLog::Write(const std::u16string& message) {
  const std::u16string line = ErrorLine(message);
  FLines.push_back(line);
  FErrorFlag = true;
  FAnyError = true;
  Append(Utf16ToUtf8(line));
}

void TErrorLog::Warn(const std::u16string& message) { Append(Utf16ToUtf8(u"[WARNING]:" + message)); }

void TErrorLog::Append(const std::string& utf8) {
  if (FEcho) std::fprintf(stderr, "%s\n", utf8.c_str());
  if (FFile.empty()) return;
  std::string error;
  // Only the first failed append is reported; later failures stay silent.
  if (!AppendToFile(FFile, utf8 + "\r\n", &error) && !FWriteFailed) {
    FWriteFailed = true;
    std::fprintf(stderr, "cannot write the error log %s: %s\n", FFile.string().c_str(), error.c_str());
  }
}

void TErrorLog::Clear() {
  FLines.clear();
  FErrorFlag = false;
}

}  // namespace kel
