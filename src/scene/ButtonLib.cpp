#include "scene/ButtonLib.h"

#include <algorithm>
#include <cstring>

namespace kel {

namespace {

constexpr int32_t FarPoint = 0x10000000;  // outside every hit area

}  // namespace

TButtonLib::TButtonLib(TImageFileReader reader, const TMessageEnvironment* env) : TMessageLib(std::move(reader), env) {
  FScroll = false;
  FAutoScroll = true;
  FAutoShow = false;
  FSpeed = -1;
  ResetButtonData();
}

void TButtonLib::ResetButtonData() {
  std::memset(&BtnData, 0, sizeof BtnData);
  BtnData.FormatVersion = ButtonFormatVersion;
}

void TButtonLib::Init() {
  TMessageLib::Init();
  ResetButtonData();
}

void TButtonLib::CopyFrom(const TButtonLib& src) {
  TMessageLib::CopyFrom(src);
  BtnData = src.BtnData;
}

// ============================================================ motions

bool TButtonLib::LockMotionPlaying() const {
  for (TWellKnown w : {wmOnLock, wmOnLockOnMouse, wmOnLockOnMouseDown, wmOnLockOffMouse, wmOnLockEnable,
                       wmOnLockDisable})
    if (Playing(w)) return true;
  return false;
}

bool TButtonLib::CheckMotionPlaying() const {
  for (TWellKnown w : {wmOnCheck, wmOnCheckOnMouse, wmOnCheckOnMouseDown, wmOnCheckOffMouse, wmOnCheckClick,
                       wmOnCheckEnable, wmOnCheckDisable})
    if (Playing(w)) return true;
  return false;
}

void TButtonLib::Pick(TWellKnown a, TWellKnown b, TWellKnown c) {
  for (TWellKnown w : {a, b, c})
    if (FWellKnown[w] >= 0) {
      SetMotion(FWellKnown[w], false);
      return;
    }
}

void TButtonLib::MouseStateUpdate() {
  if (!GetEnable()) return;
  const bool pressed = FMouseDownFlag;
  const bool hit = pressed || CheckHitArea(0xFFFFFFFFu, ImgData.MouseX, ImgData.MouseY);
  // The locked and checked states share one rule over their own motions.
  auto state = [&](bool lockMotionPlaying, TWellKnown rest, TWellKnown onMouse, TWellKnown onDown,
                   TWellKnown offMouse) {
    if (!lockMotionPlaying && FWellKnown[rest] >= 0) SetMotion(FWellKnown[rest], false);
    FHit = hit;
    if (hit) {
      if (pressed)
        Pick(onDown, onMouse, rest);
      else
        Pick(onMouse, onMouse, rest);
    } else if (Playing(onMouse) || Playing(onDown)) {
      Pick(offMouse, offMouse, rest);
    }
  };
  if (Locked()) {
    state(LockMotionPlaying(), wmOnLock, wmOnLockOnMouse, wmOnLockOnMouseDown, wmOnLockOffMouse);
    return;
  }
  if (Checked()) {
    state(CheckMotionPlaying(), wmOnCheck, wmOnCheckOnMouse, wmOnCheckOnMouseDown, wmOnCheckOffMouse);
    return;
  }
  if (LockMotionPlaying())
    Pick(wmOffLock, wmOffLock, wmOffMouse);
  else if (CheckMotionPlaying())
    Pick(wmOffCheck, wmOffCheck, wmOffMouse);
  else if (Playing(wmOnClick) && FWellKnown[wmOffMouse] >= 0)
    SetMotion(FWellKnown[wmOffMouse], false);
  TMessageLib::MouseStateUpdate();
}

void TButtonLib::SetLock(bool p) {
  BtnData.Locked = p ? 1 : 0;
  MouseStateUpdate();
}

void TButtonLib::SetCheck(bool p) {
  BtnData.Checked = p ? 1 : 0;
  MouseStateUpdate();
  if (p) {
    if (FOnCheck) FOnCheck();
  } else if (FOffCheck) {
    FOffCheck();
  }
}

void TButtonLib::MouseLeave(uint32_t mask, uint32_t shift) {
  FMouseDownFlag = false;
  MouseMove(mask, shift, FarPoint, FarPoint);
}

// ============================================================ clicks

bool TButtonLib::Click(uint32_t m, int32_t x, int32_t y) {
  if (!GetEnable() || (m & ImgData.InputMask) == 0) return false;
  ImgData.MouseX = x, ImgData.MouseY = y;
  if (Locked()) return false;
  if (!CheckHitArea(0xFFFFFFFFu, x, y) || !CheckHitArea(0xFFFFFFFFu, FDownX, FDownY)) return false;
  const TWellKnown motion = Checked() ? wmOnCheckClick : wmOnClick;
  if (FWellKnown[motion] >= 0) SetMotion(FWellKnown[motion], true);
  BtnData.EventCounter = ClickEventSteps;
  if (FOnClick) FOnClick();
  return true;
}

bool TButtonLib::ScriptClick(uint32_t m) {
  // The select point in scene coordinates: the button's position plus the
  // point, through its alignment and size.
  float fx = 0, fy = 0;
  Matrix().Apply(float(ImgData.SelectAX), float(ImgData.SelectAY), fx, fy);
  const int32_t x = int32_t(std::clamp(fx, -1.0e9f, 1.0e9f)), y = int32_t(std::clamp(fy, -1.0e9f, 1.0e9f));
  // A script's click has no press of its own: it counts as pressed where
  // it clicks, not where the player last pressed.
  const int32_t downX = FDownX, downY = FDownY;
  FDownX = x, FDownY = y;
  const bool took = Click(m, x, y);
  FDownX = downX, FDownY = downY;
  return took;
}

// ============================================================ display and time

void TButtonLib::Show(bool reset) {
  const bool was = GetEnable();
  TMessageLib::Show(reset);
  if (was || !GetEnable()) return;
  if (Locked() && FWellKnown[wmOnLockEnable] >= 0)
    SetMotion(FWellKnown[wmOnLockEnable], true);
  else if (Checked() && FWellKnown[wmOnCheckEnable] >= 0)
    SetMotion(FWellKnown[wmOnCheckEnable], true);
}

void TButtonLib::Hide(bool reset) {
  TWellKnown motion = wmDisable;
  if (Locked() && FWellKnown[wmOnLockDisable] >= 0)
    motion = wmOnLockDisable;
  else if (Checked() && FWellKnown[wmOnCheckDisable] >= 0)
    motion = wmOnCheckDisable;
  // The window hides by playing its disable motion; the state's own one
  // stands in for "*Disable" during the call.
  const int32_t disable = FWellKnown[wmDisable];
  FWellKnown[wmDisable] = FWellKnown[motion];
  TMessageLib::Hide(reset);
  FWellKnown[wmDisable] = disable;
}

void TButtonLib::TimeMove(TARGB8888CellDraw* dest, uint32_t m, int32_t tt) {
  TMessageLib::TimeMove(dest, m, tt);
  // A state's disable motion ends the display when it ends, as "*Disable"
  // does for every image.
  if (ImgData.State == isEnable && !ImgData.EnableFlag && (Playing(wmOnLockDisable) || Playing(wmOnCheckDisable)) &&
      Play.GetEndOfMotion())
    Disable();
  if (BtnData.EventCounter > 0) --BtnData.EventCounter;
}

// ============================================================ saved state

bool TButtonLib::SaveToStream(TBinaryWriter& w) const {
  // The window's part is written whole even when a text had to be cut
  // short (false), so the button record always follows it and loads.
  const bool whole = TMessageLib::SaveToStream(w);
  TBLSaveData d = BtnData;
  d.FormatVersion = ButtonFormatVersion;
  w.Bytes(&d, sizeof d);
  return whole;
}

bool TButtonLib::LoadFromStream(TBinaryReader& r) {
  // The window's part is parsed on a scratch window first, so that a
  // damaged button record leaves this button as it was.
  TBinaryReader probe = r;
  {
    // No environment: the trial neither reports nor feeds the auto-play wait.
    TMessageLib scratch(FReader, nullptr);
    if (!scratch.LoadFromStream(probe)) return false;
  }
  TBLSaveData d;
  if (!probe.Bytes(&d, sizeof d)) return false;
  if (d.FormatVersion < 1 || d.FormatVersion > ButtonFormatVersion) return false;
  if (!TMessageLib::LoadFromStream(r) || !r.Skip(sizeof d)) return false;
  d.EventCounter = std::clamp(int32_t(d.EventCounter), 0, ClickEventSteps);
  d.Checked = d.Checked ? 1 : 0;
  d.Locked = d.Locked ? 1 : 0;
  BtnData = d;
  return true;
}

}  // namespace kel
