/*
 * Wraps one owned message window so the object manager can treat it like any other scene object.
 * Stepping, drawing, mouse moves, hit tests, sort priority, select point and matrix all forward to
 * the window, with a few rules of its own added. Click passes a click on only while the window is
 * busy and the click's mask meets the window's input mask. MessageWait turns the window's state
 * into a wait state.
 */
#include "scene/MessageObject.h"

#include <algorithm>
#include <cmath>

namespace kel {

TKelMessageObject::TKelMessageObject(std::u16string name, TKelObjectDataType type,
                                     std::unique_ptr<TMessageLib> window)
    : TKelObjectDataCustom(std::move(name), type, KelObjectKind(type).SelectType), FWindow(std::move(window)) {}

TKelMessageObject::TKelMessageObject(std::u16string name, TKelObjectDataType type, TImageFileReader reader,
                                     const TMessageEnvironment* env)
    : TKelMessageObject(std::move(name), type, std::make_unique<TMessageLib>(std::move(reader), env)) {
  // Only this constructor turns the configured text speed on; the protected one keeps whatever the
  // derived kind set on its window.
  FWindow->UseConfigTextSpeed = true;
}

void TKelMessageObject::TimeMove(TARGB8888CellDraw* dest, uint32_t mask, int32_t t, int32_t) {
  FWindow->TimeMove(dest, mask, t);
}

void TKelMessageObject::Draw(TARGB8888CellDraw& dest, uint32_t mask, const TMatrix4& mat, int32_t tf) {
  FWindow->Draw(dest, mask, mat, 255, 0, 0xFFFFFF, tf);
}

void TKelMessageObject::MouseMove(uint32_t mask, uint32_t shift, int32_t x, int32_t y) {
  FWindow->MouseMove(mask, shift, x, y);
}

bool TKelMessageObject::Click(uint32_t mask, int32_t, int32_t) {
  const TmlState before = FWindow->GetMessageState();
  // False tells the caller the click was not taken, either because the window is in mlNormal or
  // because no bit is shared: mask 2 against InputMask 1 gives 0.
  if (before == mlNormal || (mask & FWindow->ImgData.InputMask) == 0) return false;
  FWindow->MessageClick(mask, false);
  return true;
}

int32_t TKelMessageObject::GetSortPri() const {
  // The sum is made in double so it cannot overflow int32. The anchor Z is truncated toward zero,
  // so pri 10 with anchor Z -2.7 gives 8; pri 2147483647 plus 5 clamps back to 2147483647.
  const double pri = double(FWindow->ImgData.pri) + std::trunc(double(FWindow->AnchorPriZ()));
  return int32_t(std::clamp(pri, -2147483648.0, 2147483647.0));
}

bool TKelMessageObject::CheckHitArea(uint32_t mask, int32_t x, int32_t y) const {
  return FWindow->GetEnable() && FWindow->CheckHitArea(mask, x, y);
}

bool TKelMessageObject::SelectPoint(TKelSelectPoint& p) const {
  const TILSaveData& d = FWindow->ImgData;
  // A select anchor of (0, 0) means none, so a point at exactly the origin can never be a select
  // point.
  if (d.SelectAX == 0 && d.SelectAY == 0) return false;
  p.AX = d.SelectAX, p.AY = d.SelectAY, p.TabOrder = d.TabOrder;
  // AX/AY keep the raw anchor, while X/Y get it mapped through the window's current matrix.
  FWindow->Matrix().Apply(float(d.SelectAX), float(d.SelectAY), p.X, p.Y);
  return true;
}

bool TKelMessageObject::CurrentMatrix(TMatrix4& mat) const {
  mat = FWindow->Matrix();
  return true;
}

TMessageWaitState TKelMessageObject::MessageWait() const {
  // Any other state, mlNormal included, reports idle.
  switch (FWindow->GetMessageState()) {
    case mlTextOut: return TMessageWaitState::mwTextOut;
    case mlScrollWait: return TMessageWaitState::mwScrollWait;
    default: return TMessageWaitState::mwIdle;
  }
}

}  // namespace kel
