// TLockImage: a picture that can be locked (shown but inert).
//
// While locked it plays the lock motions of its animation instead of the
// plain hover motions: "*OnLock" at rest, "*OnLockOnMouse" under the
// pointer, "*OnLockOnMouseDown" pressed, "*OnLockOffMouse" when the pointer
// leaves.  Unlocking plays "*OffLock" (or "*OffMouse") and hands over to the
// plain mouse motions again.  The three parts of a scroll bar are lock
// images.
#pragma once

#include <cstdint>

#include "scene/ImageLib.h"

namespace kel {

class TLockImage : public TImageLib {
 public:
  explicit TLockImage(TImageFileReader reader = {}) : TImageLib(std::move(reader)) {}

  void Init() override;
  // Stores the flag; a change switches the motions at once unless quiet
  // (a saved state coming back already plays the right motion).
  void SetLock(bool b, bool quiet = false);
  bool Locked() const { return FLocked; }
  // The pointer has gone where this picture cannot see it (behind an object
  // that takes the mouse): hover ends and a held press no longer counts as
  // on the picture, but the button state is kept so that the press does not
  // begin again when the pointer returns.
  void MouseLeave(uint32_t mask, uint32_t shift);
  // Takes over the callbacks and hooks set on another part (used when a
  // part is replaced by a freshly loaded one).
  void TakeHooks(TLockImage& from);

 protected:
  void MouseStateUpdate() override;

 private:
  bool FLocked = false;
};

}  // namespace kel
