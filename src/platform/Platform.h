// The platform services handed to portable code: one bundle, borrowed.
#pragma once

#include "platform/AudioOutput.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Window.h"

namespace kel {

struct TPlatform {
  IClock* Clock = nullptr;
  IWindow* Window = nullptr;
  IMessageBox* MessageBox = nullptr;
  IClipboard* Clipboard = nullptr;
  // The sound device; null: none (headless runs mix by hand).
  IAudioOutput* Audio = nullptr;
};

}  // namespace kel
