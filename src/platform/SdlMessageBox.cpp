/*
 * Builds SDL message boxes from UTF-16 titles, texts and button lists, with every public call
 * going through Show. When Show reports kNotShown, the title and text go to stderr. Answers are
 * mapped so that a closed box or one that could not be shown gives the cautious choice.
 */
#include "platform/SdlMessageBox.h"

#include <SDL.h>

#include <cstdio>
#include <string>

#include "archive/TextUtil.h"
#include "platform/SdlWindow.h"

namespace kel {

namespace {

void WriteToStderr(const std::u16string& title, const std::u16string& text) {
  const std::string line = Utf16ToUtf8(title) + ": " + Utf16ToUtf8(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// A button list for SDL; ids are the values handed back.
struct TButton {
  // Owned here because SDL_MessageBoxButtonData keeps only a pointer to this text.
  std::string Text;
  int Id;
  Uint32 Flags;
};

// What Show returns when SDL could not show the box at all.
constexpr int kNotShown = -2;

// Shows a box: the id of the button pressed, -1 when the box was closed
// without one, kNotShown when there was no box.
int Show(const SdlWindow* parent, Uint32 kind, const std::u16string& title, const std::u16string& text,
         const std::vector<TButton>& buttons) {
  // title8, text8 and buttons must live until SDL_ShowMessageBox returns, because box and data
  // hold only their c_str pointers.
  const std::string title8 = Utf16ToUtf8(title), text8 = Utf16ToUtf8(text);
  std::vector<SDL_MessageBoxButtonData> data;
  data.reserve(buttons.size());
  for (const auto& b : buttons) data.push_back(SDL_MessageBoxButtonData{b.Flags, b.Id, b.Text.c_str()});
  SDL_MessageBoxData box{};
  // Buttons appear left to right in list order.
  box.flags = kind | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  box.window = parent ? parent->Handle() : nullptr;
  box.title = title8.c_str();
  box.message = text8.c_str();
  box.numbuttons = int(data.size());
  box.buttons = data.data();
  // Stays -1 when the user closes the box without pressing a button.
  int pressed = -1;
  if (SDL_ShowMessageBox(&box, &pressed) != 0) return kNotShown;
  return pressed;
}

}  // namespace

void SdlMessageBox::ShowError(const std::u16string& title, const std::u16string& text) {
  // The single OK button answers both Return and Escape.
  const std::vector<TButton> ok{{"OK", 0, SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT}};
  if (Show(FParent, SDL_MESSAGEBOX_ERROR, title, text, ok) == kNotShown) WriteToStderr(title, text);
}

void SdlMessageBox::ShowInfo(const std::u16string& title, const std::u16string& text) {
  const std::vector<TButton> ok{{"OK", 0, SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT}};
  if (Show(FParent, SDL_MESSAGEBOX_INFORMATION, title, text, ok) == kNotShown) WriteToStderr(title, text);
}

int SdlMessageBox::Confirm(const std::u16string& title, const std::u16string& text) {
  // Return picks Yes and Escape picks No.
  const std::vector<TButton> yesNo{{"Yes", kIdYes, SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT},
                                   {"No", kIdNo, SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT}};
  const int pressed = Show(FParent, SDL_MESSAGEBOX_WARNING, title, text, yesNo);
  if (pressed == kNotShown) WriteToStderr(title, text);
  // Only an explicit Yes gives kIdYes; a closed box (-1) or one that was never shown answers
  // kIdNo.
  return pressed == kIdYes ? kIdYes : kIdNo;
}

int SdlMessageBox::Choose(const std::u16string& title, const std::u16string& text,
                          const std::vector<std::u16string>& buttons, int cancelIndex) {
  std::vector<TButton> list;
  for (size_t i = 0; i < buttons.size(); ++i) {
    Uint32 flags = 0;
    // The first button takes Return, and the button at cancelIndex, if there is one, takes Escape.
    if (i == 0) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (int(i) == cancelIndex) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    list.push_back(TButton{Utf16ToUtf8(buttons[i]), int(i), flags});
  }
  // An empty list shows no box and goes to stderr like a box that failed to show.
  const int pressed = list.empty() ? kNotShown : Show(FParent, SDL_MESSAGEBOX_INFORMATION, title, text, list);
  if (pressed == kNotShown) WriteToStderr(title, text);
  // Closed, unshown or out-of-range answers fall back to cancelIndex. For example, buttons {Save,
  // Discard, Cancel} with cancelIndex 2 and a closed box give -1, so 2 is returned.
  return pressed >= 0 && pressed < int(buttons.size()) ? pressed : cancelIndex;
}

}  // namespace kel
