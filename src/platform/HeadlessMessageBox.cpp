/*
 * Answers every box at once from the answer chosen at construction, printing "title: text" to
 * stderr and appending a TShownBox to Shown through Record.
 */
#include "platform/HeadlessMessageBox.h"

#include <cstdio>
#include <string>

#include "archive/TextUtil.h"

namespace kel {

void HeadlessMessageBox::Record(TKind kind, const std::u16string& title, const std::u16string& text,
                                std::vector<std::u16string> buttons, int answer) {
  const std::string line = Utf16ToUtf8(title) + ": " + Utf16ToUtf8(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  // Flushed at once so the line appears in the log before the run continues.
  std::fflush(stderr);
  Shown.push_back(TShownBox{kind, title, text, std::move(buttons), answer});
}

void HeadlessMessageBox::ShowError(const std::u16string& title, const std::u16string& text) {
  Record(TKind::mkError, title, text, {}, 0);
}

void HeadlessMessageBox::ShowInfo(const std::u16string& title, const std::u16string& text) {
  Record(TKind::mkInfo, title, text, {}, 0);
}

int HeadlessMessageBox::Confirm(const std::u16string& title, const std::u16string& text) {
  // Only haYes gives kIdYes; haNo and haCancel both give kIdNo, as a Yes/No box has no cancel.
  const int answer = FAnswer == THeadlessAnswer::haYes ? kIdYes : kIdNo;
  Record(TKind::mkConfirm, title, text, {}, answer);
  return answer;
}

int HeadlessMessageBox::Choose(const std::u16string& title, const std::u16string& text,
                               const std::vector<std::u16string>& buttons, int cancelIndex) {
  // With no buttons there is no button 0, so even haYes falls back to cancelIndex, which is
  // returned unchecked.
  const int answer = FAnswer == THeadlessAnswer::haYes && !buttons.empty() ? 0 : cancelIndex;
  Record(TKind::mkChoose, title, text, buttons, answer);
  return answer;
}

}  // namespace kel
