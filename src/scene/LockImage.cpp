/*
 * Switches a picture between its lock motions and the plain mouse motions of TImageLib. SetLock
 * stores the flag and, unless quiet or disabled, reruns MouseStateUpdate. That call picks the
 * motion from the flag, the hit area and the press state.
 */
#include "scene/LockImage.h"

#include "archive/TextUtil.h"

namespace kel {

namespace {

constexpr uint32_t ShiftLeft = 1u << 3;
constexpr int32_t FarPoint = 0x10000000;  // outside every hit area

bool StartsWithLower(std::u16string_view name, std::u16string_view prefix) {
  return name.size() >= prefix.size() && LowerAscii(name.substr(0, prefix.size())) == prefix;
}

}  // namespace

void TLockImage::Init() {
  TImageLib::Init();
  FLocked = false;
}

void TLockImage::SetLock(bool b, bool quiet) {
  if (b == FLocked) return;
  FLocked = b;
  if (GetEnable() && !quiet) MouseStateUpdate();
}

void TLockImage::MouseLeave(uint32_t mask, uint32_t shift) {
  FMouseDownFlag = false;
  // The press flag is cleared first so the hit test stops counting it; the far point then ends
  // hover through the normal move handling.
  MouseMove(mask, shift, FarPoint, FarPoint);
}

void TLockImage::TakeHooks(TLockImage& from) {
  FOnAction = from.FOnAction;
  FOnOverrideCheckHit = from.FOnOverrideCheckHit;
  FOnSound = from.FOnSound;
  FSND = from.FSND;
  FOnAnchorEvent = from.FOnAnchorEvent;
  EffectChannelCount = from.EffectChannelCount;
}

void TLockImage::MouseStateUpdate() {
  const std::u16string playing = GetMotionName();
  const bool lockPlaying = StartsWithLower(playing, u"*onlock");
  if (!FLocked) {
    if (lockPlaying) {
      // A negative entry means the animation lacks that motion, so "*OffMouse" stands in for
      // "*OffLock".
      const int32_t off = FWellKnown[wmOffLock] >= 0 ? FWellKnown[wmOffLock] : FWellKnown[wmOffMouse];
      SetMotion(off, false);
    }
    TImageLib::MouseStateUpdate();
    return;
  }
  const int32_t onLock = FWellKnown[wmOnLock];
  auto pick = [&](int32_t a, int32_t b) { SetMotion(a >= 0 ? a : b, false); };
  if (!lockPlaying) SetMotion(onLock, false);
  const bool hit = CheckHitArea(0xFFFFFFFFu, ImgData.MouseX, ImgData.MouseY) || FMouseDownFlag;
  FHit = hit;
  if (hit) {
    const bool pressed = (FPreShiftState & ShiftLeft) != 0;
    const int32_t onMouse = FWellKnown[wmOnLockOnMouse] >= 0 ? FWellKnown[wmOnLockOnMouse] : onLock;
    if (pressed)
      pick(FWellKnown[wmOnLockOnMouseDown], onMouse);
    else
      SetMotion(onMouse, false);
  } else if (StartsWithLower(GetMotionName(), u"*onlockonmouse")) {
    pick(FWellKnown[wmOnLockOffMouse], onLock);
  }
}

}  // namespace kel
