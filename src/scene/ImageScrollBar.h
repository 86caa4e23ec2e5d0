// TImageScrollBar: a scroll bar built from three pictures.
//
// The track ("bar") lies at the bar's position; the thumb ("button") slides
// along it to show an integer value 0..MaxPos; a progress picture, drawn
// over the track, is posed at the matching fraction of its first motion's
// length.  The player drags the thumb (or presses the track to make it jump
// there); a script sets the value, optionally easing the thumb there over
// MaxValueShiftTime along 1 - (1 - k)^3.8.  The bar moves and fades as a
// whole, and can be locked, which shows the lock motions of its parts and
// ignores the mouse.
//
// Geometry: the thumb's centre travels from FMin to FMax track pixels (half
// a thumb in from each end of the track), horizontally (_Type 0) or
// vertically (_Type 1).
//
// The saved record TSBSaveData is written byte for byte (187 bytes); its
// offsets are part of the save format.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "archive/BinaryStream.h"
#include "scene/LockImage.h"
#include "scene/Matrix4.h"

namespace kel {

class TARGB8888CellDraw;

#pragma pack(push, 1)
struct TSBSaveData {
  int32_t FormatVersion;
  int32_t x, y, pri;
  int32_t a;
  int32_t _Type;              // 0 horizontal, 1 vertical
  int32_t pos;                // the value 0..MaxPos
  int32_t MaxPos;
  int32_t ButtonWidth, ButtonHeight;
  uint32_t InputMask, OutputMask;
  int32_t EventCounter;       // 4 after the player changed the value, counts down per step
  uint8_t MouseInterception;
  int32_t x1, y1, pri1;       // move start
  int32_t x2, y2, pri2;       // move target
  int32_t MoveTime, MaxMoveTime;
  int32_t a1, a2;
  int32_t AlphaTime, MaxAlphaTime;
  uint8_t MoveMode;
  uint8_t Lock;
  int32_t ValueShiftTime, MaxValueShiftTime;
  int32_t PrevPos;            // the value the easing starts from
  int32_t FileVersion;
  int32_t MoveModeParam;      // 0..200
  uint8_t Dammy[64];
};
#pragma pack(pop)
static_assert(sizeof(TSBSaveData) == 187);

class TImageScrollBar {
 public:
  static constexpr int32_t SaveFormatVersion = 10;
  static constexpr int32_t NoClick = 0xFFFFFF;
  static constexpr int32_t LastPosition = 0x10000;  // MouseMove: "where the pointer was"

  explicit TImageScrollBar(TImageFileReader reader = {});
  ~TImageScrollBar();
  TImageScrollBar(const TImageScrollBar&) = delete;
  TImageScrollBar& operator=(const TImageScrollBar&) = delete;

  // Back to the created state: no pictures, value 0 of 100, unlocked.
  void Init();
  // Init, then loads the thumb, the track and (when named) the progress
  // picture and measures the travel.  False when a named picture could not
  // be loaded (LastError says which).
  bool Load(const std::u16string& tButtonFile, const std::u16string& tBarFile, const std::u16string& tProgressBar,
            int32_t t);
  const std::string& LastError() const { return FLastError; }

  // ---- display
  void Enable();
  void Disable();
  void Show();
  void Hide();
  bool GetEnable() const { return Button->GetEnable(); }

  // ---- the frame
  void TimeMove(TARGB8888CellDraw* dest, uint32_t mask, int32_t tt, bool TimeSkipMode = false);
  void TimeSkip(int32_t t);
  // Track, then progress, then thumb, under mat.
  void Draw(TARGB8888CellDraw& dest, uint32_t m, const TMatrix4& mat, int32_t tfilter = 0);
  // (LastPosition, LastPosition) stands for the previous pointer position.
  void MouseMove(uint32_t mask, uint32_t shift, int32_t X, int32_t Y);
  // The pointer went where the bar cannot see it: hover ends, a drag ends.
  void MouseLeave(uint32_t mask, uint32_t shift);
  bool CheckHitArea(uint32_t m, int32_t x, int32_t y) const { return Bar->CheckHitArea(m, x, y); }

  // ---- value
  // v clamped to 0..MaxPos; with ShiftAnimation the thumb eases there over
  // MaxValueShiftTime.  FOnChange fires when the value changes.
  void SetValue(int32_t v, bool ShiftAnimation);
  // MaxPos := m (negative ignored); a larger value comes down to it.
  void SetMaxPos(int32_t m);
  void SetValueShiftTime(int32_t ms) { Data.MaxValueShiftTime = ms < 0 ? 0 : ms; }
  // Re-places the parts for the current position and shown value.
  void SetBarPosition();
  // The value the thumb shows now (easing included).
  double ShownValue() const;

  // ---- moves and look
  void SetPosition(int32_t x, int32_t y, int32_t pri, int32_t t);
  void SetAlpha(int32_t a, int32_t t);
  void SetShiftMode(int32_t m, int32_t p);
  void SetLock(bool b);
  void SetInputMask(uint32_t m);
  void SetOutputMask(uint32_t m);
  void SetSSoundChannel(int32_t c);
  void SetDSoundChannel(int32_t c);
  void SetTempNo(int32_t n);
  void SetAnchor(const std::u16string& name);
  const std::u16string& AnchorName() const { return Bar->AnchorName(); }
  void SetAnchorResolver(const std::function<bool(std::u16string_view, TMatrix4&, int32_t&)>& r);

  // ---- saved state
  bool SaveToStream(TBinaryWriter& w) const;
  // Parses everything into scratch parts first: on failure nothing changes.
  bool LoadFromStream(TBinaryReader& r);

  // ---- measured geometry
  int32_t FMin = 0, FMax = 1;
  int32_t FButtonWidth = 0, FButtonHeight = 0;
  int32_t FBarWidth = 0, FBarHeight = 0;

  std::u16string FButtonFilename, FBarFileName, FProgressFilename;
  std::array<int32_t, 8> FUserInt{};
  std::array<std::u16string, 8> FUserStr;
  TSBSaveData Data{};
  std::unique_ptr<TLockImage> Button, Bar, ProgressBar;
  // Fires when the value changes.
  std::function<void()> FOnChange;
  bool Dragging() const { return FMouseDownFlag; }

 private:
  void Measure();
  void StepMove(int32_t tt);
  void StepAlpha(int32_t tt);
  void ComputeMove();
  void ApplyAlpha();
  // Every layer of the progress picture at the shown fraction of its first
  // motion's length.
  void PoseProgress();
  int32_t ThumbOffset() const;
  template <class F>
  void Parts(F f) {
    f(*Bar);
    f(*ProgressBar);
    f(*Button);
  }

  TImageFileReader FReader;
  std::string FLastError;
  int32_t FClickX = NoClick, FClickY = NoClick;
  std::u16string FPreBarMotionName;
  uint32_t FPreShiftState = 0;
  bool FMouseDownFlag = false;
  int32_t FPreMX = 0, FPreMY = 0;
  int32_t FDownAX = 0, FDownAY = 0;
};

}  // namespace kel
