// Where an interpreter reports its errors.  The runtime's error log
// implements it; a written error stops every statement loop until the log is
// cleared.
#pragma once

#include <string>

namespace kel {

class IScriptErrorLog {
 public:
  virtual ~IScriptErrorLog() = default;
  // Appends one error line and sets the error flag.
  virtual void Write(const std::u16string& message) = 0;
  // A fault the game survives (damaged text, an unknown inline code): it is
  // recorded where errors are, but the scripts go on.
  virtual void Warn(const std::u16string& message) {}
  virtual bool ErrorFlag() const = 0;
};

}  // namespace kel
