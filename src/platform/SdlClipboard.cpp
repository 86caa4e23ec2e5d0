/*
 * Bridges the UTF-16 strings of IClipboard to SDL's UTF-8 clipboard, and does nothing while SDL
 * video is not initialised.
 */
#include "platform/SdlClipboard.h"

#include <SDL.h>

#include "archive/TextUtil.h"

namespace kel {

bool SdlClipboard::SetText(const std::u16string& text) {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
  return SDL_SetClipboardText(Utf16ToUtf8(text).c_str()) == 0;
}

std::u16string SdlClipboard::GetText() {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return {};
  char* text = SDL_GetClipboardText();
  if (!text) return {};
  std::u16string result = Utf8ToUtf16(text);
  // SDL's copy of the text is freed only after it has been converted into result.
  SDL_free(text);
  return result;
}

}  // namespace kel
