// Message boxes of headless runs: never shown, never blocking.
//
// Each box is written to stderr as "title: text" and answered at once with
// the run's answer (--answer): yes picks Yes / the first button; no and
// cancel pick No / the cancel button.  Every box is recorded in Shown.
#pragma once

#include "platform/Dialogs.h"

namespace kel {

class HeadlessMessageBox final : public IMessageBox {
 public:
  enum class TKind { mkError, mkInfo, mkConfirm, mkChoose };
  struct TShownBox {
    TKind Kind;
    std::u16string Title, Text;
    std::vector<std::u16string> Buttons;  // mkChoose only
    int Answer;                           // what the box returned (0 for error and info)
  };

  explicit HeadlessMessageBox(THeadlessAnswer answer = THeadlessAnswer::haCancel) : FAnswer(answer) {}

  void ShowError(const std::u16string& title, const std::u16string& text) override;
  void ShowInfo(const std::u16string& title, const std::u16string& text) override;
  int Confirm(const std::u16string& title, const std::u16string& text) override;
  int Choose(const std::u16string& title, const std::u16string& text,
             const std::vector<std::u16string>& buttons, int cancelIndex) override;

  // Every box shown so far, oldest first.
  std::vector<TShownBox> Shown;

 private:
  void Record(TKind kind, const std::u16string& title, const std::u16string& text,
              std::vector<std::u16string> buttons, int answer);
  THeadlessAnswer FAnswer;
};

}  // namespace kel
