// What the system-key table reads of the input device.
//
// Key codes pack a key number (bits 0..11: 0..255 keyboard virtual keys and
// the mouse buttons 1, 2, 4; 240/241 wheel; 244 touch; 256..279 mouse
// gestures; 288 gesture in progress; 289 swipe in progress), the modifiers
// that must be held (0x1000 Ctrl, 0x2000 Alt, 0x4000 Shift) and the query
// mode (bits 16..19, see TInput).  TInput implements this; tests of the
// system keys use a fake.
#pragma once

#include <cstdint>

namespace kel {

// Key numbers with a meaning of their own.
inline constexpr int32_t InputKeyCount = 320;
inline constexpr int32_t InputKeyWheelUp = 240;
inline constexpr int32_t InputKeyWheelDown = 241;
inline constexpr int32_t InputKeyTouch = 244;
inline constexpr int32_t InputKeyGestureLeft = 256;    // + direction 0..7
inline constexpr int32_t InputKeyGestureRight = 264;   // + direction 0..7
inline constexpr int32_t InputKeyGestureMiddle = 272;  // + direction 0..7
inline constexpr int32_t InputKeyGestureActive = 288;
inline constexpr int32_t InputKeySwipeActive = 289;

// Modifier bits and query modes of a key code.
inline constexpr int32_t InputModCtrl = 0x1000, InputModAlt = 0x2000, InputModShift = 0x4000;
inline constexpr int32_t InputModePressed = 0x00000, InputModeClicked = 0x10000, InputModeRepeat = 0x20000,
                         InputModeRepeating = 0x30000, InputModeHeld = 0x40000, InputModeReleased = 0x50000,
                         InputModeHeldSafe = 0xC0000;

class IInputState {
 public:
  virtual ~IInputState() = default;
  // Whether the key code is true this frame (key, modifiers and mode).
  virtual bool GetKey(int32_t code) const = 0;
  // A mouse gesture is in progress this frame.
  virtual bool MouseGestureActive() const = 0;
  // The buttons whose gestures count (bits 1 left, 2 right, 4 middle).
  virtual int32_t MouseGestureEnableBits() const = 0;
  // The mouse buttons held now (bits 1 left, 2 right, 4 middle).
  virtual int32_t HeldButtons() const = 0;
};

}  // namespace kel
