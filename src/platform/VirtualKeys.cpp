/*
 * Maps SDL scancodes, keycodes and key names to Windows virtual-key numbers. Letters, digits,
 * F-keys and keypad digits are computed from runs of consecutive SDL scancodes. Every other key
 * comes from kKeys, which is scanned in order. SdlKeyToVirtualKey tries the layout's ASCII keycode
 * first and falls back on the scancode. VirtualKeyFromName looks names up in a lowercase map,
 * built once from the same table, the generated runs and the generic modifiers.
 */
#include "platform/VirtualKeys.h"

#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include <string>
#include <unordered_map>

#include "archive/TextUtil.h"

namespace kel {

namespace {

// Keys outside the regular runs (letters, digits, F-keys, keypad digits),
// with the name SDL gives them; nullptr when SDL has no name for the key.
struct TKeyEntry {
  int Scancode;
  int Vk;
  const char* Name;
};

// Several scancodes share a number: Return, Return2 and Keypad Enter all give 0x0D, and Right Alt
// and Mode both give 0xA5. The mapping from scancode to key is therefore many-to-one, which is why
// SdlWindow tracks held keys by scancode.
constexpr TKeyEntry kKeys[] = {
    {SDL_SCANCODE_RETURN, 0x0D, "Return"},
    {SDL_SCANCODE_RETURN2, 0x0D, "Return"},
    {SDL_SCANCODE_ESCAPE, 0x1B, "Escape"},
    {SDL_SCANCODE_BACKSPACE, 0x08, "Backspace"},
    {SDL_SCANCODE_TAB, 0x09, "Tab"},
    {SDL_SCANCODE_SPACE, 0x20, "Space"},
    // Punctuation: the OEM numbers of a US keyboard.
    {SDL_SCANCODE_MINUS, 0xBD, "-"},
    {SDL_SCANCODE_EQUALS, 0xBB, "="},
    {SDL_SCANCODE_LEFTBRACKET, 0xDB, "["},
    {SDL_SCANCODE_RIGHTBRACKET, 0xDD, "]"},
    {SDL_SCANCODE_BACKSLASH, 0xDC, "\\"},
    {SDL_SCANCODE_NONUSHASH, 0xDC, "#"},  // ISO key beside Return: where US keyboards have '\'
    {SDL_SCANCODE_SEMICOLON, 0xBA, ";"},
    {SDL_SCANCODE_APOSTROPHE, 0xDE, "'"},
    {SDL_SCANCODE_GRAVE, 0xC0, "`"},
    {SDL_SCANCODE_COMMA, 0xBC, ","},
    {SDL_SCANCODE_PERIOD, 0xBE, "."},
    {SDL_SCANCODE_SLASH, 0xBF, "/"},
    {SDL_SCANCODE_NONUSBACKSLASH, 0xE2, nullptr},
    // Editing and navigation.
    {SDL_SCANCODE_CAPSLOCK, 0x14, "CapsLock"},
    {SDL_SCANCODE_PRINTSCREEN, 0x2C, "PrintScreen"},
    {SDL_SCANCODE_SCROLLLOCK, 0x91, "ScrollLock"},
    {SDL_SCANCODE_PAUSE, 0x13, "Pause"},
    {SDL_SCANCODE_INSERT, 0x2D, "Insert"},
    {SDL_SCANCODE_HOME, 0x24, "Home"},
    {SDL_SCANCODE_PAGEUP, 0x21, "PageUp"},
    {SDL_SCANCODE_DELETE, 0x2E, "Delete"},
    {SDL_SCANCODE_END, 0x23, "End"},
    {SDL_SCANCODE_PAGEDOWN, 0x22, "PageDown"},
    {SDL_SCANCODE_RIGHT, 0x27, "Right"},
    {SDL_SCANCODE_LEFT, 0x25, "Left"},
    {SDL_SCANCODE_DOWN, 0x28, "Down"},
    {SDL_SCANCODE_UP, 0x26, "Up"},
    {SDL_SCANCODE_CLEAR, 0x0C, "Clear"},
    {SDL_SCANCODE_SELECT, 0x29, "Select"},
    {SDL_SCANCODE_EXECUTE, 0x2B, "Execute"},
    {SDL_SCANCODE_HELP, 0x2F, "Help"},
    {SDL_SCANCODE_SLEEP, 0x5F, "Sleep"},
    // Keypad (digits are generated).
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x90, "Numlock"},
    {SDL_SCANCODE_KP_DIVIDE, 0x6F, "Keypad /"},
    {SDL_SCANCODE_KP_MULTIPLY, 0x6A, "Keypad *"},
    {SDL_SCANCODE_KP_MINUS, 0x6D, "Keypad -"},
    {SDL_SCANCODE_KP_PLUS, 0x6B, "Keypad +"},
    {SDL_SCANCODE_KP_ENTER, 0x0D, "Keypad Enter"},
    {SDL_SCANCODE_KP_PERIOD, 0x6E, "Keypad ."},
    {SDL_SCANCODE_KP_COMMA, 0x6C, "Keypad ,"},
    // Modifiers and system keys.
    {SDL_SCANCODE_LSHIFT, 0xA0, "Left Shift"},
    {SDL_SCANCODE_RSHIFT, 0xA1, "Right Shift"},
    {SDL_SCANCODE_LCTRL, 0xA2, "Left Ctrl"},
    {SDL_SCANCODE_RCTRL, 0xA3, "Right Ctrl"},
    {SDL_SCANCODE_LALT, 0xA4, "Left Alt"},
    {SDL_SCANCODE_RALT, 0xA5, "Right Alt"},
    {SDL_SCANCODE_MODE, 0xA5, "ModeSwitch"},  // AltGr on some X keymaps
    {SDL_SCANCODE_LGUI, 0x5B, "Left GUI"},
    {SDL_SCANCODE_RGUI, 0x5C, "Right GUI"},
    {SDL_SCANCODE_APPLICATION, 0x5D, "Application"},
    {SDL_SCANCODE_MENU, 0x5D, "Menu"},
    // Media keys.
    {SDL_SCANCODE_MUTE, 0xAD, "Mute"},
    {SDL_SCANCODE_AUDIOMUTE, 0xAD, "AudioMute"},
    {SDL_SCANCODE_VOLUMEDOWN, 0xAE, "VolumeDown"},
    {SDL_SCANCODE_VOLUMEUP, 0xAF, "VolumeUp"},
    {SDL_SCANCODE_AUDIONEXT, 0xB0, "AudioNext"},
    {SDL_SCANCODE_AUDIOPREV, 0xB1, "AudioPrev"},
    {SDL_SCANCODE_AUDIOSTOP, 0xB2, "AudioStop"},
    {SDL_SCANCODE_AUDIOPLAY, 0xB3, "AudioPlay"},
    // Japanese and Korean keyboards (SDL names none of them).
    {SDL_SCANCODE_INTERNATIONAL1, 0xE2, nullptr},  // ro (\ _)
    {SDL_SCANCODE_INTERNATIONAL2, 0x15, nullptr},  // katakana/hiragana
    {SDL_SCANCODE_INTERNATIONAL3, 0xDC, nullptr},  // yen
    {SDL_SCANCODE_INTERNATIONAL4, 0x1C, nullptr},  // henkan (convert)
    {SDL_SCANCODE_INTERNATIONAL5, 0x1D, nullptr},  // muhenkan (non-convert)
    {SDL_SCANCODE_LANG1, 0x15, nullptr},           // hangul
    {SDL_SCANCODE_LANG2, 0x19, nullptr},           // hanja
};

// Keycodes that are ASCII characters of a US layout's unshifted keys.
int AsciiKeycodeToVirtualKey(int32_t c) {
  // Lowercase keycodes give the uppercase letter's key: 'q' (0x71) gives 0x51.
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  if (c >= 'A' && c <= 'Z') return c;
  if (c >= '0' && c <= '9') return c;
  switch (c) {
    case '\r': return 0x0D;
    case 0x1B: return 0x1B;
    case '\b': return 0x08;
    case '\t': return 0x09;
    case ' ': return 0x20;
    // 0x7F is SDL's Delete keycode, so it gives 0x2E, the same as the Delete scancode row.
    case 0x7F: return 0x2E;
    case '-': return 0xBD;
    case '=': return 0xBB;
    case '[': return 0xDB;
    case ']': return 0xDD;
    case '\\': return 0xDC;
    case ';': return 0xBA;
    case '\'': return 0xDE;
    case '`': return 0xC0;
    case ',': return 0xBC;
    case '.': return 0xBE;
    case '/': return 0xBF;
    // 0 makes SdlKeyToVirtualKey fall back on the scancode.
    default: return 0;
  }
}

using TNameMap = std::unordered_map<std::string, int>;

// Names are stored lowercase so that the lowercased lookup ignores case. emplace never overwrites,
// so for a name listed twice, such as "Return", the first row's number is kept.
TNameMap BuildNameMap() {
  TNameMap m;
  for (const auto& k : kKeys)
    if (k.Name) m.emplace(LowerAscii(std::string_view(k.Name)), k.Vk);
  for (char c = 'a'; c <= 'z'; ++c) m.emplace(std::string(1, c), c - 'a' + 'A');
  for (char c = '0'; c <= '9'; ++c) {
    m.emplace(std::string(1, c), c);
    // Keypad digits map to 0x60..0x69: "keypad 7" gives 0x67.
    m.emplace("keypad " + std::string(1, c), 0x60 + (c - '0'));
  }
  // "f1" gives 0x70 and "f24" gives 0x70 + 23 = 0x87.
  for (int i = 1; i <= 24; ++i) m.emplace("f" + std::to_string(i), 0x70 + i - 1);
  // The generic modifiers have no SDL name of their own.
  m.emplace("shift", 0x10);
  m.emplace("ctrl", 0x11);
  m.emplace("alt", 0x12);
  return m;
}

}  // namespace

int SdlScancodeToVirtualKey(int sc) {
  // These ranges depend on SDL numbering A..Z, 1..9, F1..F12, F13..F24 and KP_1..KP_9
  // consecutively. In SDL's order, 0 and KP_0 come after 9, hence their own checks.
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return 'A' + (sc - SDL_SCANCODE_A);
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return '1' + (sc - SDL_SCANCODE_1);
  if (sc == SDL_SCANCODE_0) return '0';
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return 0x70 + (sc - SDL_SCANCODE_F1);
  // F13 continues the sequence after F12 (0x7B): SDL_SCANCODE_F15 gives 0x7C + 2 = 0x7E.
  if (sc >= SDL_SCANCODE_F13 && sc <= SDL_SCANCODE_F24) return 0x7C + (sc - SDL_SCANCODE_F13);
  if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) return 0x61 + (sc - SDL_SCANCODE_KP_1);
  if (sc == SDL_SCANCODE_KP_0) return 0x60;
  for (const auto& k : kKeys)
    if (k.Scancode == sc) return k.Vk;
  return 0;
}

int SdlKeyToVirtualKey(int32_t keycode, int scancode) {
  // A keycode with SDLK_SCANCODE_MASK set carries its scancode in the remaining bits (arrows,
  // F-keys and other keys without a character), so the masked value goes through the scancode
  // mapping.
  if (keycode & SDLK_SCANCODE_MASK) return SdlScancodeToVirtualKey(int(keycode & ~SDLK_SCANCODE_MASK));
  // ASCII keycodes follow the active layout: if the key at US 'Q' types 'a', the keycode 'a' gives
  // 0x41. Keycodes outside ASCII, or ones that map to 0, use the physical scancode instead.
  if (keycode > 0 && keycode < 0x80)
    if (const int vk = AsciiKeycodeToVirtualKey(keycode)) return vk;
  return SdlScancodeToVirtualKey(scancode);
}

int VirtualKeyFromName(std::string_view sdlKeyName) {
  // A function-local static, so the map is built on the first call only.
  static const TNameMap names = BuildNameMap();
  const auto it = names.find(LowerAscii(sdlKeyName));
  return it == names.end() ? 0 : it->second;
}

int GenericVirtualKey(int vk) {
  switch (vk) {
    case 0xA0: case 0xA1: return 0x10;
    case 0xA2: case 0xA3: return 0x11;
    case 0xA4: case 0xA5: return 0x12;
    default: return vk;
  }
}

// Either side answers a generic query: a held 0xA3 (Right Ctrl) matches 0x11. A held 0x11 does not
// match 0xA3, though, because only heldVk is made generic.
bool VirtualKeyMatches(int heldVk, int vk) { return heldVk == vk || GenericVirtualKey(heldVk) == vk; }

}  // namespace kel
