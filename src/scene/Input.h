// TInput: the input device.  Once per frame (Scan) it takes a snapshot of
// 320 keys: the keyboard, the three mouse buttons, the wheel, touch contact,
// mouse gestures (a drag with a button held, in one of 4 or 8 directions)
// and swipes (a drag that keeps coasting after release).  Scripts and the
// engine ask for a key with one code that packs the key number, the
// modifiers that must be held and a query mode (see InputState.h).
//
// The device is portable: the window's events arrive through HandleEvent
// (mouse positions in client coordinates, keys as Windows virtual keys,
// wheel +120 per notch, fingers), and everything else it needs from the host
// goes through TInputHost.  Fingers go to the touch device (TouchDevice.h),
// which feeds touch points and pan gestures back in.
//
// Times are read from a 64-bit millisecond clock, so the frame time never
// turns negative however long the game runs.  Input is locked out for a
// while after creation, after Init and after every change of window
// activation, so that the click that activated the window or closed a
// dialog is not taken as game input.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/Window.h"
#include "scene/InputState.h"

namespace kel {

class TTouchDevice;

// Where touch input comes from: nothing, the mouse events the host makes of
// touches (legacy), touch points, or pan gestures.
enum class TInputTouchDeviceMode : uint8_t { itmNone, itmLegacyAPI, itmTouchAPI, itmGestureAPI };

// The mode of the configuration value TouchDeviceMode (0 legacy, 1 touch,
// 2 gesture; anything else legacy).
TInputTouchDeviceMode TouchDeviceModeOf(int32_t configValue);

// Bits of TInput::ShiftState (the order of a Delphi shift state).
inline constexpr uint32_t InputShiftShift = 1, InputShiftAlt = 2, InputShiftCtrl = 4, InputShiftLeft = 8,
                          InputShiftRight = 16, InputShiftMiddle = 32;

// Gesture directions.
inline constexpr int32_t InputDirUp = 0, InputDirDown = 1, InputDirLeft = 2, InputDirRight = 3, InputDirUpLeft = 4,
                         InputDirUpRight = 5, InputDirDownLeft = 6, InputDirDownRight = 7;

// The direction of a drag at angle degrees (counter-clockwise from the
// right, y up), in 45-degree sectors from -22 (eight) or 90-degree sectors
// from -45 (four).
int32_t GestureDirectionOfAngle(int32_t degrees, bool eightDirections);
// The direction of a drag by (dx, dy) in screen coordinates (y down).
int32_t GestureDirection(int32_t dx, int32_t dy, bool eightDirections);

// What the device needs from the host.  Every hook may be left unset: no
// clock reads a monotonic clock, the window counts as active, no key is
// held, coordinates are the same in the window and the game, and the
// cursor, pointer and injection hooks do nothing.
struct TInputHost {
  IClock* Clock = nullptr;                               // borrowed
  std::function<bool()> IsActive;                        // the window is the active foreground window
  std::function<bool(int vk)> IsKeyDown;                 // keyboard state of a virtual key
  std::function<void(int32_t& x, int32_t& y)> ScreenToSrc;  // client -> game, in place
  std::function<void(int32_t& x, int32_t& y)> SrcToScreen;  // game -> client, in place
  std::function<void(bool show)> ShowCursor;             // shows or hides the host pointer
  std::function<void(int32_t x, int32_t y)> WarpPointer;   // moves the host pointer (client)
  // Puts an event into the engine's own event queue (never the desktop's).
  std::function<void(const TWindowEvent&)> Inject;
};

class TInput final : public IInputState {
 public:
  static constexpr int32_t DefaultDisableTime = 250;
  static constexpr int32_t NoSwipe = -65535;  // FSwipeDownX/Y: no swipe started
  static constexpr int32_t SwipeStackSize = 32;

  // Starts with touch in legacy mode and input locked out for 250 ms.
  explicit TInput(TInputHost host = {});
  ~TInput() override;
  TInput(const TInput&) = delete;
  TInput& operator=(const TInput&) = delete;

  // ---------------------------------------------------------- host side
  // One window event; the ones that are no input are ignored.
  void HandleEvent(const TWindowEvent& e);
  // Once per frame, before the scripts run.
  void Scan();
  void SetTouchDeviceMode(TInputTouchDeviceMode mode);
  TInputTouchDeviceMode TouchDeviceMode() const { return FTouchDeviceMode; }
  TTouchDevice& TouchDevice() { return *FTouchDevice; }

  // ---------------------------------------------------------- operations
  // Clears the snapshot and locks input out for disableTime ms.
  void Init(int32_t disableTime = DefaultDisableTime);
  bool GetKey(int32_t code) const override;
  // Sends key code k to the engine's event queue: held modifiers around
  // it, a wheel step for 240/241, a press, a release or both by mode.
  void SetKey(int32_t k);
  // ButtonLock: presses and the keyboard are ignored; PositionLock: the
  // pointer position stays.
  void SetLock(bool buttonLock, bool positionLock);
  // Moves the host pointer to game point (x, y).
  void SetMousePosition(int32_t x, int32_t y);
  void ShowMouseCursor(bool b, bool forceRefresh);
  // The pointer hides after time ms without movement (0: never).
  void HideCursorTime(int32_t time);
  // The drag of a mouse gesture: down point, pointer, the buttons dragging
  // (with inputMaskEnable only gesture-enabled ones) and the direction
  // (-1 while the drag is not longer than FGestureLength).
  void GetGestureInfo(bool inputMaskEnable, int32_t& downx, int32_t& downy, int32_t& mx, int32_t& my,
                      int32_t& key, int32_t& gesNo) const;
  // The swipe of this frame: start, pointer, key (button bits while
  // dragging, -1 while coasting), direction and movement.
  void GetSwipeInfo(bool inputMaskEnable, int32_t& downx, int32_t& downy, int32_t& mx, int32_t& my, int32_t& key,
                    int32_t& dir, int32_t& ax, int32_t& ay);
  // Ends the coasting of a swipe.
  void SwipeEasingStop();

  // ---------------------------------------------------------- IInputState
  bool MouseGestureActive() const override { return FGestureActiveFlag; }
  int32_t MouseGestureEnableBits() const override { return MouseGestureEnable; }
  int32_t HeldButtons() const override;

  // ---------------------------------------------------------- touch device side
  // Touch points and pan gestures, in client coordinates.
  void TouchDown(int32_t x, int32_t y);
  void TouchMove(int32_t x, int32_t y);
  void TouchUp(int32_t x, int32_t y);
  void PanBegin(int32_t x, int32_t y);
  void PanMove(int32_t x, int32_t y);
  void PanEnd(int32_t x, int32_t y);
  // Client -> game through the host (identity without a hook).
  void ClientToSrc(int32_t& x, int32_t& y) const;

  // ---------------------------------------------------------- what the frame shows
  int32_t MX() const { return FMX; }
  int32_t MY() const { return FMY; }
  int32_t PreMX() const { return FPreMX; }
  int32_t PreMY() const { return FPreMY; }
  int32_t TMX() const { return FTMX; }
  int32_t TMY() const { return FTMY; }
  int32_t LastWheel() const { return PWheel; }
  uint32_t ShiftState() const { return FShiftState; }
  bool KeyDown(int32_t key) const { return key >= 0 && key < InputKeyCount && FKey[size_t(key)] != 0; }
  bool Dragging() const { return FMouseDragFlag; }
  bool SwipeActive() const { return FSwipeActiveFlag; }
  bool CursorHidden() const { return FCursorHidden; }
  int32_t DisableTime() const { return FDisableTime; }
  int32_t DownCount() const { return FDownCount; }
  const std::u16string& GestureActive() const { return FGestureActive; }

  // ---------------------------------------------------------- settings
  int32_t CallBackTime = 500;      // ms a key is held before it repeats
  bool MouseEnable = true;
  bool KeyEnable = true;
  int32_t MouseGestureEnable = 7;  // buttons whose drags are gestures (1 left, 2 right, 4 middle)
  bool MouseGesture8Mode = true;   // eight directions, else four
  int32_t SwipeEnable = 7;         // buttons whose drags are swipes
  bool SwipeEasingEnable = true;   // swipes coast after release
  int32_t SwipeEasingPermitFrame = 4;  // 16-ms frames before release searched for the coasting speed
  int32_t SwipeEasingIntense = 80;     // 0..100: how long a swipe coasts

 private:
  int64_t Now() const;
  bool Active() const;
  bool HostKeyDown(int vk) const;
  void UpdatePointer();
  void ScanKeyboard();
  void ScanMouse();
  void UpdateCursor(bool force);
  void ClearSwipe();
  void PushSwipeHistory(double ax, double ay, int64_t dt);
  void PickCoastingSpeed();
  void Coast(int64_t dt);
  bool ModifiersMatch(int32_t code, int32_t key) const;
  bool ButtonReleased(int32_t button) const;
  bool ButtonPressed(int32_t button) const;
  void Send(TWindowEventKind kind, int key = 0, int wheel = 0);

  TInputHost FHost;
  MonotonicClock FOwnClock;  // when the host gives none
  std::unique_ptr<TTouchDevice> FTouchDevice;

  // Pointer, game coordinates.
  int32_t FMX = 0, FMY = 0, FPreMX = 0, FPreMY = 0;
  int32_t FTMX = 0, FTMY = 0, FPreTMX = 0, FPreTMY = 0;
  // Wheel: accumulated since the last scan, and what the last scan saw.
  int32_t FWheel = 0, PWheel = 0;
  // Mouse events since the last scan (client coordinates).
  bool FMouseInputFlag = false;
  int32_t FMouseX = 0, FMouseY = 0;
  bool FMouseMovedFlag = false;  // the pointer moved at least 1 px
  bool FMouseDownLeft = false, FMouseUpLeft = false;
  bool FMouseDownRight = false, FMouseUpRight = false;
  bool FMouseDownMiddle = false, FMouseUpMiddle = false;
  // Touch points (client coordinates).
  TInputTouchDeviceMode FTouchDeviceMode = TInputTouchDeviceMode::itmNone;
  int32_t FTouchDeviceMX = 0, FTouchDeviceMY = 0, FTouchDevicePreMX = 0, FTouchDevicePreMY = 0;
  int32_t FTouchDeviceDownMX = 0, FTouchDeviceDownMY = 0;
  bool FTouchDeviceDown = false, FTouchDeviceUp = false;
  int32_t FTouchDeviceMaxPoints = 0;
  bool FTouchDeviceInputFlag = false;
  // Touch gesture: "pan" while one is going on.
  std::u16string FGestureActive;
  uint32_t FGestureFlags = 0;  // 1 begin, 4 end, 0x100 ended (over at the next scan)
  std::array<int32_t, 16> FGestureParam{};  // 0, 1: pan accumulated since the last scan
  int32_t FPanX = 0, FPanY = 0;             // last pan point, game coordinates
  int32_t FGestureAX = 0, FGestureAY = 0;   // pan of this frame
  // Keys: this frame, the previous frame, since when each is down (ms).
  std::array<uint8_t, InputKeyCount> FKey{}, PKey{};
  std::array<int64_t, InputKeyCount> FTime{};
  // Keys that went down since the last scan: a tap between two scans counts.
  std::array<bool, 256> FKeyLatch{};
  uint32_t FShiftState = 0;
  int64_t FPreTime = 0;
  bool FButtonLock = false, FPositionLock = false;
  int32_t FDisableTime = 0;
  int64_t FScanTime = 0;
  bool FPreActive = true;
  int32_t FHideCursorTime = 10000;
  int64_t FHideCursorCount = 0;
  bool FShowCursor = true;
  bool FCursorHidden = false;  // what the host was last told
  // Drags, gestures and swipes.
  int32_t FDownX = 0, FDownY = 0;
  int32_t FDownCount = 0;
  bool FMouseDragFlag = false;
  int32_t FGestureLength = 30;
  bool FGestureActiveFlag = false;
  bool FSwipeActiveFlag = false;
  bool FSwipeEasingCancel = false;
  int32_t FSwipeDownX = NoSwipe, FSwipeDownY = NoSwipe;
  double FSwipeEasingSatX = 0, FSwipeEasingSatY = 0;
  double FSwipeEasingPreSatX = 0, FSwipeEasingPreSatY = 0;
  double FSwipeEasingAX = 0, FSwipeEasingAY = 0;  // px per 16-ms tick
  int64_t FSwipeEasingSatDiffTime = 0;
  std::array<double, SwipeStackSize> FSwipeEasingStackAX{}, FSwipeEasingStackAY{};
  std::array<int32_t, SwipeStackSize> FSwipeEasingStackDt{};
  int32_t FSwipeEasingStackIndex = 0;
  bool FProvisionalSwipeDisable = false;
  bool FProvisionalGestureDisable = false;
};

}  // namespace kel
