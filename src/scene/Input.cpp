/*
 * Collects window, keyboard, mouse and touch events between frames into pending flags and latches,
 * and once per frame turns them in Scan into a key snapshot (FKey, with the previous frame in
 * PKey) that GetKey and the gesture and swipe queries read. HandleEvent and the touch and pan
 * entry points only record. Scan runs the lock-out, pointer, keyboard, mouse, drag, gesture,
 * swipe, coasting and pan steps in a fixed order, and consumes the recorded events last. A swipe's
 * speed lives on after release and decays in Coast, frame by frame. SetKey goes the other way and
 * injects events through the host.
 */
#include "scene/Input.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/VirtualKeys.h"
#include "scene/TouchDevice.h"

namespace kel {

namespace {

// The low 12 bits of a key code are the key number; bits 12..15 hold the wanted modifiers and bits
// 16..19 the query mode.
constexpr int32_t kKeyNumberMask = 0xFFF;
constexpr int32_t kModifierMask = 0xF000;  // bit 15 never matches
constexpr int32_t kRepeatTickMs = 16;      // swipe speeds are per 16-ms tick
constexpr double kCoastCancelSpeed2 = 2.5;  // a press stops a coasting swipe above this
constexpr double kCoastingSpeed2 = 0.5;     // a swipe still coasts at or above this
constexpr double kSwipeMinSpeed2 = 10;      // slower drag movements count as none
constexpr int32_t kSwipeMaxStep = 50;       // px per frame a drag counts at most
// Caps the window PickCoastingSpeed searches, however large SwipeEasingPermitFrame is set.
constexpr int32_t kMaxPermitFrames = 30;
constexpr int32_t kMaxHistoryScan = 256;
// Pointer positions are kept within this, so that their differences fit.
constexpr int32_t kCoordLimit = 1 << 24;

int32_t ClampCoord(int32_t v) { return std::clamp(v, -kCoordLimit, kCoordLimit); }

// Touch gesture flags: begin and end as the host reports them, and an end
// that the last scan already reported.
constexpr uint32_t kGestureBegin = 1, kGestureEnd = 4, kGestureEnded = 0x100;

// The mouse buttons as key numbers, their shift bits and their event flags.
constexpr int32_t kButtons[3] = {1, 2, 4};

// The generic (16, 17, 18) and the left and right (160..165) Windows virtual keys of Shift,
// Control and Alt.
bool IsModifierKey(int32_t key) { return key == 16 || key == 17 || key == 18 || (key >= 160 && key <= 165); }

// The button (key 1, 2 or 4) of gesture key k (256..279), 0 otherwise.
int32_t GestureButton(int32_t k) {
  if (k < InputKeyGestureLeft || k >= InputKeyGestureMiddle + 8) return 0;
  // Each button has a block of 8 direction keys: k = 265 gives (265 - 256) / 8 = 1, so button 2
  // (right).
  return kButtons[(k - InputKeyGestureLeft) / 8];
}

int32_t RoundedDistance(int32_t dx, int32_t dy) {
  // Computed in double so that squares of large coordinates cannot overflow; dx = 22, dy = 22
  // gives sqrt(968) = 31.1, so 31.
  return int32_t(std::lround(std::sqrt(double(dx) * dx + double(dy) * dy)));
}

}  // namespace

TInputTouchDeviceMode TouchDeviceModeOf(int32_t configValue) {
  switch (configValue) {
    case 1: return TInputTouchDeviceMode::itmTouchAPI;
    case 2: return TInputTouchDeviceMode::itmGestureAPI;
    default: return TInputTouchDeviceMode::itmLegacyAPI;
  }
}

int32_t GestureDirectionOfAngle(int32_t degrees, bool eightDirections) {
  // The result of % keeps the sign, so a lies in -359..359 and is folded into one turn below.
  int32_t a = degrees % 360;
  if (eightDirections) {
    // Sectors of 45 degrees from -22: right, up-right, up, up-left, left,
    // down-left, down, down-right.
    static constexpr int32_t kDirs[8] = {InputDirRight, InputDirUpRight, InputDirUp,   InputDirUpLeft,
                                         InputDirLeft,  InputDirDownLeft, InputDirDown, InputDirDownRight};
    if (a < -22) a += 360;
    if (a >= 338) a -= 360;
    // After folding, a lies in -22..337, so the index is 0..7: 100 degrees gives 122 / 45 = 2, up.
    return kDirs[(a + 22) / 45];
  }
  static constexpr int32_t kDirs[4] = {InputDirRight, InputDirUp, InputDirLeft, InputDirDown};
  if (a < -45) a += 360;
  if (a >= 315) a -= 360;
  // Here a lies in -45..314: 200 degrees gives 245 / 90 = 2, left.
  return kDirs[(a + 45) / 90];
}

int32_t GestureDirection(int32_t dx, int32_t dy, bool eightDirections) {
  // dy is negated because screen y grows downwards: (10, -10) gives 45 degrees, up-right with
  // eight directions.
  const double deg = std::atan2(-double(dy), double(dx)) * 180.0 / std::numbers::pi;
  return GestureDirectionOfAngle(int32_t(std::lround(deg)), eightDirections);
}

// ============================================================ set-up

TInput::TInput(TInputHost host) : FHost(std::move(host)) {
  // Created before SetTouchDeviceMode, which forwards the mode to it.
  FTouchDevice = std::make_unique<TTouchDevice>(*this);
  // The first Scan then sees no change of activation and does not lock out a second time.
  FPreActive = Active();
  // FTouchDeviceMode starts as itmNone, so this passes the equality check and the touch device is
  // told its mode.
  SetTouchDeviceMode(TInputTouchDeviceMode::itmLegacyAPI);
  Init(DefaultDisableTime);
}

TInput::~TInput() = default;

int64_t TInput::Now() const {
  // The host's clock when given, else the device's own.
  const IClock& clock = FHost.Clock ? *FHost.Clock : static_cast<const IClock&>(FOwnClock);
  return int64_t(clock.NowMs());
}

// Without an IsActive hook the window always counts as active.
bool TInput::Active() const { return !FHost.IsActive || FHost.IsActive(); }

// Either side of a modifier counts for the generic key.
bool TInput::HostKeyDown(int vk) const {
  // A latched key counts as down even if the host state says it is up again, so a tap between two
  // scans is seen; vk must be below 256.
  if (FKeyLatch[size_t(vk)]) return true;
  if (!FHost.IsKeyDown) return false;
  if (FHost.IsKeyDown(vk)) return true;
  switch (vk) {
    case kVkShift: return FHost.IsKeyDown(kVkLShift) || FHost.IsKeyDown(kVkRShift);
    case kVkControl: return FHost.IsKeyDown(kVkLControl) || FHost.IsKeyDown(kVkRControl);
    case kVkMenu: return FHost.IsKeyDown(kVkLMenu) || FHost.IsKeyDown(kVkRMenu);
    default: return false;
  }
}

void TInput::SetTouchDeviceMode(TInputTouchDeviceMode mode) {
  // The touch device is only told of real changes.
  if (mode == FTouchDeviceMode) return;
  FTouchDeviceMode = mode;
  FTouchDevice->SetMode(mode);
}

void TInput::ClientToSrc(int32_t& x, int32_t& y) const {
  if (FHost.ScreenToSrc) FHost.ScreenToSrc(x, y);
}

void TInput::Init(int32_t disableTime) {
  FKey.fill(0);
  PKey.fill(0);
  FKeyLatch.fill(false);
  FScanTime = FPreTime = Now();
  // Every key starts as just gone down now, so none can count as held long enough to repeat.
  FTime.fill(FScanTime);
  FWheel = PWheel = 0;
  // A press before the lock-out must not end as a click after it.
  FMouseDownLeft = FMouseDownRight = FMouseDownMiddle = false;
  FMouseUpLeft = FMouseUpRight = FMouseUpMiddle = true;
  FTouchDeviceDown = false;
  FTouchDeviceUp = true;
  FShiftState = 0;
  FMouseDragFlag = false;
  FGestureActiveFlag = false;
  FProvisionalSwipeDisable = FProvisionalGestureDisable = false;
  ClearSwipe();
  FGestureActive.clear();
  FGestureFlags = 0;
  FGestureParam.fill(0);
  FGestureAX = FGestureAY = 0;
  // A negative time counts as no lock-out.
  FDisableTime = std::max(0, disableTime);
}

void TInput::SetLock(bool buttonLock, bool positionLock) {
  FButtonLock = buttonLock;
  FPositionLock = positionLock;
}

// ============================================================ window events

void TInput::HandleEvent(const TWindowEvent& e) {
  using K = TWindowEventKind;
  // Read once, before any step of this event changes it.
  const bool lockedOut = FDisableTime > 0;
  auto position = [&] {
    // The moved flag only rises for a real change of position; it drives the pointer-hiding timer.
    if (e.X != FMouseX || e.Y != FMouseY) FMouseMovedFlag = true;
    FMouseX = e.X;
    FMouseY = e.Y;
    FMouseInputFlag = true;
  };
  // In the touch modes the fingers are read as such: the mouse events the
  // system makes from them would count every touch twice.
  if (e.FromTouch && (FTouchDeviceMode == TInputTouchDeviceMode::itmTouchAPI ||
                      FTouchDeviceMode == TInputTouchDeviceMode::itmGestureAPI))
    return;
  switch (e.Kind) {
    case K::weMouseDown:
      // Presses are dropped under the button lock, while inactive and during the lock-out.
      if (FButtonLock || !Active() || lockedOut) return;
      switch (e.Button) {
        case TMouseButton::mbLeft: FMouseDownLeft = true; break;
        case TMouseButton::mbRight: FMouseDownRight = true; break;
        case TMouseButton::mbMiddle: FMouseDownMiddle = true; break;
      }
      position();
      return;
    // Releases are always recorded, even when locked out, so that no button stays down.
    case K::weMouseUp:
      switch (e.Button) {
        case TMouseButton::mbLeft: FMouseUpLeft = true; break;
        case TMouseButton::mbRight: FMouseUpRight = true; break;
        case TMouseButton::mbMiddle: FMouseUpMiddle = true; break;
      }
      position();
      return;
    case K::weMouseMove:
      // During the lock-out the pointer stops taking new positions.
      if (!lockedOut) position();
      return;
    case K::weMouseWheel:
      // Summed in 64 bits and clamped, so many notches cannot overflow.
      FWheel = int32_t(std::clamp(int64_t(FWheel) + e.Wheel, int64_t(INT32_MIN), int64_t(INT32_MAX)));
      position();
      return;
    case K::weKeyDown:
      // FKeyLatch holds 256 entries, so only keys 1..255 are latched.
      if (e.Key > 0 && e.Key < 256) {
        FKeyLatch[size_t(e.Key)] = true;
        // The key GenericVirtualKey gives for it is latched too.
        FKeyLatch[size_t(GenericVirtualKey(e.Key))] = true;
      }
      return;
    case K::weFingerDown:
    case K::weFingerMove:
    case K::weFingerUp:
      // Fingers go to the touch device, which calls back into TouchDown and the other touch and
      // pan methods.
      FTouchDevice->HandleEvent(e);
      return;
    default:
      return;
  }
}

void TInput::TouchDown(int32_t x, int32_t y) {
  // Refused under the same conditions as a mouse press.
  if (FButtonLock || !Active() || FDisableTime > 0) return;
  FTouchDeviceDown = true;
  FTouchDeviceUp = false;
  // Down, previous and current point all start at the contact, so the first move is measured from
  // there.
  FTouchDeviceDownMX = FTouchDevicePreMX = FTouchDeviceMX = x;
  FTouchDeviceDownMY = FTouchDevicePreMY = FTouchDeviceMY = y;
  FTouchDeviceInputFlag = true;
  FTouchDeviceMaxPoints = std::max(FTouchDeviceMaxPoints, 1);
}

void TInput::TouchMove(int32_t x, int32_t y) {
  // A move without a contact is ignored.
  if (!FTouchDeviceDown) return;
  FTouchDevicePreMX = FTouchDeviceMX;
  FTouchDevicePreMY = FTouchDeviceMY;
  FTouchDeviceMX = x;
  FTouchDeviceMY = y;
  FTouchDeviceInputFlag = true;
}

void TInput::TouchUp(int32_t x, int32_t y) {
  // Like a mouse release, recorded whatever the locks; Scan clears the contact at its end.
  FTouchDeviceUp = true;
  FTouchDeviceMX = x;
  FTouchDeviceMY = y;
  FTouchDeviceInputFlag = true;
}

void TInput::PanBegin(int32_t x, int32_t y) {
  if (FButtonLock || !Active() || FDisableTime > 0) return;
  // Pan points are kept in clamped game coordinates, so the differences in PanMove fit.
  ClientToSrc(x, y);
  x = ClampCoord(x);
  y = ClampCoord(y);
  FGestureActive = u"pan";
  FGestureFlags = kGestureBegin;
  FGestureParam.fill(0);
  FPanX = x;
  FPanY = y;
  // The pan start doubles as the down point of a drag and of a swipe, which GetSwipeInfo reads for
  // the pan.
  FDownX = FSwipeDownX = x;
  FDownY = FSwipeDownY = y;
}

void TInput::PanMove(int32_t x, int32_t y) {
  // Ignored without a running pan. From FPanX = 100, moves to 130 and then 125 leave
  // FGestureParam[0] = 30 + (-5) = 25 until the next scan takes it.
  if (FGestureActive.empty()) return;
  ClientToSrc(x, y);
  x = ClampCoord(x);
  y = ClampCoord(y);
  // Clamped so that no run of movements can overflow the sum.
  FGestureParam[0] = ClampCoord(FGestureParam[0] + (x - FPanX));
  FGestureParam[1] = ClampCoord(FGestureParam[1] + (y - FPanY));
  FPanX = x;
  FPanY = y;
}

void TInput::PanEnd(int32_t x, int32_t y) {
  if (FGestureActive.empty()) return;
  // The end point is counted as a last movement before the pan is marked ending.
  PanMove(x, y);
  // The scan that follows still reports the pan with its last movement;
  // the one after finds it over.
  FGestureFlags |= kGestureEnd;
}

// ============================================================ the frame

void TInput::UpdatePointer() {
  // Input that arrived under the position lock is dropped, not kept for later.
  if (FPositionLock) {
    FMouseInputFlag = FTouchDeviceInputFlag = false;
    return;
  }
  // The previous position is stored every frame, so without movement PreMX equals MX.
  FPreMX = FMX;
  FPreMY = FMY;
  FPreTMX = FTMX;
  FPreTMY = FTMY;
  if (FMouseInputFlag) {
    int32_t x = FMouseX, y = FMouseY;
    ClientToSrc(x, y);
    FMX = ClampCoord(x);
    FMY = ClampCoord(y);
  }
  // In touch-point mode the touch runs after the mouse, so a touch point overrides the mouse
  // position in the same frame.
  if (FTouchDeviceInputFlag && FTouchDeviceMode == TInputTouchDeviceMode::itmTouchAPI) {
    int32_t x = FTouchDeviceMX, y = FTouchDeviceMY;
    ClientToSrc(x, y);
    FMX = FTMX = ClampCoord(x);
    FMY = FTMY = ClampCoord(y);
  }
  FMouseInputFlag = FTouchDeviceInputFlag = false;
}

void TInput::UpdateCursor(bool force) {
  // The pointer only hides while the window is active; a time of 0 never hides it.
  const bool hide = Active() && (!FShowCursor || (FHideCursorTime > 0 && FHideCursorCount >= FHideCursorTime));
  // The host is only called on a change, unless force.
  if (hide == FCursorHidden && !force) return;
  FCursorHidden = hide;
  if (FHost.ShowCursor) FHost.ShowCursor(!hide);
}

void TInput::ScanKeyboard() {
  for (int32_t i = 0; i <= 228; ++i) {
    if (i > 19 && i < 27) continue;
    FKey[size_t(i)] = HostKeyDown(i) ? 1 : 0;
  }
  // Keys 1, 2 and 4 are the mouse buttons as Windows virtual keys; they come from the event flags
  // in ScanMouse instead, and stay 0 when the mouse is disabled.
  for (int32_t b : kButtons) FKey[size_t(b)] = 0;
}

void TInput::ScanMouse() {
  FKey[1] = FMouseDownLeft;
  FKey[2] = FMouseDownRight;
  FKey[4] = FMouseDownMiddle;
  // One notch up and two down sum to -120, so only the down key is set for this frame.
  FKey[InputKeyWheelUp] = FWheel >= 1;
  FKey[InputKeyWheelDown] = FWheel < 0;
  // The sum is kept for LastWheel and the count starts again for the next frame.
  PWheel = FWheel;
  FWheel = 0;
  FKey[InputKeyTouch] = FTouchDeviceDown;
}

// Edges between the previous frame and this one.
bool TInput::ButtonPressed(int32_t b) const { return FKey[size_t(b)] && !PKey[size_t(b)]; }
bool TInput::ButtonReleased(int32_t b) const { return !FKey[size_t(b)] && PKey[size_t(b)]; }

// The button numbers are also their bits: left and middle held give 1 | 4 = 5.
int32_t TInput::HeldButtons() const {
  int32_t bits = 0;
  for (int32_t b : kButtons)
    if (FKey[size_t(b)]) bits |= b;
  return bits;
}

void TInput::Scan() {
  // 1. Activation changes lock input out for a moment.
  const bool active = Active();
  // Any change of activation re-inits, which also starts a new lock-out.
  if (active != FPreActive) {
    FPreActive = active;
    Init(DefaultDisableTime);
  }
  // 2. Frame time; the clock never goes back, but a frame time below 0
  //    would undo lock-outs and repeats.
  FScanTime = Now();
  // If the clock reads earlier than the last scan, dt becomes 0 instead of negative.
  if (FScanTime < FPreTime) FPreTime = FScanTime;
  const int64_t dt = FScanTime - FPreTime;
  // 3.
  PKey = FKey;
  FKey.fill(0);
  // 4. Pointer hiding after stillness.
  FHideCursorCount = std::min<int64_t>(FHideCursorCount + dt, std::max(FHideCursorTime, 0));
  if (FMouseMovedFlag) FHideCursorCount = 0;
  FMouseMovedFlag = false;
  UpdateCursor(false);
  // 5., 6. The lock-out: only the pointer moves.
  FDisableTime = int32_t(std::max<int64_t>(0, FDisableTime - dt));
  if (FDisableTime > 0) {
    UpdatePointer();
    FPreTime = FScanTime;
    // Events of the lock-out are thrown away, so none reaches the first frame after it.
    FMouseUpLeft = FMouseUpRight = FMouseUpMiddle = true;
    FMouseDownLeft = FMouseDownRight = FMouseDownMiddle = false;
    FKeyLatch.fill(false);
    FWheel = 0;
    return;
  }
  // a. Pointer.
  UpdatePointer();
  // b. Keyboard.
  if (KeyEnable && active && !FButtonLock) ScanKeyboard();
  // c. Mouse, wheel and touch.
  if (MouseEnable && active) {
    ScanMouse();
  } else {
    PWheel = FWheel = 0;
  }
  // d. Since when each key is down.
  for (size_t i = 0; i < FKey.size(); ++i)
    if (!(FKey[i] && PKey[i])) FTime[i] = FScanTime;
  // e. Modifiers and buttons held now.
  FShiftState = 0;
  if (HostKeyDown(kVkShift)) FShiftState |= InputShiftShift;
  if (HostKeyDown(kVkMenu)) FShiftState |= InputShiftAlt;
  if (HostKeyDown(kVkControl)) FShiftState |= InputShiftCtrl;
  if (FMouseDownLeft) FShiftState |= InputShiftLeft;
  if (FMouseDownRight) FShiftState |= InputShiftRight;
  if (FMouseDownMiddle) FShiftState |= InputShiftMiddle;
  // The latch is cleared only after the modifiers were read, so a modifier tapped between scans
  // still shows in ShiftState.
  FKeyLatch.fill(false);

  const int32_t held = HeldButtons();
  int32_t heldCount = 0;
  bool pressed = false, released = false;
  for (int32_t b : kButtons) {
    heldCount += FKey[size_t(b)] ? 1 : 0;
    pressed = pressed || ButtonPressed(b);
    released = released || ButtonReleased(b);
  }
  // f.
  if (held == 0) {
    // With no button held, the gesture and swipe of the last drag are over.
    FProvisionalGestureDisable = FProvisionalSwipeDisable = false;
    FGestureActiveFlag = false;
    FSwipeActiveFlag = false;
  }
  // g. A new press: the drag starts here; it stops a fast coasting swipe.
  if (pressed && heldCount <= 1) {
    FDownX = FMX;
    FDownY = FMY;
    FGestureActiveFlag = FSwipeActiveFlag = FSwipeEasingCancel = false;
    FSwipeDownX = FSwipeDownY = NoSwipe;
    const double v2 = FSwipeEasingAX * FSwipeEasingAX + FSwipeEasingAY * FSwipeEasingAY;
    // Only when a held button is swipe-enabled and the coasting speed squared is above 2.5. The
    // press then joins the swipe: FSwipeEasingCancel makes its release no click in GetKey.
    if ((held & SwipeEnable) != 0 && v2 > kCoastCancelSpeed2) {
      FSwipeEasingCancel = FMouseDragFlag = FSwipeActiveFlag = true;
      // The previous position is set to the current one, so this frame's swipe movement is 0.
      FSwipeDownX = FPreMX = FMX;
      FSwipeDownY = FPreMY = FMY;
    }
    FSwipeEasingAX = FSwipeEasingAY = 0;
    FSwipeEasingStackAX.fill(0);
    FSwipeEasingStackAY.fill(0);
    FSwipeEasingStackDt.fill(0);
    FSwipeEasingStackIndex = 0;
    // Counts every press that started a drag.
    ++FDownCount;
  }
  // h. Drag: farther than FGestureLength from the down point.
  if (held != 0) {
    // The drag flag rises once the rounded distance exceeds FGestureLength: 21, 22 gives 30 and
    // stays a click, 22, 22 gives 31 and is a drag.
    if (RoundedDistance(FMX - FDownX, FMY - FDownY) > FGestureLength) FMouseDragFlag = true;
  } else if (!released) {
    // The flag is kept in the frame of the release, so click queries in that frame still see the
    // drag, and cleared in the next.
    FMouseDragFlag = false;
  }
  // Only when both gestures and swipes are provisionally disabled does a drag stop counting.
  if (FProvisionalGestureDisable && FProvisionalSwipeDisable) FMouseDragFlag = false;
  // i. Mouse gestures.
  if (MouseGestureEnable != 0 && !FProvisionalGestureDisable) {
    // Only gesture-enabled buttons that are held make gesture keys.
    const int32_t gestureHeld = held & MouseGestureEnable;
    if (gestureHeld != 0 && FMouseDragFlag) {
      FGestureActiveFlag = true;
      const int32_t d = GestureDirection(FMX - FDownX, FMY - FDownY, MouseGesture8Mode);
      // One gesture key per button, in its block of 8 at the direction's offset.
      if (gestureHeld & 1) FKey[size_t(InputKeyGestureLeft + d)] = 1;
      if (gestureHeld & 2) FKey[size_t(InputKeyGestureRight + d)] = 1;
      if (gestureHeld & 4) FKey[size_t(InputKeyGestureMiddle + d)] = 1;
    }
    // The active key stays set until step f clears the flag when all buttons are up.
    if (FGestureActiveFlag) FKey[InputKeyGestureActive] = 1;
  } else {
    FGestureActiveFlag = false;
  }
  // j. Swipes.
  if (SwipeEnable != 0 && !FProvisionalSwipeDisable) {
    if ((held & SwipeEnable) != 0 && FMouseDragFlag) {
      FSwipeActiveFlag = true;
      // The swipe start is taken once per swipe, at the frame the drag began counting.
      if (FSwipeDownX == NoSwipe) {
        FSwipeDownX = FMX;
        FSwipeDownY = FMY;
      }
      double ax = 0, ay = 0;
      if (SwipeEasingEnable) {
        // Each frame's movement is capped at 50 px per axis.
        ax = std::clamp(FMX - FPreMX, -kSwipeMaxStep, kSwipeMaxStep);
        ay = std::clamp(FMY - FPreMY, -kSwipeMaxStep, kSwipeMaxStep);
        // Movements below sqrt(10), about 3.2 px, count as none.
        if (ax * ax + ay * ay < kSwipeMinSpeed2) ax = ay = 0;
      }
      // While dragging, the coasted offset starts again from 0.
      FSwipeEasingSatX = FSwipeEasingSatY = 0;
      FSwipeEasingPreSatX = FSwipeEasingPreSatY = 0;
      // Scaled to a 16-ms tick and bounded by 0.5..2: 20 px in a 32-ms frame gives 10 per tick.
      const double scale = dt <= 0 ? 1.0 : std::clamp(double(kRepeatTickMs) / double(dt), 0.5, 2.0);
      FSwipeEasingAX = ax * scale;
      FSwipeEasingAY = ay * scale;
      PushSwipeHistory(FSwipeEasingAX, FSwipeEasingAY, dt);
    } else if (FMouseDragFlag && held == 0 && released && SwipeEasingEnable) {
      bool swipeButton = false;
      for (int32_t b : kButtons) swipeButton = swipeButton || (ButtonReleased(b) && (SwipeEnable & b));
      // Only if a released button is swipe-enabled.
      if (swipeButton) PickCoastingSpeed();
    }
    if (FSwipeActiveFlag) FKey[InputKeySwipeActive] = 1;
  } else {
    // Disabled swipes drop all swipe state, coasting included.
    ClearSwipe();
  }
  // k. Coasting.
  Coast(dt);
  // l. Touch pan of this frame; a pan that ended in the last frame is over.
  if (FGestureFlags & kGestureEnded) {
    FGestureActive.clear();
    FGestureParam.fill(0);
    FGestureFlags = 0;
  }
  FGestureAX = FGestureAY = 0;
  // The pan of this frame is handed out and the sum starts again at 0.
  if (FGestureActive == u"pan") {
    FGestureAX = FGestureParam[0];
    FGestureAY = FGestureParam[1];
    FGestureParam[0] = FGestureParam[1] = 0;
  }
  // m. Events consumed.
  if (FMouseUpLeft) FMouseDownLeft = false;
  if (FMouseUpRight) FMouseDownRight = false;
  if (FMouseUpMiddle) FMouseDownMiddle = false;
  FMouseUpLeft = FMouseUpRight = FMouseUpMiddle = false;
  if (FTouchDeviceUp) FTouchDeviceDown = false;
  FTouchDeviceUp = false;
  // An end reported this frame becomes ended, which step l clears at the next scan.
  FGestureFlags = (FGestureFlags & kGestureEnd) ? kGestureEnded : 0;
  FPreTime = FScanTime;
}

// ============================================================ swipes

void TInput::ClearSwipe() {
  FSwipeActiveFlag = false;
  FSwipeEasingCancel = false;
  FSwipeDownX = FSwipeDownY = NoSwipe;
  FSwipeEasingSatX = FSwipeEasingSatY = FSwipeEasingPreSatX = FSwipeEasingPreSatY = 0;
  FSwipeEasingAX = FSwipeEasingAY = 0;
  FSwipeEasingSatDiffTime = 0;
  FSwipeEasingStackAX.fill(0);
  FSwipeEasingStackAY.fill(0);
  FSwipeEasingStackDt.fill(0);
  FSwipeEasingStackIndex = 0;
}

void TInput::PushSwipeHistory(double ax, double ay, int64_t dt) {
  const size_t i = size_t(FSwipeEasingStackIndex);
  FSwipeEasingStackAX[i] = ax;
  FSwipeEasingStackAY[i] = ay;
  FSwipeEasingStackDt[i] = int32_t(std::clamp<int64_t>(dt, 0, INT32_MAX));
  // A ring of SwipeStackSize entries; the index points at the oldest, next to be overwritten.
  FSwipeEasingStackIndex = (FSwipeEasingStackIndex + 1) % SwipeStackSize;
}

// The release of a swipe: the fastest movement of its last frames (the
// last one may have slowed down before the button came up) becomes the
// coasting speed.
void TInput::PickCoastingSpeed() {
  // With no permitted frames the last drag speed stays the coasting speed.
  if (SwipeEasingPermitFrame <= 0) return;
  // The default of 4 gives a window of 64 ms.
  const int64_t window = int64_t(std::min(SwipeEasingPermitFrame, kMaxPermitFrames)) * kRepeatTickMs;
  // The last drag frame's speed is the start value, so a slower history never lowers it.
  double best = FSwipeEasingAX * FSwipeEasingAX + FSwipeEasingAY * FSwipeEasingAY;
  int64_t elapsed = 0;
  int32_t idx = FSwipeEasingStackIndex;
  // Walks back from the newest entry; the entry that makes elapsed reach the window is still
  // checked, so with 16-ms frames and the default exactly 4 entries are looked at.
  for (int32_t n = 0; n < std::min(kMaxHistoryScan, SwipeStackSize) && elapsed < window; ++n) {
    idx = (idx + SwipeStackSize - 1) % SwipeStackSize;
    const double ax = FSwipeEasingStackAX[size_t(idx)], ay = FSwipeEasingStackAY[size_t(idx)];
    const double v2 = ax * ax + ay * ay;
    // A history speed must also be above the minimum drag speed to win.
    if (v2 > kSwipeMinSpeed2 && v2 > best) {
      best = v2;
      FSwipeEasingAX = ax;
      FSwipeEasingAY = ay;
    }
    elapsed += FSwipeEasingStackDt[size_t(idx)];
  }
}

void TInput::Coast(int64_t dt) {
  FSwipeEasingPreSatX = FSwipeEasingSatX;
  FSwipeEasingPreSatY = FSwipeEasingSatY;
  // Time is stepped in fixed ticks, and what is left over carries to the next frame.
  FSwipeEasingSatDiffTime += dt;
  // A backlog over a second is cut to 100 ms, about five steps, so a stalled frame does not coast
  // far at once.
  if (FSwipeEasingSatDiffTime > 1000) FSwipeEasingSatDiffTime = 100;
  const double k = (100.0 - SwipeEasingIntense) * 0.01;
  // SwipeEasingIntense 80 gives k = 0.2 and f = 0.96 * 0.96 = 0.9216 per step; 0 gives f = 0, and
  // any k squared above 1 is held at 0 by the max.
  const double f = std::max(0.0, 0.96 * (1.0 - k * k));
  // Steps start at 12 ms left but use up 20: a 16-ms frame makes one step, a 40-ms frame two (40,
  // 20, then 0).
  while (FSwipeEasingSatDiffTime >= 12) {
    FSwipeEasingSatX += FSwipeEasingAX;
    FSwipeEasingSatY += FSwipeEasingAY;
    FSwipeEasingAX *= f;
    FSwipeEasingAY *= f;
    // Speeds below 1 px per tick stop the coasting.
    if (FSwipeEasingAX * FSwipeEasingAX + FSwipeEasingAY * FSwipeEasingAY < 1) FSwipeEasingAX = FSwipeEasingAY = 0;
    FSwipeEasingSatDiffTime = std::max<int64_t>(0, FSwipeEasingSatDiffTime - 20);
  }
}

void TInput::SwipeEasingStop() {
  FSwipeEasingAX = FSwipeEasingAY = 0;
  // Previous and current offset are made equal, so no further coasted movement is reported.
  FSwipeEasingPreSatX = FSwipeEasingSatX;
  FSwipeEasingPreSatY = FSwipeEasingSatY;
}

// ============================================================ queries

bool TInput::ModifiersMatch(int32_t code, int32_t key) const {
  const int32_t want = code & kModifierMask;
  // A modifier key asked for without modifier bits matches, since holding it would otherwise
  // always add to the state and fail the test.
  if (want == 0 && IsModifierKey(key)) return true;
  int32_t now = 0;
  if (FShiftState & InputShiftCtrl) now |= InputModCtrl;
  if (FShiftState & InputShiftAlt) now |= InputModAlt;
  if (FShiftState & InputShiftShift) now |= InputModShift;
  // The held modifiers must equal the wanted ones exactly: a code asking for Ctrl fails while Ctrl
  // and Shift are held.
  return want == now;
}

bool TInput::GetKey(int32_t code) const {
  const int32_t key = code & kKeyNumberMask;
  // Key numbers past the snapshot never match.
  if (key >= InputKeyCount) return false;
  if (!ModifiersMatch(code, key)) return false;
  const bool now = FKey[size_t(key)] != 0, before = PKey[size_t(key)] != 0;
  // Held for at least CallBackTime ms since the frame it went down.
  const bool repeating = now && FScanTime - FTime[size_t(key)] >= CallBackTime;
  const bool isButton = key == 1 || key == 2 || key == 4;
  const int32_t gestureButton = GestureButton(key);
  // Gesture keys count in the click-safe modes only for enabled buttons.
  if (gestureButton != 0 && (MouseGestureEnable & gestureButton) == 0) {
    // Modes 1, 9 and 0xC report these gesture keys as never matching.
    const int32_t mode = (code >> 16) & 0xF;
    if (mode == 0x1 || mode == 0x9 || mode == 0xC) return false;
  }
  switch ((code >> 16) & 0xF) {
    case 0x0: case 0x8:
      // The query mode is bits 16..19; modes 8..0xB answer like 0..3. Here: went down this frame.
      return now && !before;
    case 0x1: case 0x9:
      if (!(before && !now)) return false;
      // A button's release counts only as a click: no drag, gesture, swipe or coast-cancelling
      // press.
      if (isButton)
        return !FMouseDragFlag && !FGestureActiveFlag && !FSwipeActiveFlag && !FSwipeEasingCancel;
      // A gesture key counts as released only when its button is released.
      if (gestureButton != 0) return ButtonReleased(gestureButton);
      return true;
    case 0x2: case 0xA:
      // Down this frame or repeating.
      return (now && !before) || repeating;
    case 0x3: case 0xB:
      return repeating;
    case 0x4:
      return now;
    case 0x5:
      return before && !now;
    case 0xC:
      if (!now) return false;
      // A button held as a click, not yet dragging.
      if (isButton) return !FMouseDragFlag && !FGestureActiveFlag && !FSwipeActiveFlag;
      // A gesture key counts while its button is still held.
      if (gestureButton != 0) return FKey[size_t(gestureButton)] != 0;
      return true;
    default:
      return false;
  }
}

void TInput::GetGestureInfo(bool inputMaskEnable, int32_t& downx, int32_t& downy, int32_t& mx, int32_t& my,
                            int32_t& key, int32_t& gesNo) const {
  downx = FDownX;
  downy = FDownY;
  mx = FMX;
  my = FMY;
  const int32_t dx = FMX - FDownX, dy = FMY - FDownY;
  // The direction is given whenever the pointer is far enough from the down point, even without a
  // drag flag.
  gesNo = RoundedDistance(dx, dy) > FGestureLength ? GestureDirection(dx, dy, MouseGesture8Mode) : -1;
  key = 0;
  // The buttons are only reported while dragging.
  if (FMouseDragFlag) {
    key = HeldButtons();
    if (inputMaskEnable) key &= MouseGestureEnable;
  }
}

void TInput::GetSwipeInfo(bool inputMaskEnable, int32_t& downx, int32_t& downy, int32_t& mx, int32_t& my,
                          int32_t& key, int32_t& dir, int32_t& ax, int32_t& ay) {
  key = 0;
  downx = downy = 0;
  ax = ay = 0;
  mx = FMX;
  my = FMY;
  dir = -1;
  auto direction = [](int32_t dx, int32_t dy) {
    // Four directions only; a tie goes to the vertical axis.
    if (std::abs(int64_t(dy)) >= std::abs(int64_t(dx))) return dy > 0 ? InputDirDown : InputDirUp;
    return dx < 0 ? InputDirLeft : InputDirRight;
  };
  // In gesture mode a pan is reported as a left-button swipe, and any mouse coasting is stopped.
  if (FTouchDeviceMode == TInputTouchDeviceMode::itmGestureAPI && FGestureActive == u"pan") {
    key = inputMaskEnable && (SwipeEnable & 1) == 0 ? 0 : 1;
    ax = FGestureAX;
    ay = FGestureAY;
    downx = FSwipeDownX;
    downy = FSwipeDownY;
    // The direction is from the drag's down point to the swipe's start point.
    dir = direction(FSwipeDownX - FDownX, FSwipeDownY - FDownY);
    FSwipeEasingAX = FSwipeEasingAY = 0;
    return;
  }
  const double v2 = FSwipeEasingAX * FSwipeEasingAX + FSwipeEasingAY * FSwipeEasingAY;
  // Nothing to report without a started swipe and with coasting at or below 0.5.
  if (FSwipeDownX == NoSwipe && v2 <= kCoastingSpeed2) return;
  downx = FSwipeDownX;
  downy = FSwipeDownY;
  // While dragging, the movement is the pointer's movement of this frame.
  ax = FMX - FPreMX;
  ay = FMY - FPreMY;
  dir = direction(FSwipeDownX - FDownX, FSwipeDownY - FDownY);
  if (FMouseDragFlag) {
    key = HeldButtons();
    if (inputMaskEnable) key &= SwipeEnable;
  }
  // With no button held and speed left, the swipe is coasting: key -1.
  if (HeldButtons() == 0 && v2 >= kCoastingSpeed2) {
    key = -1;
    // The integer change of the coasted offset: SatX 12.7 after 3.2 gives 12 - 3 = 9.
    ax = int32_t(std::trunc(FSwipeEasingSatX)) - int32_t(std::trunc(FSwipeEasingPreSatX));
    ay = int32_t(std::trunc(FSwipeEasingSatY)) - int32_t(std::trunc(FSwipeEasingPreSatY));
  }
}

// ============================================================ pointer and injection

void TInput::SetMousePosition(int32_t x, int32_t y) {
  // Clamped in game coordinates, then turned into client coordinates for the host.
  x = ClampCoord(x);
  y = ClampCoord(y);
  if (FHost.SrcToScreen) FHost.SrcToScreen(x, y);
  if (FHost.WarpPointer) FHost.WarpPointer(x, y);
  // The next scan takes the new position even when the host reports no
  // movement for a warp.
  FMouseX = x;
  FMouseY = y;
  FMouseInputFlag = true;
}

void TInput::ShowMouseCursor(bool b, bool forceRefresh) {
  FShowCursor = b;
  // Showing the cursor restarts the stillness timer.
  if (b) FHideCursorCount = 0;
  UpdateCursor(forceRefresh);
}

void TInput::HideCursorTime(int32_t time) {
  // A new time restarts the stillness count.
  FHideCursorTime = std::max(0, time);
  FHideCursorCount = 0;
}

void TInput::Send(TWindowEventKind kind, int key, int wheel) {
  // Without an Inject hook nothing is sent.
  if (!FHost.Inject) return;
  TWindowEvent e;
  e.Kind = kind;
  e.Key = key;
  e.Wheel = wheel;
  // Injected events carry the last client position the device knows.
  e.X = FMouseX;
  e.Y = FMouseY;
  FHost.Inject(e);
}

void TInput::SetKey(int32_t k) {
  using K = TWindowEventKind;
  static constexpr struct {
    int32_t Bit;
    int Vk;
  } kMods[3] = {{InputModCtrl, kVkControl}, {InputModAlt, kVkMenu}, {InputModShift, kVkShift}};
  // Modifiers go down first and come up again, last first, whatever the
  // key does: none may stay held.
  for (const auto& m : kMods)
    if (k & m.Bit) Send(K::weKeyDown, m.Vk);
  // The modifier bits and the mode are kept out of the key number.
  const int32_t key = k & kKeyNumberMask;
  const int32_t mode = (k >> 16) & 0xF;
  if (key == InputKeyWheelUp || key == InputKeyWheelDown) {
    // One notch, 120 per the window's convention.
    Send(K::weMouseWheel, 0, key == InputKeyWheelUp ? 120 : -120);
  } else if (key > 0 && key < 256) {
    // Modes 0, 2, 3 and 4 press the key, 1..4 release it: 0 only presses, 1 only releases, 2..4 do
    // both, any other mode sends no key.
    if (mode == 0x0 || mode == 0x2 || mode == 0x3 || mode == 0x4) Send(K::weKeyDown, key);
    if (mode >= 0x1 && mode <= 0x4) Send(K::weKeyUp, key);
  }
  // Released in reverse order: Shift, then Alt, then Ctrl.
  for (int i = 2; i >= 0; --i)
    if (k & kMods[i].Bit) Send(K::weKeyUp, kMods[i].Vk);
}

}  // namespace kel
