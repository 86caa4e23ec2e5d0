// TButtonLib: a button, a message window whose animation reacts to the
// pointer with named motions.
//
// A button can be checked (a toggle) and locked (shown but inert); each
// state has its own hover, press, enable and disable motions:
//   plain    "*OnMouse" "*OnMouseDown" "*OffMouse" "*OnClick" "*Enable" "*Disable"
//   checked  "*OnCheck" "*OnCheckOnMouse" "*OnCheckOnMouseDown" "*OnCheckOffMouse"
//            "*OnCheckClick" "*OnCheckEnable" "*OnCheckDisable"; "*OffCheck" leaving it
//   locked   "*OnLock" "*OnLockOnMouse" "*OnLockOnMouseDown" "*OnLockOffMouse"
//            "*OnLockEnable" "*OnLockDisable"; "*OffLock" leaving it
// A missing motion falls back to the next one named by the state's rule
// (see MouseStateUpdate).  A click counts for the scripts: EventCounter is 4
// after it and falls by one per step.  The caption is typed at once.
//
// Saved state: the message window, then the 42-byte record TBLSaveData.
#pragma once

#include <cstdint>
#include <functional>

#include "scene/MessageLib.h"

namespace kel {

#pragma pack(push, 1)
struct TBLSaveData {
  int32_t FormatVersion;
  int32_t EventCounter;  // 4 after a click, falls by one per step
  uint8_t Checked;
  uint8_t Locked;
  uint8_t Dammy2[32];
};
#pragma pack(pop)
static_assert(sizeof(TBLSaveData) == 42);

class TButtonLib : public TMessageLib {
 public:
  static constexpr int32_t ButtonFormatVersion = 10;
  static constexpr int32_t ClickEventSteps = 4;

  explicit TButtonLib(TImageFileReader reader = {}, const TMessageEnvironment* env = nullptr);

  // The window's reset, then unchecked, unlocked, no click pending.
  void Init() override;
  void CopyFrom(const TButtonLib& src);

  // Show plays "*OnLockEnable" (locked), "*OnCheckEnable" (checked) or
  // "*Enable" when the button was hidden; Hide plays the matching disable
  // motion, which ends the display when it ends.
  void Show(bool reset) override;
  void Hide(bool reset) override;
  void SetLock(bool p);
  void SetCheck(bool p);
  bool Locked() const { return BtnData.Locked != 0; }
  bool Checked() const { return BtnData.Checked != 0; }
  // The player's (or a script's) click at (x, y): taken when the button is
  // shown, unlocked, meant for input mask m and hit both at (x, y) and
  // where the press began.
  bool Click(uint32_t m, int32_t x, int32_t y);
  // A click made by a script: at the select point, counting as pressed
  // there.
  bool ScriptClick(uint32_t m);
  bool Clicked() const { return BtnData.EventCounter > 0; }
  void TimeMove(TARGB8888CellDraw* dest, uint32_t m, int32_t tt) override;
  // The pointer went where the button cannot see it: hover ends.
  void MouseLeave(uint32_t mask, uint32_t shift);

  bool SaveToStream(TBinaryWriter& w) const;
  // Parses everything first: on failure the button is unchanged.
  bool LoadFromStream(TBinaryReader& r);

  TBLSaveData BtnData{};
  std::function<void()> FOnCheck, FOffCheck, FOnClick;

 protected:
  void MouseStateUpdate() override;

 private:
  void ResetButtonData();
  bool Playing(TWellKnown w) const { return FWellKnown[w] >= 0 && Img.FPlayMotion == FWellKnown[w]; }
  bool LockMotionPlaying() const;
  bool CheckMotionPlaying() const;
  // Plays a if it exists, else b, else c; a motion already playing goes on.
  void Pick(TWellKnown a, TWellKnown b, TWellKnown c);
};

}  // namespace kel
