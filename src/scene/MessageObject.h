// TKelMessageObject: the object behind "msg" variables: a message window
// (TMessageLib) placed in the scene by the object manager.  It steps, draws,
// moves the mouse over and hit-tests the window like an image object; the
// image commands reach the window's picture through ImageLib() and the
// message commands through Window().  A click offered by the manager goes
// to the window (MessageClick), which takes it while it is typing or
// waiting to scroll.  The '\msg' wait reads the window's state through
// MessageWait().  Its saved payload is the window's saved state.
//
// Kinds built on message windows (buttons) derive from this class and hand
// their own window to the protected constructor.
#pragma once

#include <memory>
#include <string>

#include "scene/KelObjectDataCustom.h"
#include "scene/MessageLib.h"

namespace kel {

class TKelMessageObject : public TKelObjectDataCustom {
 public:
  // A "msg" object with a plain window that takes the configured text speed.
  TKelMessageObject(std::u16string name, TKelObjectDataType type, TImageFileReader reader,
                    const TMessageEnvironment* env);

  TImageLib* ImageLib() override { return FWindow.get(); }
  TMessageLib& Window() { return *FWindow; }
  const TMessageLib& Window() const { return *FWindow; }

  void Init() override { FWindow->Init(); }
  void TimeMove(TARGB8888CellDraw* dest, uint32_t mask, int32_t t, int32_t rt) override;
  void Draw(TARGB8888CellDraw& dest, uint32_t mask, const TMatrix4& mat, int32_t tf) override;
  void MouseMove(uint32_t mask, uint32_t shift, int32_t x, int32_t y) override;
  bool Click(uint32_t mask, int32_t x, int32_t y) override;
  int32_t GetSortPri() const override;
  bool CheckHitArea(uint32_t mask, int32_t x, int32_t y) const override;
  bool MouseInterception() const override { return FWindow->ImgData.MouseInterception != 0; }
  bool SelectPoint(TKelSelectPoint& p) const override;
  bool CurrentMatrix(TMatrix4& mat) const override;
  void SetAnchorResolver(TKelAnchorResolver resolver) override { FWindow->SetAnchorResolver(std::move(resolver)); }
  std::u16string_view AnchorName() const override { return FWindow->AnchorName(); }
  TMessageWaitState MessageWait() const override;

 protected:
  // For derived kinds: window is the object's own (never null).
  TKelMessageObject(std::u16string name, TKelObjectDataType type, std::unique_ptr<TMessageLib> window);

  void SavePayload(TBinaryWriter& w) const override { FWindow->SaveToStream(w); }
  bool LoadPayload(TBinaryReader& r) override { return FWindow->LoadFromStream(r); }

  std::unique_ptr<TMessageLib> FWindow;
};

}  // namespace kel
