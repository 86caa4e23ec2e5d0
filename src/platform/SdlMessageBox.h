// Modal message boxes through SDL (SDL_ShowMessageBox).
//
// When SDL cannot show a box (no display, no message-box backend) the text
// goes to stderr as "title: text" and questions take the safe answer (No,
// or the cancel button), so that a run without a desktop never hangs.
#pragma once

#include "platform/Dialogs.h"

namespace kel {

class SdlWindow;

class SdlMessageBox final : public IMessageBox {
 public:
  // parent (borrowed, may be null): the window the boxes are modal to.
  explicit SdlMessageBox(const SdlWindow* parent = nullptr) : FParent(parent) {}
  void SetParent(const SdlWindow* parent) { FParent = parent; }

  void ShowError(const std::u16string& title, const std::u16string& text) override;
  void ShowInfo(const std::u16string& title, const std::u16string& text) override;
  int Confirm(const std::u16string& title, const std::u16string& text) override;
  int Choose(const std::u16string& title, const std::u16string& text,
             const std::vector<std::u16string>& buttons, int cancelIndex) override;

 private:
  const SdlWindow* FParent;
};

}  // namespace kel
