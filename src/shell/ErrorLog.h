// The process-wide error log.
//
// Writing an error appends "[ERROR]:<message>" to the list, to ERRORLOG.txt
// and to stderr, and sets the error flag; while the flag is set the frame
// loop runs no script.  A log file that cannot be written is reported once on
// stderr and remembered (WriteFailed), never silently dropped.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "script/ScriptErrorLog.h"

namespace kel {

class TErrorLog final : public IScriptErrorLog {
 public:
  // file: ERRORLOG.txt's full path; empty keeps the log in memory only.
  void SetFile(std::filesystem::path file) { FFile = std::move(file); }
  const std::filesystem::path& File() const { return FFile; }

  // Appends one error line built from message and sets the error flag.
  void Write(const std::u16string& message) override;
  // Appends "[WARNING]:<message>" to ERRORLOG.txt and stderr (when echoing)
  // without touching the list or the flag.
  void Warn(const std::u16string& message) override;
  // Empties the list and resets the flag; the file keeps its lines.
  void Clear();

  bool ErrorFlag() const override { return FErrorFlag; }
  // True once any error was written since start-up (the exit status).
  bool AnyError() const { return FAnyError; }
  const std::vector<std::u16string>& Lines() const { return FLines; }
  bool WriteFailed() const { return FWriteFailed; }

  // Also echo each line to stderr (the runtime does; tests need not).
  void SetEchoToStderr(bool echo) { FEcho = echo; }

 private:
  void Append(const std::string& utf8);
  std::filesystem::path FFile;
  std::vector<std::u16string> FLines;
  bool FErrorFlag = false;
  bool FAnyError = false;
  bool FWriteFailed = false;
  bool FEcho = false;
};

// The text an error line carries for a message.
std::u16string ErrorLine(const std::u16string& message);

}  // namespace kel
