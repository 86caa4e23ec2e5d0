// TTouchDevice: turns the window's finger events into the input device's
// touch points and pan gestures.
//
// Only the primary finger (the first one down while no other is) counts;
// other fingers are ignored until every finger is up.  By mode:
//   legacy   nothing: the host already turns touches into mouse events;
//   touch    the primary finger is the touch point (TInput::TouchDown ...);
//   gesture  the primary finger's movement is a "pan" (TInput::PanBegin ...),
//            accumulated by the device in game coordinates.
// A change of mode ends whatever contact was going on.  Main thread only.
#pragma once

#include <cstdint>
#include <set>

#include "platform/Window.h"

namespace kel {

class TInput;
enum class TInputTouchDeviceMode : uint8_t;

class TTouchDevice {
 public:
  explicit TTouchDevice(TInput& input) : FInput(input) {}

  void SetMode(TInputTouchDeviceMode mode);
  TInputTouchDeviceMode Mode() const { return FMode; }
  // A weFingerDown / weFingerMove / weFingerUp event; false for others and
  // for fingers the mode ignores.
  bool HandleEvent(const TWindowEvent& e);
  // The fingers on the screen now.
  int32_t Points() const { return int32_t(FFingers.size()); }
  bool HasPrimary() const { return FHasPrimary; }

 private:
  void EndContact(int32_t x, int32_t y);

  TInput& FInput;
  TInputTouchDeviceMode FMode{};
  std::set<int> FFingers;
  bool FHasPrimary = false;
  int FPrimary = 0;
  int32_t FLastX = 0, FLastY = 0;
};

}  // namespace kel
