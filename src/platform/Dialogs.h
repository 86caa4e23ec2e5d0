// Message boxes and the clipboard, as portable code sees them.
//
// Headless runs never block: every box answers at once with the answer given
// on the command line (--answer), by default the safe one (No / Cancel), and
// prints its text to stderr so that a run's log shows what was asked.
#pragma once

#include <string>
#include <vector>

namespace kel {

// Results of a confirmation box, with the Windows numbering games rely on.
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// The answer that headless runs give to every question.
enum class THeadlessAnswer { haYes, haNo, haCancel };

class IMessageBox {
 public:
  virtual ~IMessageBox() = default;
  virtual void ShowError(const std::u16string& title, const std::u16string& text) = 0;
  virtual void ShowInfo(const std::u16string& title, const std::u16string& text) = 0;
  // Yes/No question: kIdYes or kIdNo.
  virtual int Confirm(const std::u16string& title, const std::u16string& text) = 0;
  // A question with its own buttons; returns the index of the button
  // pressed, or cancelIndex when the box was dismissed.  Headless: "yes"
  // picks button 0, "no" and "cancel" pick cancelIndex.
  virtual int Choose(const std::u16string& title, const std::u16string& text,
                     const std::vector<std::u16string>& buttons, int cancelIndex) = 0;
};

class IClipboard {
 public:
  virtual ~IClipboard() = default;
  // False when there is no clipboard (headless) or the text could not be set.
  virtual bool SetText(const std::u16string& text) = 0;
  virtual std::u16string GetText() = 0;
};

}  // namespace kel
