// TKelButtonObject: the object behind "btn" and "sbtn" (system layer)
// variables: a button (TButtonLib) placed in the scene by the object
// manager.  It is a message object whose window is a button, so the image
// and message commands reach it as they reach a message window; the button
// commands reach it through Button().  A click offered by the manager is the
// button's click (Click(mask, x, y)); the manager reports the clicked
// button to the script.  Its saved payload is the button's saved state.
#pragma once

#include <string>

#include "scene/ButtonLib.h"
#include "scene/MessageObject.h"

namespace kel {

class TKelButtonObject final : public TKelMessageObject {
 public:
  // type is dtBtn or dtSBtn.
  TKelButtonObject(std::u16string name, TKelObjectDataType type, TImageFileReader reader,
                   const TMessageEnvironment* env);

  TButtonLib& Button() { return *FButton; }
  const TButtonLib& Button() const { return *FButton; }

  bool Click(uint32_t mask, int32_t x, int32_t y) override { return FButton->Click(mask, x, y); }
  void MouseLeave(uint32_t mask, uint32_t shift) override { FButton->MouseLeave(mask, shift); }

 protected:
  void SavePayload(TBinaryWriter& w) const override { FButton->SaveToStream(w); }
  bool LoadPayload(TBinaryReader& r) override { return FButton->LoadFromStream(r); }

 private:
  TButtonLib* FButton;  // the window the base owns
};

}  // namespace kel
