/*
 * Builds a scroll bar from three TLockImage parts (track, progress picture and thumb) that share
 * their state through Data. Load and LoadFromStream measure the parts in Measure to set the travel
 * FMin..FMax. Every change to position, value or time ends in SetBarPosition, which places all
 * three parts from Data and the eased shown value. TimeMove advances the move, fade and
 * value-easing clocks before placing and stepping the parts, and MouseMove turns a drag along the
 * travel into a value through SetValue. Parts visits the track, then the progress picture, then
 * the thumb.
 */
#include "scene/ImageScrollBar.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "archive/StringRecord.h"
#include "media/CelMotionShift.h"

namespace kel {

namespace {

// The left-button bit of the shift state that MouseMove receives.
constexpr uint32_t ShiftLeft = 1u << 3;
constexpr int32_t Coord = 1 << 24;    // limit of positions and sizes
constexpr int32_t TimeLimit = 1 << 30;
constexpr double ShiftPower = 3.8;    // the value easing 1 - (1 - k)^3.8

// Saturates a 64-bit intermediate to the int32 range instead of letting it wrap.
int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

int32_t RoundInt(double v) {
  // Non-finite input maps to 0; finite input is rounded half away from zero and saturated, so no
  // out-of-range double reaches the int conversion.
  if (!std::isfinite(v)) return 0;
  return int32_t(std::clamp(std::round(v), -2147483648.0, 2147483647.0));
}

}  // namespace

TImageScrollBar::TImageScrollBar(TImageFileReader reader)
    : Button(std::make_unique<TLockImage>(reader)),
      Bar(std::make_unique<TLockImage>(reader)),
      ProgressBar(std::make_unique<TLockImage>(reader)),
      FReader(std::move(reader)) {
  // Init runs after the three parts exist, because it reaches each of them through Parts.
  Init();
}

TImageScrollBar::~TImageScrollBar() = default;

void TImageScrollBar::Init() {
  FButtonFilename.clear();
  FBarFileName.clear();
  FProgressFilename.clear();
  FPreBarMotionName.clear();
  FLastError.clear();
  FMouseDownFlag = false;
  FPreShiftState = 0;
  FPreMX = FPreMY = 0;
  FDownAX = FDownAY = 0;
  FClickX = FClickY = NoClick;
  FUserInt.fill(0);
  FUserStr.fill(std::u16string());
  FMin = 0, FMax = 1;
  FButtonWidth = FButtonHeight = FBarWidth = FBarHeight = 0;
  Parts([](TLockImage& p) { p.Init(); });
  // Data is packed plain data and is cleared byte-wise; the non-zero defaults (full opacity,
  // MaxPos 100, masks 255) are set after the clear.
  std::memset(&Data, 0, sizeof Data);
  Data.FormatVersion = SaveFormatVersion;
  Data.a = Data.a1 = Data.a2 = 255;
  Data.MaxPos = 100;
  SetInputMask(255);
  SetOutputMask(255);
  SetShiftMode(ABSLinear, 100);
  // With MaxMoveTime 0, ComputeMove places the bar at its all-zero target at once.
  ComputeMove();
  SetBarPosition();
  ApplyAlpha();
}

// ============================================================ loading and geometry

bool TImageScrollBar::Load(const std::u16string& tButtonFile, const std::u16string& tBarFile,
                           const std::u16string& tProgressBar, int32_t t) {
  Init();
  // Any non-zero t selects the vertical layout.
  Data._Type = t != 0 ? 1 : 0;
  bool ok = true;
  auto load = [&](TLockImage& part, const std::u16string& file, std::u16string& remembered) {
    // An empty name leaves that part without a picture and is not an error; only the first
    // failure's message is kept.
    if (file.empty()) return;
    if (part.Load(file)) {
      remembered = file;
    } else {
      ok = false;
      if (FLastError.empty()) FLastError = part.LastError();
    }
  };
  load(*Button, tButtonFile, FButtonFilename);
  load(*Bar, tBarFile, FBarFileName);
  load(*ProgressBar, tProgressBar, FProgressFilename);
  // The measurement runs after all loads because the travel depends on both the thumb and the
  // track sizes.
  Measure();
  SetBarPosition();
  ApplyAlpha();
  return ok;
}

void TImageScrollBar::Measure() {
  // A part without an animation keeps the sizes it had.
  auto size = [](const TLockImage& part, int32_t& w, int32_t& h) {
    if (!part.Img.Data) return;
    w = std::clamp(part.Img.Data->SizeWidth, 0, Coord);
    h = std::clamp(part.Img.Data->SizeHeight, 0, Coord);
  };
  // Without a thumb picture, the thumb size comes from Data, so a size restored by LoadFromStream
  // survives.
  if (!Button->Img.Data) {
    FButtonWidth = std::clamp(int32_t(Data.ButtonWidth), 0, Coord);
    FButtonHeight = std::clamp(int32_t(Data.ButtonHeight), 0, Coord);
  }
  size(*Button, FButtonWidth, FButtonHeight);
  size(*Bar, FBarWidth, FBarHeight);
  Data.ButtonWidth = FButtonWidth;
  Data.ButtonHeight = FButtonHeight;
  // e.g. a horizontal track 200 wide with a 20-wide thumb gives FMin 10 and FMax 190, so the thumb
  // centre travels 180 px.
  if (Data._Type == 1) {
    FMin = FButtonHeight / 2;
    FMax = FBarHeight - FButtonHeight / 2;
  } else {
    FMin = FButtonWidth / 2;
    FMax = FBarWidth - FButtonWidth / 2;
  }
  // A thumb as large as the track leaves a 1-pixel travel, so the later divisions by FMax - FMin
  // never divide by zero.
  if (FMin >= FMax) FMax = FMin + 1;
}

double TImageScrollBar::ShownValue() const {
  const TSBSaveData& d = Data;
  double k = 1.0;
  // k is 1 at the start of an eased change and falls to 0 as ValueShiftTime counts down; with no
  // shift time, k stays 1 and the target shows at once.
  if (d.MaxValueShiftTime > 0) k = std::clamp(1.0 - double(d.ValueShiftTime) / d.MaxValueShiftTime, 0.0, 1.0);
  // e.g. PrevPos 0 and pos 100 halfway through (k 0.5): 1 - 0.5^3.8 is about 0.928, so the thumb
  // shows about 92.8.
  return d.PrevPos + double(int64_t(d.pos) - d.PrevPos) * (1.0 - std::pow(1.0 - k, ShiftPower));
}

int32_t TImageScrollBar::ThumbOffset() const {
  // A value shown beyond the travel (a lowered MaxPos) stays on the track.
  const double f = Data.MaxPos <= 0 ? 0.0 : std::clamp(ShownValue() / Data.MaxPos, 0.0, 1.0);
  // e.g. FMin 10, FMax 190, MaxPos 100 and a shown value of 50 give an offset of 90 px from FMin.
  return RoundInt(double(FMax - FMin) * f);
}

void TImageScrollBar::SetBarPosition() {
  const TSBSaveData& d = Data;
  Bar->Position(d.x, d.y, d.pri, 100, 100, 0, 0, 0);
  const int64_t off = ThumbOffset();
  int64_t bx, by;
  if (d._Type == 1) {
    // In vertical mode the thumb is centred across the track, and its centre sits FMin + off below
    // the track's top.
    bx = int64_t(d.x) + (FBarWidth - FButtonWidth) / 2;
    by = int64_t(d.y) + FMin + off - FButtonHeight / 2;
  } else {
    bx = int64_t(d.x) + FMin + off - FButtonWidth / 2;
    by = int64_t(d.y) + (FBarHeight - FButtonHeight) / 2;
  }
  // The thumb sits 10 priority units above the track and the progress picture 5, so the parts
  // layer as track, progress, thumb; the sums are done in 64 bits and saturated.
  Button->Position(Clamp32(bx), Clamp32(by), Clamp32(int64_t(d.pri) + 10), 100, 100, 0, 0, 0);

  // The progress picture plays the track's motion, posed at the fraction of
  // its first motion's length.
  const std::u16string barMotion = Bar->GetMotionName();
  // The motion is handed to the progress picture only when the track's motion name changes, not on
  // every call.
  if (barMotion != FPreBarMotionName) {
    FPreBarMotionName = barMotion;
    if (!barMotion.empty()) ProgressBar->SetMotion(std::u16string_view(barMotion), false);
  }
  PoseProgress();
  ProgressBar->Position(d.x, d.y, Clamp32(int64_t(d.pri) + 5), 100, 100, 0, 0, 0);
}

void TImageScrollBar::PoseProgress() {
  // Without a progress picture or any motion there is nothing to pose.
  if (!ProgressBar->Img.Data || ProgressBar->Img.Data->Motion.empty()) return;
  const double f = Data.MaxPos <= 0 ? 0.0 : std::clamp(ShownValue() / Data.MaxPos, 0.0, 1.0);
  // e.g. a shown value of 25 of MaxPos 100 with a first motion 2000 long sets every layer to time
  // 500.
  const double t = f * ProgressBar->Img.Data->Motion[0].TotalTime;
  for (int32_t l = 0; l < ProgressBar->Play.LayerCount(); ++l) ProgressBar->Play.SetLayerTime(l, t);
}

// ============================================================ value

void TImageScrollBar::SetValue(int32_t v, bool ShiftAnimation) {
  TSBSaveData& d = Data;
  // A negative MaxPos counts as 0, so the clamp range is never inverted.
  v = std::clamp(v, 0, std::max(int32_t(d.MaxPos), 0));
  // An unchanged value still re-places the parts, but it fires no FOnChange and leaves any easing
  // in progress alone.
  if (v == d.pos) {
    SetBarPosition();
    return;
  }
  // ShownValue interpolates from PrevPos to pos while ValueShiftTime counts down.
  d.PrevPos = d.pos;
  d.pos = v;
  if (ShiftAnimation) {
    d.ValueShiftTime = d.MaxValueShiftTime;
  } else {
    // Without animation PrevPos equals pos, so ShownValue returns v at once.
    d.ValueShiftTime = 0;
    d.PrevPos = v;
  }
  SetBarPosition();
  // FOnChange runs after the parts are placed, so a handler sees the new layout.
  if (FOnChange) FOnChange();
}

void TImageScrollBar::SetMaxPos(int32_t m) {
  if (m < 0) return;
  Data.MaxPos = m;
  // PrevPos is lowered too, so an easing in progress never starts above the new maximum.
  Data.PrevPos = std::min(int32_t(Data.PrevPos), m);
  // SetValue places the parts itself; in the other case the thumb still moves, because its
  // fraction of the new MaxPos changed.
  if (Data.pos > m) SetValue(m, false);
  else SetBarPosition();
}

// ============================================================ moves and look

void TImageScrollBar::SetPosition(int32_t x, int32_t y, int32_t pri, int32_t t) {
  TSBSaveData& d = Data;
  if (t < 0) return;
  // Repeating the same target and time does not restart the move.
  if (x == d.x2 && y == d.y2 && pri == d.pri2 && t == d.MaxMoveTime) return;
  d.x2 = x, d.y2 = y, d.pri2 = pri;
  if (t == 0) d.x = x, d.y = y, d.pri = pri;
  // The move starts from the current position, which may lie partway through an earlier move.
  d.x1 = d.x, d.y1 = d.y, d.pri1 = d.pri;
  d.MoveTime = d.MaxMoveTime = t;
  ComputeMove();
  SetBarPosition();
}

void TImageScrollBar::ComputeMove() {
  TSBSaveData& d = Data;
  // p is the progress in 1024ths: 0 at the start and 1024 when MoveTime reaches 0; e.g. MoveTime
  // 250 of 1000 gives p 768.
  const int64_t p = d.MaxMoveTime <= 0 ? 1024 : 1024 - int64_t(1024) * d.MoveTime / d.MaxMoveTime;
  const int32_t mode = d.MoveMode;
  const double o = d.MoveModeParam * 0.01;
  const double f = double(p) / 1024.0;
  // Curves that have no meaning for a single move arrive at once.
  const bool atOnce = mode == ABSHermite || mode == ABSBezierAuto || mode == ABSBezier1Anc ||
                      mode == ABSBezier2Anc || mode > 20;
  auto ease = [&](int32_t s, int32_t e, bool randomOffset) -> int32_t {
    if (p >= 1024 || atOnce) return e;
    // A negative p (MoveTime above MaxMoveTime) and the step curve both hold the start value until
    // the move ends.
    if (p < 0 || mode == ABSStep) return s;
    // The random mode eases by speed and adds ShiftRandomOffset to x and y only; the priority gets
    // no offset.
    if (mode == ABSRandom) {
      const double v = CelMotionShift(ABSSpeed, s, e, f, o);
      return RoundInt(randomOffset ? v + ShiftRandomOffset(f, o) : v);
    }
    return RoundInt(CelMotionShift(mode, s, e, f, o));
  };
  d.x = ease(d.x1, d.x2, true);
  d.y = ease(d.y1, d.y2, true);
  d.pri = ease(d.pri1, d.pri2, false);
}

void TImageScrollBar::StepMove(int32_t tt) {
  // The subtraction is done in 64 bits and saturated before the floor at 0.
  Data.MoveTime = std::max(0, Clamp32(int64_t(Data.MoveTime) - tt));
  ComputeMove();
}

void TImageScrollBar::SetAlpha(int32_t a, int32_t t) {
  TSBSaveData& d = Data;
  if (t < 0) return;
  // The new fade starts from the previous fade's target a2.
  d.a1 = d.a2;
  d.a2 = std::clamp(a, 0, 255);
  d.AlphaTime = d.MaxAlphaTime = t;
  if (t == 0) d.a = d.a2;
  // StepAlpha(0) computes a for the new fade without advancing it, and ApplyAlpha then pushes a to
  // the parts.
  StepAlpha(0);
  ApplyAlpha();
}

void TImageScrollBar::StepAlpha(int32_t tt) {
  TSBSaveData& d = Data;
  d.AlphaTime = std::max(0, Clamp32(int64_t(d.AlphaTime) - tt));
  // e.g. a1 0, a2 255 and AlphaTime 500 of 1000 give q 512 and a = 255 * 512 / 1024 = 127 by
  // integer division.
  const int64_t q = d.MaxAlphaTime <= 0 ? 1024 : 1024 - int64_t(1024) * d.AlphaTime / d.MaxAlphaTime;
  if (q >= 1024) d.a = d.a2;
  else if (q <= 0) d.a = d.a1;
  else d.a = int32_t(d.a1 + (int64_t(d.a2) - d.a1) * q / 1024);
}

void TImageScrollBar::ApplyAlpha() {
  const int32_t a = std::clamp(int32_t(Data.a), 0, 255);
  Parts([a](TLockImage& p) { p.SetAlpha(a, 0); });
}

void TImageScrollBar::SetShiftMode(int32_t m, int32_t p) {
  // The mode is stored in a byte, and the parameter stays in 0..200, the same range
  // LimitLoadedRecord enforces.
  Data.MoveMode = uint8_t(std::clamp(m, 0, 255));
  Data.MoveModeParam = std::clamp(p, 0, 200);
}

void TImageScrollBar::SetLock(bool b) {
  Data.Lock = b ? 1 : 0;
  // Locking drops any drag in progress, so a later unlock does not resume it.
  if (b) FMouseDownFlag = false, FDownAX = FDownAY = 0;
  Parts([b](TLockImage& p) { p.SetLock(b); });
}

void TImageScrollBar::SetInputMask(uint32_t m) {
  Data.InputMask = m;
  Parts([m](TLockImage& p) { p.SetInputMask(m); });
}

void TImageScrollBar::SetOutputMask(uint32_t m) {
  Data.OutputMask = m;
  Parts([m](TLockImage& p) { p.SetOutputMask(m); });
}

void TImageScrollBar::SetSSoundChannel(int32_t c) {
  Parts([c](TLockImage& p) { p.SetSSoundChannel(c); });
}

void TImageScrollBar::SetDSoundChannel(int32_t c) {
  Parts([c](TLockImage& p) { p.SetDSoundChannel(c); });
}

void TImageScrollBar::SetTempNo(int32_t n) {
  // Only the track and the thumb receive the number.
  Bar->SetTempNo(n);
  Button->SetTempNo(n);
}

void TImageScrollBar::SetAnchor(const std::u16string& name) {
  Parts([&name](TLockImage& p) { p.SetAnchor(name); });
}

void TImageScrollBar::SetAnchorResolver(const std::function<bool(std::u16string_view, TMatrix4&, int32_t&)>& r) {
  Parts([&r](TLockImage& p) { p.SetAnchorResolver(r); });
}

// ============================================================ display

void TImageScrollBar::Enable() {
  Parts([](TLockImage& p) { p.Enable(); });
}

void TImageScrollBar::Disable() {
  Parts([](TLockImage& p) { p.Disable(); });
}

void TImageScrollBar::Show() {
  Parts([](TLockImage& p) { p.Show(false); });
}

void TImageScrollBar::Hide() {
  Parts([](TLockImage& p) { p.Hide(false); });
}

// ============================================================ the frame

void TImageScrollBar::TimeMove(TARGB8888CellDraw* dest, uint32_t mask, int32_t tt, bool TimeSkipMode) {
  // A negative step counts as 0.
  tt = std::max(tt, 0);
  StepMove(tt);
  StepAlpha(tt);
  // The value-easing clock counts down here, and SetBarPosition then places the thumb at the new
  // shown value.
  Data.ValueShiftTime = std::max(0, Clamp32(int64_t(Data.ValueShiftTime) - tt));
  SetBarPosition();
  ApplyAlpha();
  // In skip mode the parts skip time instead of stepping, and EventCounter is not counted down.
  if (TimeSkipMode) {
    Parts([tt](TLockImage& p) { p.TimeSkip(tt); });
    return;
  }
  Parts([&](TLockImage& p) { p.TimeMove(dest, mask, tt); });
  // The progress picture's own clock ran with the step; it shows the value.
  PoseProgress();
  // EventCounter, set to 4 by a drag, counts down by one per stepped frame.
  if (Data.EventCounter > 0) --Data.EventCounter;
}

void TImageScrollBar::TimeSkip(int32_t t) {
  // A non-positive time does nothing.
  if (t > 0) TimeMove(nullptr, 0xFFFFFFFFu, t, true);
}

void TImageScrollBar::Draw(TARGB8888CellDraw& dest, uint32_t m, const TMatrix4& mat, int32_t tfilter) {
  Parts([&](TLockImage& p) { p.Draw(dest, m, mat, 255, 0, 0xFFFFFF, tfilter); });
}

void TImageScrollBar::MouseMove(uint32_t mask, uint32_t shift, int32_t X, int32_t Y) {
  // The (LastPosition, LastPosition) pair reuses the last real pointer coordinates; any other
  // position is remembered for that use.
  if (X == LastPosition && Y == LastPosition) {
    X = FPreMX, Y = FPreMY;
  } else {
    FPreMX = X, FPreMY = Y;
  }
  const bool vertical = Data._Type == 1;
  const bool masked = (mask & Data.InputMask) != 0;
  const bool down = (shift & ShiftLeft) != 0, wasDown = (FPreShiftState & ShiftLeft) != 0;
  // A grab starts only on the press edge (button down now, up at the previous call), with the bar
  // unlocked, the input mask matched and the pointer over the track.
  if (down && !wasDown && !Data.Lock && masked && CheckHitArea(mask, X, Y)) {
    // Grabbing the thumb keeps the point under the pointer; pressing the
    // track elsewhere brings the thumb's centre to the pointer.
    FDownAX = FDownAY = 0;
    if (Button->CheckHitArea(mask, X, Y)) {
      // e.g. a horizontal bar at x 100 with FMin 10, thumb offset 90 and a press at X 205 gives a
      // grab of 105 - 10 - 90 = 5, so the pointer is 5 px right of the thumb centre.
      const int64_t along = vertical ? int64_t(Y) - Data.y : int64_t(X) - Data.x;
      const int32_t grab = Clamp32(along - FMin - ThumbOffset());
      (vertical ? FDownAY : FDownAX) = grab;
    }
    FMouseDownFlag = true;
  }
  // Releasing the button ends the drag and drops the grab offset.
  if (!down) {
    FMouseDownFlag = false;
    FDownAX = FDownAY = 0;
  }
  FPreShiftState = shift;
  const int32_t px = Clamp32(int64_t(X) - FDownAX), py = Clamp32(int64_t(Y) - FDownAY);
  Parts([&](TLockImage& p) { p.MouseMove(mask, shift, px, py); });
  // A locked or masked-out bar still passes the mouse to its parts but never changes the value.
  if (Data.Lock || !masked) return;
  // The value is recomputed only during a drag and only when the pointer moved since the last held
  // position.
  if (down && FMouseDownFlag && (X != FClickX || Y != FClickY)) {
    const int64_t along = vertical ? int64_t(Y) - Data.y : int64_t(X) - Data.x;
    const int64_t range = int64_t(FMax) - FMin;
    int32_t v = 0;
    if (range >= 1) {
      // The grab offset is subtracted so that the grabbed point follows the pointer; e.g. FMin 10,
      // FMax 190, MaxPos 100, along 105 and grab 5 give (105 - 5 - 10) * 100 / 180 = 50.
      const double raw = double(along - (vertical ? FDownAY : FDownAX) - FMin) * Data.MaxPos / double(range);
      v = RoundInt(std::clamp(raw, 0.0, double(std::max(int32_t(Data.MaxPos), 0))));
    }
    if (v != Data.pos) {
      SetValue(v, true);
      // Player changes ease through the shift animation and set EventCounter to 4.
      Data.EventCounter = 4;
    }
  }
  if (down) {
    FClickX = X, FClickY = Y;
  } else {
    FClickX = FClickY = NoClick;
  }
}

void TImageScrollBar::MouseLeave(uint32_t mask, uint32_t shift) {
  // The drag and the held position are forgotten, so a later move cannot continue the drag.
  FMouseDownFlag = false;
  FDownAX = FDownAY = 0;
  FClickX = FClickY = NoClick;
  // The button state is kept: a press still held when the pointer comes
  // back is not a new press, so no grab starts without a real one.
  FPreShiftState = shift;
  Parts([&](TLockImage& p) { p.MouseLeave(mask, shift); });
}

// ============================================================ saved state

bool TImageScrollBar::SaveToStream(TBinaryWriter& w) const {
  // A copy is written, so the version and the measured thumb size can be stamped without changing
  // the live record.
  TSBSaveData d = Data;
  d.FormatVersion = SaveFormatVersion;
  d.ButtonWidth = FButtonWidth;
  d.ButtonHeight = FButtonHeight;
  w.Bytes(&d, sizeof d);
  SaveString(w, FButtonFilename);
  SaveString(w, FBarFileName);
  SaveString(w, FProgressFilename);
  // The eight user ints and strings are written interleaved, each int followed by its string.
  for (size_t i = 0; i < 8; ++i) {
    w.I32(FUserInt[i]);
    SaveString(w, FUserStr[i]);
  }
  // All three parts are written even if one fails, and the result is false if any of them failed.
  bool ok = Button->SaveToStream(w);
  ok &= Bar->SaveToStream(w);
  ok &= ProgressBar->SaveToStream(w);
  return ok;
}

namespace {

// A loaded record limited to what the bar ever stores, so that a damaged
// save cannot push later arithmetic out of range.
void LimitLoadedRecord(TSBSaveData& d) {
  // Fields are read and written through memcpy at their offsets, because members of the packed
  // struct may be unaligned.
  uint8_t* base = reinterpret_cast<uint8_t*>(&d);
  auto get = [base](size_t at) {
    int32_t v;
    std::memcpy(&v, base + at, sizeof v);
    return v;
  };
  auto lim = [&](size_t at, int32_t lo, int32_t hi) {
    const int32_t v = std::clamp(get(at), lo, hi);
    std::memcpy(base + at, &v, sizeof v);
  };
  for (size_t at : {offsetof(TSBSaveData, x), offsetof(TSBSaveData, y), offsetof(TSBSaveData, pri),
                    offsetof(TSBSaveData, x1), offsetof(TSBSaveData, y1), offsetof(TSBSaveData, pri1),
                    offsetof(TSBSaveData, x2), offsetof(TSBSaveData, y2), offsetof(TSBSaveData, pri2)})
    lim(at, -Coord, Coord);
  for (size_t at : {offsetof(TSBSaveData, ButtonWidth), offsetof(TSBSaveData, ButtonHeight)}) lim(at, 0, Coord);
  for (size_t at : {offsetof(TSBSaveData, a), offsetof(TSBSaveData, a1), offsetof(TSBSaveData, a2)}) lim(at, 0, 255);
  for (size_t at : {offsetof(TSBSaveData, MoveTime), offsetof(TSBSaveData, MaxMoveTime),
                    offsetof(TSBSaveData, AlphaTime), offsetof(TSBSaveData, MaxAlphaTime),
                    offsetof(TSBSaveData, ValueShiftTime), offsetof(TSBSaveData, MaxValueShiftTime)})
    lim(at, 0, TimeLimit);
  lim(offsetof(TSBSaveData, _Type), 0, 1);
  // MaxPos is limited first, so pos and PrevPos can then be clamped into 0..MaxPos.
  lim(offsetof(TSBSaveData, MaxPos), 0, INT32_MAX);
  const int32_t maxPos = get(offsetof(TSBSaveData, MaxPos));
  lim(offsetof(TSBSaveData, pos), 0, maxPos);
  lim(offsetof(TSBSaveData, PrevPos), 0, maxPos);
  lim(offsetof(TSBSaveData, EventCounter), 0, 4);
  lim(offsetof(TSBSaveData, MoveModeParam), 0, 200);
  // The flag bytes are normalised to 0 or 1.
  d.Lock = d.Lock ? 1 : 0;
  d.MouseInterception = d.MouseInterception ? 1 : 0;
}

}  // namespace

bool TImageScrollBar::LoadFromStream(TBinaryReader& r) {
  TSBSaveData d;
  if (!r.Bytes(&d, sizeof d)) return false;
  // A record from a newer format, or with a version below 1, is rejected before anything else is
  // read.
  if (d.FormatVersion < 1 || d.FormatVersion > SaveFormatVersion) return false;
  LimitLoadedRecord(d);
  std::u16string names[3];
  for (auto& n : names) n = LoadString(r);
  std::array<int32_t, 8> ui{};
  std::array<std::u16string, 8> us;
  for (size_t i = 0; i < 8; ++i) {
    ui[i] = r.I32();
    us[i] = LoadString(r);
  }
  if (!r.Ok()) return false;
  // The parts are parsed into fresh images, so a failure returns with the live bar untouched.
  auto button = std::make_unique<TLockImage>(FReader);
  auto bar = std::make_unique<TLockImage>(FReader);
  auto progress = std::make_unique<TLockImage>(FReader);
  for (TLockImage* p : {button.get(), bar.get(), progress.get()}) {
    // Each fresh part takes the live thumb's effect channel count before it loads.
    p->EffectChannelCount = Button->EffectChannelCount;
    if (!p->LoadFromStream(r)) return false;
  }
  if (!r.Ok()) return false;

  // Everything was read: the bar takes the saved state.
  button->TakeHooks(*Button);
  bar->TakeHooks(*Bar);
  progress->TakeHooks(*ProgressBar);
  // Init resets the bar's own fields, and the saved values are assigned afterwards.
  Init();
  Button = std::move(button);
  Bar = std::move(bar);
  ProgressBar = std::move(progress);
  Data = d;
  FButtonFilename = names[0];
  FBarFileName = names[1];
  FProgressFilename = names[2];
  FUserInt = ui;
  FUserStr = us;
  Parts([&d](TLockImage& p) { p.SetLock(d.Lock != 0, true); });
  // Measure runs after Data is assigned, so a bar without a thumb picture takes the saved thumb
  // size.
  Measure();
  SetBarPosition();
  ApplyAlpha();
  return true;
}

}  // namespace kel
