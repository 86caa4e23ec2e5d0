/*
 * Forwards the scene object's stepping, drawing, mouse and hit-test calls to the TImageLib it
 * holds, and derives its sort priority, select point and matrix from that picture's saved data and
 * current matrix.
 */
#include "scene/ImageObject.h"

#include <algorithm>
#include <cmath>

namespace kel {

TKelImageObject::TKelImageObject(std::u16string name, TKelObjectDataType type, TImageFileReader reader)
    : TKelObjectDataCustom(std::move(name), type, KelObjectKind(type).SelectType), FImage(std::move(reader)) {}

void TKelImageObject::TimeMove(TARGB8888CellDraw* dest, uint32_t mask, int32_t t, int32_t) {
  FImage.TimeMove(dest, mask, t);
}

void TKelImageObject::Draw(TARGB8888CellDraw& dest, uint32_t mask, const TMatrix4& mat, int32_t tf) {
  FImage.Draw(dest, mask, mat, 255, 0, 0xFFFFFF, tf);
}

void TKelImageObject::MouseMove(uint32_t mask, uint32_t shift, int32_t x, int32_t y) {
  FImage.MouseMove(mask, shift, x, y);
}

int32_t TKelImageObject::GetSortPri() const {
  // The anchor's Z is truncated toward zero and the sum is kept in double, so a pri near INT32_MAX
  // cannot overflow before the clamp; e.g. pri 10 with anchor Z -2.7 gives 10 + (-2) = 8.
  const double pri = double(FImage.ImgData.pri) + std::trunc(double(FImage.AnchorPriZ()));
  return int32_t(std::clamp(pri, -2147483648.0, 2147483647.0));
}

bool TKelImageObject::CheckHitArea(uint32_t mask, int32_t x, int32_t y) const {
  return FImage.GetEnable() && FImage.CheckHitArea(mask, x, y);
}

bool TKelImageObject::SelectPoint(TKelSelectPoint& p) const {
  const TILSaveData& d = FImage.ImgData;
  // A select point at exactly (0, 0) counts as none, so such an image offers no select point.
  if (d.SelectAX == 0 && d.SelectAY == 0) return false;
  p.AX = d.SelectAX, p.AY = d.SelectAY, p.TabOrder = d.TabOrder;
  FImage.Matrix().Apply(float(d.SelectAX), float(d.SelectAY), p.X, p.Y);
  return true;
}

bool TKelImageObject::CurrentMatrix(TMatrix4& mat) const {
  mat = FImage.Matrix();
  return true;
}

}  // namespace kel
