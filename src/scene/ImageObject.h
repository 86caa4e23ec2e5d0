// TKelImageObject: the object behind "img" and "simg" variables: a
// TImageLib placed in the scene by the object manager.  The manager steps,
// draws, moves the mouse over and hit-tests it through the virtual
// operations of TKelObjectDataCustom; the image commands reach the picture
// through ImageLib().  Its saved payload is the picture's saved state.  A
// plain picture takes no clicks (buttons do): a click on it reaches the
// script's click waits as a click anywhere else does.
#pragma once

#include <string>

#include "scene/ImageLib.h"
#include "scene/KelObjectDataCustom.h"

namespace kel {

class TKelImageObject final : public TKelObjectDataCustom {
 public:
  TKelImageObject(std::u16string name, TKelObjectDataType type, TImageFileReader reader);

  TImageLib* ImageLib() override { return &FImage; }
  const TImageLib& Image() const { return FImage; }

  void Init() override { FImage.Init(); }
  void TimeMove(TARGB8888CellDraw* dest, uint32_t mask, int32_t t, int32_t rt) override;
  void Draw(TARGB8888CellDraw& dest, uint32_t mask, const TMatrix4& mat, int32_t tf) override;
  void MouseMove(uint32_t mask, uint32_t shift, int32_t x, int32_t y) override;
  int32_t GetSortPri() const override;
  bool CheckHitArea(uint32_t mask, int32_t x, int32_t y) const override;
  bool MouseInterception() const override { return FImage.ImgData.MouseInterception != 0; }
  bool SelectPoint(TKelSelectPoint& p) const override;
  bool CurrentMatrix(TMatrix4& mat) const override;
  void SetAnchorResolver(TKelAnchorResolver resolver) override { FImage.SetAnchorResolver(std::move(resolver)); }
  std::u16string_view AnchorName() const override { return FImage.AnchorName(); }

 protected:
  void SavePayload(TBinaryWriter& w) const override { FImage.SaveToStream(w); }
  bool LoadPayload(TBinaryReader& r) override { return FImage.LoadFromStream(r); }

 private:
  TImageLib FImage;
};

// "csr" and "scsr": handles on the thread's cursor and system cursor
// images, which the manager owns, steps and draws; the image commands reach
// them through ImageLib().
class TKelCursorObject final : public TKelObjectDataCustom {
 public:
  TKelCursorObject(std::u16string name, TKelObjectDataType type, TImageLib* image)
      : TKelObjectDataCustom(std::move(name), type, KelObjectKind(type).SelectType), FImage(image) {}
  TImageLib* ImageLib() override { return FImage; }

 private:
  TImageLib* FImage;
};

}  // namespace kel
