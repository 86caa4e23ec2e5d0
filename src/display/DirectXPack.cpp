/*
 * Creates the display device through a factory, switches the main window between a framed window,
 * a borderless maximised window and exclusive full screen, and keeps track of where the picture
 * sits in the client area. Construction captures the window's border style and the desktop size
 * and places the picture. SetBltMode then makes or keeps the device, and SetDisplayMode runs the
 * Apply* helpers, copies the applied settings into the F* mirrors and places the picture again.
 * FScreenChangeLock blocks nested changes and resizes while a change runs, and DisplayStandby
 * gates Flip. The point conversions read only the offset, scale and area fields that SetScreenArea
 * writes.
 */
#include "display/DirectXPack.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "display/KelDisplayDeviceWin32.h"
#include "shell/SystemData.h"

namespace kel {

namespace {

constexpr int32_t kMaxScreenSide = 4096;
constexpr int32_t kDefaultScreenWidth = 800, kDefaultScreenHeight = 600;
// Colour depths tried for exclusive full screen, best first.
constexpr int32_t kFullScreenDepths[] = {32, 24, 16};

// Saturates instead of overflowing: 3e9 gives INT32_MAX, -3e9 gives INT32_MIN and NaN gives 0, so
// every scaled point becomes a valid int32.
int32_t TruncToInt32(double v) {
  if (!(v == v)) return 0;  // NaN
  const double t = std::trunc(v);
  if (t <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (t >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return int32_t(t);
}

// A scale that places no picture (an empty area) counts as 1 in the
// conversions, so that points stay finite and ordered.
double UsableScale(float s) { return s > 0 && std::isfinite(s) ? double(s) : 1.0; }

// v clamped into lo..hi; lo when the range is empty.  flag: v moved.
int32_t ClampInto(int32_t v, int32_t lo, int32_t hi, bool& flag) {
  // When hi < lo the max wins and lo is returned. flag is only ever set, never cleared, so one
  // flag can collect both axes.
  const int32_t r = std::max(lo, std::min(v, hi));
  flag = flag || r != v;
  return r;
}

}  // namespace

std::unique_ptr<TKelDisplayDeviceBase> TDirectXPack::DefaultDevice(TDisplayBltMode mode, IWindow& form) {
  // The filtered modes 0..3 go to the OpenGL device once it exists; until
  // then the software device presents every mode.
  (void)mode;
  // The mode is ignored, so every mode gets the software device.
  return std::make_unique<TKelDisplayDeviceWin32>(form);
}

TDirectXPack::TDirectXPack(const TPlatform& platform, TSystemData& settings, TMessageLookup messages,
                           TDeviceFactory factory)
    : FPlatform(platform),
      Form(platform.Window),
      FSettings(settings),
      FMessages(std::move(messages)),
      FFactory(std::move(factory)) {
  // The border style is captured before any mode change replaces it, so the windowed paths can
  // later restore the original frame.
  FBorderStyle = Form->BorderStyle();
  Form->GetDesktopSize(FDesktopWidth, FDesktopHeight);
  // Places the picture before any device exists, so the conversions give sensible points from the
  // start.
  SetScreenArea(true);
}

TDirectXPack::~TDirectXPack() {
  if (DDevice) DDevice->UnInitialize();
  DDevice.reset();
}

void TDirectXPack::NormaliseScreenSize() {
  // A side of 0 would leave nothing to show and nothing to scale by.
  if (FSettings.ScreenWidth < 1 || FSettings.ScreenWidth > kMaxScreenSide) FSettings.ScreenWidth = kDefaultScreenWidth;
  if (FSettings.ScreenHeight < 1 || FSettings.ScreenHeight > kMaxScreenSide)
    FSettings.ScreenHeight = kDefaultScreenHeight;
}

void TDirectXPack::ShowNotice(const char* key, bool error) {
  std::u16string text = FMessages ? FMessages(key) : std::u16string();
  // With no lookup, or an empty text, the key itself is shown, widened byte by byte; the keys
  // passed here are ASCII.
  if (text.empty()) text.assign(key, key + std::char_traits<char>::length(key));
  ShowText(text, error);
}

void TDirectXPack::ShowText(const std::u16string& text, bool error) {
  const std::u16string title = FSettings.GameTitle.empty() ? std::u16string(u"KELBRIGHT") : FSettings.GameTitle;
  // Without a message box the notice is dropped.
  if (!FPlatform.MessageBox) return;
  if (error)
    FPlatform.MessageBox->ShowError(title, text);
  else
    FPlatform.MessageBox->ShowInfo(title, text);
}

// ---- device choice ------------------------------------------------------------

bool TDirectXPack::SetBltMode(bool ChangeDisplay) {
  const TDisplayBltMode m = DisplayBltModeOf(FSettings.BitBltMode);
  // A device is kept only if it supports the mode. Otherwise the old one is torn down first, and
  // DisplayStandby is cleared so Flip does nothing in between.
  if (!DDevice || !DDevice->GetSupportBltMode(m)) {
    DisplayStandby = false;
    if (DDevice) DDevice->UnInitialize();
    DDevice.reset();
    // The device's picture is the game screen: bring its size into range
    // before anything is made with it.
    NormaliseScreenSize();
    std::unique_ptr<TKelDisplayDeviceBase> device = FFactory ? FFactory(m, *Form) : nullptr;
    bool ok = false;
    if (device) {
      // The device is initialised with the owner's FVSync; once it succeeds, that value is
      // overwritten from the VSyncMode setting.
      device->FVSyncMode = FVSync;
      ok = device->Initialize(FSettings.ScreenWidth, FSettings.ScreenHeight);
    }
    // On failure DDevice stays null and FTerminate is raised; the message names the software
    // device for dbBitBlt and the D3D device otherwise.
    if (!ok) {
      ShowText(m == dbBitBlt ? u"Error:DisplayDeviceWin32.Initialize" : u"Error:DisplayDeviceD3D.Initialize", true);
      FTerminate = true;
      return false;
    }
    DDevice = std::move(device);
  }
  DDevice->FBltMode = m;
  DDevice->FVSyncMode = FSettings.VSyncMode == 1;
  DisplayStandby = true;
  if (ChangeDisplay) SetDisplayMode(false);
  return true;
}

bool TDirectXPack::ResetDisplayDevice() {
  DisplayStandby = false;
  if (DDevice) DDevice->UnInitialize();
  // Dropping the device first forces SetBltMode to build a new one even when the old one could
  // present the mode.
  DDevice.reset();
  return SetBltMode(true);
}

// ---- window and full screen -----------------------------------------------------

void TDirectXPack::ApplyFormStyle() {
  const TSystemData& s = FSettings;
  // Stays on top while in borderless full screen, or whenever the StayOnTop setting asks for it.
  Form->SetStayOnTop((s.FullScreenDispMode == 1 && s.FullScreen == 1) || s.StayOnTop != 0);
}

bool TDirectXPack::ApplyBorderlessMode(bool ForceReset) {
  TSystemData& s = FSettings;
  const bool exclusive = DDevice->isFullScreen();
  if (s.FullScreen == 1) {
    // A desktop smaller than the game screen cannot hold it: FullScreen is turned off and false is
    // returned, so SetDisplayMode's second pass takes the window branch.
    if (FDesktopWidth < s.ScreenWidth || FDesktopHeight < s.ScreenHeight) {
      ShowNotice("directx_fullscreensmallsizeerror", false);
      s.FullScreen = 0;
      return false;
    }
    // A device in exclusive full screen is first returned to window mode before the form is
    // resized; ForceReset does this regardless.
    if (exclusive || ForceReset) {
      DDevice->WindowMode(s.ScreenWidth, s.ScreenHeight, TBorderStyle::bsNone);
      Form->SetClientSize(s.ScreenWidth, s.ScreenHeight);
    }
    // A window that is already maximised is restored first, so the final maximise applies to the
    // borderless form; the 1 ms sleep runs only when a clock exists.
    if (Form->WindowState() == TWindowState::wsMaximized) {
      Form->SetWindowState(TWindowState::wsNormal);
      if (FPlatform.Clock) FPlatform.Clock->SleepMs(1);
    }
    Form->SetBorderStyle(TBorderStyle::bsNone);
    ApplyFormStyle();
    Form->SetWindowState(TWindowState::wsMaximized);
    return true;
  }
  if (exclusive || ForceReset) {
    DDevice->WindowMode(s.ScreenWidth, s.ScreenHeight, FBorderStyle);
    Form->SetClientSize(s.ScreenWidth, s.ScreenHeight);
  }
  Form->SetWindowState(TWindowState::wsNormal);
  // Leaving the borderless full screen gives the window its frame back.
  Form->SetBorderStyle(FBorderStyle);
  ApplyFormStyle();
  return true;
}

bool TDirectXPack::ApplyExclusiveMode() {
  TSystemData& s = FSettings;
  TDisplaySize size;
  // With NoChangeSizeFullScreenMode the display keeps the desktop size, which must be large enough
  // for the game screen.
  if (s.NoChangeSizeFullScreenMode == 1) {
    if (FDesktopWidth < s.ScreenWidth || FDesktopHeight < s.ScreenHeight) {
      ShowNotice("directx_fullscreensmallsizeerror", false);
      s.FullScreen = 0;
      return false;
    }
    size = {FDesktopWidth, FDesktopHeight};
  } else {
    // ManualAspectMode 0 searches by the desktop's aspect, and 2 and 3 call SerchSizeMin with its
    // flag false or true; 1 and any other value go straight to the configured-aspect search below.
    switch (s.ManualAspectMode) {
      case 0: size = DDevice->SerchSizeAspect(FDesktopWidth, FDesktopHeight, s.ScreenWidth, s.ScreenHeight); break;
      case 2: size = DDevice->SerchSizeMin(FDesktopWidth, FDesktopHeight, s.ScreenWidth, s.ScreenHeight, false); break;
      case 3: size = DDevice->SerchSizeMin(FDesktopWidth, FDesktopHeight, s.ScreenWidth, s.ScreenHeight, true); break;
      default: break;  // 1: only the configured aspect below
    }
    // A search that gave no usable size falls back to the configured AspectWidth x AspectHeight.
    if (size.Width <= 0 || size.Height <= 0)
      size = DDevice->SerchSizeAspect(s.AspectWidth, s.AspectHeight, s.ScreenWidth, s.ScreenHeight);
    if (size.Width <= 0 || size.Height <= 0) {
      ShowNotice("directx_fullscreenerror", true);
      s.FullScreen = 0;
      return false;
    }
  }
  // Depths are tried in the order 32, 24, 16. Only the first depth the device lists is entered,
  // and a failure there ends the loop rather than trying a lower depth.
  for (int32_t depth : kFullScreenDepths) {
    if (!DDevice->isAvailableDisplayMode(size.Width, size.Height, depth)) continue;
    // A mode the device offered but could not enter is a failure too.
    if (DDevice->FullscreenMode(size.Width, size.Height, depth)) {
      ApplyFormStyle();
      return true;
    }
    break;
  }
  ShowNotice("directx_fullscreenerror", true);
  s.FullScreen = 0;
  return false;
}

void TDirectXPack::ApplyWindowMode() {
  const TSystemData& s = FSettings;
  // The device leaves any exclusive mode first, then the form is restored, given its frame back
  // and sized to the game screen.
  DDevice->WindowMode(s.ScreenWidth, s.ScreenHeight, FBorderStyle);
  Form->SetWindowState(TWindowState::wsNormal);
  Form->SetBorderStyle(FBorderStyle);
  ApplyFormStyle();
  Form->SetClientSize(s.ScreenWidth, s.ScreenHeight);
}

bool TDirectXPack::StretchAfterChange() const {
  // After a change, full screen stretches when AspectStretchBlt is set or the mode is borderless.
  return FSettings.AspectStretchBlt != 0 || FSettings.FullScreenDispMode != 0;
}

bool TDirectXPack::SetDisplayMode(bool ForceReset) {
  // A change asked for from inside a change (an event handler) would
  // undo the one running.
  if (FScreenChangeLock || !DDevice) return true;
  TSystemData& s = FSettings;
  DisplayStandby = false;
  FScreenChangeLock = true;
  if (FOnChangeBegin) FOnChangeBegin();
  NormaliseScreenSize();
  // Any non-zero FullScreen becomes 1, because the code below tests for exactly 1.
  if (s.FullScreen != 0) s.FullScreen = 1;

  if (s.FullScreenDispMode == 1) {
    // A failure sets FullScreen to 0, so the second pass is the window.
    if (!ApplyBorderlessMode(ForceReset)) ApplyBorderlessMode(ForceReset);
  } else {
    // On the exclusive path the form is made normal and not on top before the display mode
    // changes; a failed full screen has already reset FullScreen to 0 by the time ApplyWindowMode
    // runs.
    Form->SetWindowState(TWindowState::wsNormal);
    Form->SetStayOnTop(false);
    if (s.FullScreen != 1 || !ApplyExclusiveMode()) ApplyWindowMode();
  }

  DisplayStandby = true;
  ScreenChangeFlag = true;
  // The applied settings are copied so the getters report what is in force even if the record
  // changes later.
  FDisplayWidth = s.ScreenWidth;
  FDisplayHeight = s.ScreenHeight;
  FManualAspectMode = s.ManualAspectMode;
  FAspectWidth = s.AspectWidth;
  FAspectHeight = s.AspectHeight;
  FNoChangeFullScreenSize = s.NoChangeSizeFullScreenMode;
  FFullScreenDispMode = s.FullScreenDispMode;
  FFullScreen = s.FullScreen;
  // The buffer is cleared and the picture placed for the new client size before listeners hear
  // that the change has ended.
  DDevice->CleanBuffer();
  SetScreenArea(StretchAfterChange());
  if (FOnChangeEnd) FOnChangeEnd();
  FScreenChangeLock = false;
  return true;
}

void TDirectXPack::ChangeScreenMode() {
  if (FScreenChangeLock || !DDevice) return;
  // Toggles between 0 and 1; any non-zero value counts as on.
  FSettings.FullScreen = FSettings.FullScreen != 0 ? 0 : 1;
  SetDisplayMode(false);
}

// ---- placement and conversions ----------------------------------------------------

void TDirectXPack::SetScreenArea(bool Stretch) {
  const int32_t W = FSettings.ScreenWidth, H = FSettings.ScreenHeight;
  int cw = 0, ch = 0;
  Form->GetClientSize(cw, ch);
  // A negative client size from the window is treated as empty.
  cw = std::max(cw, 0);
  ch = std::max(ch, 0);
  if (W <= 0 || H <= 0) {
    // No picture to place: an empty area in the middle, scale 1.
    FAX = FAreaX1 = FAreaX2 = cw / 2;
    FAY = FAreaY1 = FAreaY2 = ch / 2;
    FWSize = FHSize = 1;
    FSrcWidth = std::max(W, 0);
    FSrcHeight = std::max(H, 0);
    return;
  }
  int32_t w = W, h = H;
  if (Stretch) {
    // The smaller ratio keeps the aspect: 800x600 in 1920x1080 gives s = min(2.4, 1.8) = 1.8, w =
    // 1440, h = 1080, x = 240, y = 0, area 240..1680. The min with the client size stops rounding
    // from overshooting it.
    const double s = std::min(double(cw) / W, double(ch) / H);
    w = std::min(TruncToInt32(W * s + 0.5), int32_t(cw));
    h = std::min(TruncToInt32(H * s + 0.5), int32_t(ch));
  }
  // Centring uses int64, so a picture larger than the client gets a negative offset: unstretched,
  // 800 wide in 600 gives x = -100.
  const int32_t x = int32_t((int64_t(cw) - w) / 2);
  const int32_t y = int32_t((int64_t(ch) - h) / 2);
  FAX = x;
  FAY = y;
  // An empty client gives an empty area and a scale of 0; the conversions
  // treat that scale as 1.
  FWSize = float(double(w) / W);
  FHSize = float(double(h) / H);
  FSrcWidth = W;
  FSrcHeight = H;
  FAreaX1 = x;
  FAreaY1 = y;
  FAreaX2 = int32_t(int64_t(x) + w);
  FAreaY2 = int32_t(int64_t(y) + h);
}

void TDirectXPack::ClientResized() {
  if (FScreenChangeLock) return;
  // A window always stretches; full screen follows the same rule SetDisplayMode applied.
  SetScreenArea(FSettings.FullScreen != 1 || StretchAfterChange());
}

TDisplayPoint TDirectXPack::GetScreenToSrcPos(int32_t x, int32_t y, bool SizeRound, bool& RoundFlag) const {
  // Inverts the placement and rounds to the nearest pixel: with the area above, x = 1140 gives
  // (1140 - 240) / 1.8 + 0.5 = 500.5, hence 500. UsableScale keeps a zero scale from dividing by
  // zero.
  TDisplayPoint p{TruncToInt32((double(x) - FAX) / UsableScale(FWSize) + 0.5),
                  TruncToInt32((double(y) - FAY) / UsableScale(FHSize) + 0.5)};
  RoundFlag = false;
  if (SizeRound) {
    // Clamps into 0..SrcWidth-1; for a picture of size 0 the range is empty and 0 is returned.
    p.X = ClampInto(p.X, 0, FSrcWidth - 1, RoundFlag);
    p.Y = ClampInto(p.Y, 0, FSrcHeight - 1, RoundFlag);
  }
  return p;
}

TDisplayPoint TDirectXPack::GetSrcToScreenPos(int32_t x, int32_t y, bool SizeRound) const {
  // The forward mapping uses the stored scale directly: picture x = 500 gives 500 * 1.8 + 240 +
  // 0.5 = 1140.5, hence 1140. A scale of 0 puts every point at the offset.
  TDisplayPoint p{TruncToInt32(double(x) * FWSize + FAX + 0.5), TruncToInt32(double(y) * FHSize + FAY + 0.5)};
  if (SizeRound) {
    bool moved = false;
    // Clamps to the last pixel inside the area, X2 - 1; an empty area gives FAreaX1.
    p.X = ClampInto(p.X, FAreaX1, FAreaX2 - 1, moved);
    p.Y = ClampInto(p.Y, FAreaY1, FAreaY2 - 1, moved);
  }
  return p;
}

// ---- presenting --------------------------------------------------------------------

void TDirectXPack::Flip(bool BlackRefresh) {
  // Nothing is presented while a change runs or after a failed creation.
  if (!DDevice || !DisplayStandby) return;
  // The destination is the placed area and the source is the whole picture, so the device does the
  // scaling.
  DDevice->Flip(FAreaX1, FAreaY1, FAreaX2, FAreaY2, 0, 0, FSrcWidth, FSrcHeight, BlackRefresh);
}

void TDirectXPack::CleanBuffer() {
  if (DDevice) DDevice->CleanBuffer();
}

}  // namespace kel
