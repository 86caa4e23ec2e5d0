// A clipboard that is not there (headless runs): nothing is set, nothing read.
#pragma once

#include "platform/Dialogs.h"

namespace kel {

class NullClipboard final : public IClipboard {
 public:
  bool SetText(const std::u16string&) override { return false; }
  std::u16string GetText() override { return {}; }
};

}  // namespace kel
