// The system clipboard through SDL (text only).  Needs SDL's video
// subsystem, which the SdlWindow initialises; without it SetText fails.
#pragma once

#include "platform/Dialogs.h"

namespace kel {

class SdlClipboard final : public IClipboard {
 public:
  bool SetText(const std::u16string& text) override;
  std::u16string GetText() override;
};

}  // namespace kel
