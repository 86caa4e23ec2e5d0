/*
 * Forwards each scene-object operation to the owned TImageScrollBar, so the object manager can
 * step, draw, hit-test and sort the bar like any other custom object.
 */
#include "scene/ScrollBarObject.h"

#include <algorithm>
#include <cmath>

namespace kel {

TKelScrollBarObject::TKelScrollBarObject(std::u16string name, TImageFileReader reader)
    : TKelObjectDataCustom(std::move(name), dtBar, KelObjectKind(dtBar).SelectType), FBar(std::move(reader)) {}

void TKelScrollBarObject::TimeMove(TARGB8888CellDraw* dest, uint32_t mask, int32_t t, int32_t) {
  FBar.TimeMove(dest, mask, t, false);
}

void TKelScrollBarObject::Draw(TARGB8888CellDraw& dest, uint32_t mask, const TMatrix4& mat, int32_t tf) {
  FBar.Draw(dest, mask, mat, tf);
}

void TKelScrollBarObject::MouseMove(uint32_t mask, uint32_t shift, int32_t x, int32_t y) {
  FBar.MouseMove(mask, shift, x, y);
}

int32_t TKelScrollBarObject::GetSortPri() const {
  // The sum is taken in double so it cannot overflow before clamping; e.g. pri 2147483647 plus an
  // AnchorPriZ of 5.7 (truncated to 5) gives 2147483652, clamped to 2147483647.
  const double pri = double(FBar.Data.pri) + std::trunc(double(FBar.Bar->AnchorPriZ()));
  return int32_t(std::clamp(pri, -2147483648.0, 2147483647.0));
}

bool TKelScrollBarObject::CheckHitArea(uint32_t mask, int32_t x, int32_t y) const {
  // A disabled bar never reports a hit, whatever its area.
  return FBar.GetEnable() && FBar.CheckHitArea(mask, x, y);
}

bool TKelScrollBarObject::CurrentMatrix(TMatrix4& mat) const {
  mat = FBar.Bar->Matrix();
  return true;
}

}  // namespace kel
