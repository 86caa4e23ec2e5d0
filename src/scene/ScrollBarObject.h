// TKelScrollBarObject: the object behind "bar" variables: a TImageScrollBar
// placed in the scene by the object manager.  The manager steps, draws,
// moves the mouse over and hit-tests it through the virtual operations of
// TKelObjectDataCustom; the "bar" commands reach the bar through
// ScrollBar().  Its saved payload is the bar's saved state.
#pragma once

#include <string>

#include "scene/ImageScrollBar.h"
#include "scene/KelObjectDataCustom.h"

namespace kel {

class TKelScrollBarObject final : public TKelObjectDataCustom {
 public:
  TKelScrollBarObject(std::u16string name, TImageFileReader reader);

  TImageScrollBar& ScrollBar() { return FBar; }
  const TImageScrollBar& ScrollBar() const { return FBar; }

  void Init() override { FBar.Init(); }
  void TimeMove(TARGB8888CellDraw* dest, uint32_t mask, int32_t t, int32_t rt) override;
  void Draw(TARGB8888CellDraw& dest, uint32_t mask, const TMatrix4& mat, int32_t tf) override;
  void MouseMove(uint32_t mask, uint32_t shift, int32_t x, int32_t y) override;
  void MouseLeave(uint32_t mask, uint32_t shift) override { FBar.MouseLeave(mask, shift); }
  int32_t GetSortPri() const override;
  bool CheckHitArea(uint32_t mask, int32_t x, int32_t y) const override;
  bool MouseInterception() const override { return FBar.Data.MouseInterception != 0; }
  bool CurrentMatrix(TMatrix4& mat) const override;
  void SetAnchorResolver(TKelAnchorResolver resolver) override { FBar.SetAnchorResolver(resolver); }
  std::u16string_view AnchorName() const override { return FBar.AnchorName(); }

 protected:
  void SavePayload(TBinaryWriter& w) const override { FBar.SaveToStream(w); }
  bool LoadPayload(TBinaryReader& r) override { return FBar.LoadFromStream(r); }

 private:
  TImageScrollBar FBar;
};

}  // namespace kel
