/*
 * Filters finger events down to one primary contact and forwards it to TInput as touch calls or
 * pan calls, depending on the mode. FFingers holds every finger down, and FHasPrimary/FPrimary
 * hold the one being forwarded. FLastX/FLastY keep its last position, so SetMode can end it there.
 */
#include "scene/TouchDevice.h"

#include "scene/Input.h"

namespace kel {

void TTouchDevice::SetMode(TInputTouchDeviceMode mode) {
  if (mode == FMode) return;
  // Closes the open contact in the old mode first, so the begin already sent gets its matching
  // end.
  if (FHasPrimary) EndContact(FLastX, FLastY);
  FFingers.clear();
  FMode = mode;
}

void TTouchDevice::EndContact(int32_t x, int32_t y) {
  if (FMode == TInputTouchDeviceMode::itmTouchAPI) FInput.TouchUp(x, y);
  if (FMode == TInputTouchDeviceMode::itmGestureAPI) FInput.PanEnd(x, y);
  FHasPrimary = false;
}

bool TTouchDevice::HandleEvent(const TWindowEvent& e) {
  using K = TWindowEventKind;
  if (FMode != TInputTouchDeviceMode::itmTouchAPI && FMode != TInputTouchDeviceMode::itmGestureAPI) return false;
  const bool touch = FMode == TInputTouchDeviceMode::itmTouchAPI;
  switch (e.Kind) {
    case K::weFingerDown:
      // Bounded: a host that loses finger-up events cannot grow the set.
      if (FFingers.size() < 64) FFingers.insert(e.Key);
      // A primary starts only when this is the sole finger down; e.g. if the primary lifts while
      // another finger stays, a new finger makes two, so nothing starts until every finger is up.
      if (FHasPrimary || FFingers.size() != 1) return false;
      FHasPrimary = true;
      FPrimary = e.Key;
      break;
    case K::weFingerMove:
      if (!FHasPrimary || e.Key != FPrimary) return false;
      break;
    case K::weFingerUp:
      FFingers.erase(e.Key);
      if (!FHasPrimary || e.Key != FPrimary) return false;
      break;
    default:
      return false;
  }
  // Only events of the primary reach here, so the saved position is always the primary's.
  FLastX = e.X;
  FLastY = e.Y;
  switch (e.Kind) {
    case K::weFingerDown:
      if (touch)
        FInput.TouchDown(e.X, e.Y);
      else
        FInput.PanBegin(e.X, e.Y);
      break;
    case K::weFingerMove:
      if (touch)
        FInput.TouchMove(e.X, e.Y);
      else
        FInput.PanMove(e.X, e.Y);
      break;
    default:
      EndContact(e.X, e.Y);
      break;
  }
  return true;
}

}  // namespace kel
