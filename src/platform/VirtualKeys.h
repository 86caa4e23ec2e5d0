// Windows virtual-key numbers, the key numbers games and the shell use
// (0x0D Return, 0x11 Ctrl, 0x41 'A' ...), and their translation from SDL.
//
// This header does not include SDL: portable code (scripted input, settings)
// calls VirtualKeyFromName with the key names SDL_GetKeyName gives ("Return",
// "Escape", "Space", "A", "F1", "Left Ctrl", "Keypad 1" ...).
//
// Left and right modifiers have their own numbers (0xA0..0xA5); Windows
// reports a pressed modifier as the generic key (0x10 Shift, 0x11 Ctrl,
// 0x12 Alt) and answers "is Ctrl held" for either side.  GenericVirtualKey
// and VirtualKeyMatches carry that rule for the window implementations.
#pragma once

#include <cstdint>
#include <string_view>

namespace kel {

// A few numbers portable code names directly.
inline constexpr int kVkLButton = 0x01, kVkRButton = 0x02, kVkMButton = 0x04;
inline constexpr int kVkBack = 0x08, kVkTab = 0x09, kVkReturn = 0x0D;
inline constexpr int kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12;  // Menu = Alt
inline constexpr int kVkPause = 0x13, kVkEscape = 0x1B, kVkSpace = 0x20;
inline constexpr int kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28;
inline constexpr int kVkLWin = 0x5B, kVkRWin = 0x5C, kVkApps = 0x5D;
inline constexpr int kVkF1 = 0x70, kVkF10 = 0x79;
inline constexpr int kVkLShift = 0xA0, kVkRShift = 0xA1, kVkLControl = 0xA2, kVkRControl = 0xA3;
inline constexpr int kVkLMenu = 0xA4, kVkRMenu = 0xA5;

// The virtual key at SDL scancode (SDL_Scancode value), by its position on
// a US keyboard; 0 when the key has no Windows counterpart.  Modifiers give
// their left/right numbers.
int SdlScancodeToVirtualKey(int scancode);

// The virtual key of an SDL key event.  Letters, digits and punctuation
// follow the keyboard layout (keycode), as Windows does; keys whose keycode
// is no ASCII character fall back on the scancode.  0 when unknown.
int SdlKeyToVirtualKey(int32_t keycode, int scancode);

// The virtual key named by an SDL key name, ignoring ASCII case; also
// "Shift", "Ctrl" and "Alt" for the generic modifiers.  0 when unknown.
int VirtualKeyFromName(std::string_view sdlKeyName);

// The number Windows reports in key events: 0xA0/0xA1 -> 0x10,
// 0xA2/0xA3 -> 0x11, 0xA4/0xA5 -> 0x12; every other key is itself.
int GenericVirtualKey(int vk);

// True when a held key heldVk answers a query for vk: the same key, or
// either side of a modifier when vk is the generic one.
bool VirtualKeyMatches(int heldVk, int vk);

}  // namespace kel
