// TDirectXPack: the display manager the main window owns.
//
// It chooses and creates the display device from the BitBltMode setting,
// switches between a window, a borderless maximised window ("full screen"
// with FullScreenDispMode 1) and exclusive full screen (a display mode
// change, with a search for a suitable mode), works out where the picture
// lands in the client area (centred, optionally stretched keeping its
// aspect) and converts points between the window and the picture.
//
// Settings are read from, and FullScreen written back to, the borrowed
// settings record.  Messages are shown through the platform's message box,
// their texts looked up by key.  A device that cannot be created ends the
// program: the manager says so and raises TerminateRequested for its owner
// to act on.  Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "display/KelDisplayDeviceBase.h"
#include "platform/Platform.h"

namespace kel {

class TSystemData;

struct TDisplayPoint {
  int32_t X = 0, Y = 0;
  friend bool operator==(const TDisplayPoint&, const TDisplayPoint&) = default;
};

class TDirectXPack {
 public:
  // Text of a message key (empty: none, the key is shown).
  using TMessageLookup = std::function<std::u16string(std::string_view key)>;
  // Makes the device for a presentation mode on the window (null: none).
  using TDeviceFactory = std::function<std::unique_ptr<TKelDisplayDeviceBase>(TDisplayBltMode mode, IWindow& form)>;

  // The devices of this build.
  static std::unique_ptr<TKelDisplayDeviceBase> DefaultDevice(TDisplayBltMode mode, IWindow& form);

  // Create: takes the window's border style and the desktop size, places
  // the picture (stretched).  Everything borrowed outlives the manager;
  // platform needs Window and MessageBox, Clock may be null.
  TDirectXPack(const TPlatform& platform, TSystemData& settings, TMessageLookup messages,
               TDeviceFactory factory = DefaultDevice);
  // Frees the device.
  ~TDirectXPack();
  TDirectXPack(const TDirectXPack&) = delete;
  TDirectXPack& operator=(const TDirectXPack&) = delete;

  // Creates the device (SetBltMode(false)).
  bool Initialize() { return SetBltMode(false); }
  // Keeps the device when it can present in the configured mode, else
  // makes a new one; with ChangeDisplay the display mode is set again.
  // False when no device could be made (the program must end).
  bool SetBltMode(bool ChangeDisplay);
  // Window or full screen as the settings say; full-screen failures fall
  // back to the window with a message.  Always true.
  bool SetDisplayMode(bool ForceReset);
  // Toggles the FullScreen setting and applies it (not during a change).
  void ChangeScreenMode();
  // A fresh device and a fresh display mode.
  bool ResetDisplayDevice();
  // Places the picture in the client area; Stretch scales it to fit.
  void SetScreenArea(bool Stretch);
  // The client area changed size: outside a mode change the picture is
  // placed again, stretched in a window, and in full screen as the last
  // mode change placed it (a maximise may finish after that change).
  void ClientResized();
  // Shows the picture in its area.
  void Flip(bool BlackRefresh);
  void CleanBuffer();

  // Picture point under window point (x, y); SizeRound clamps it into the
  // picture and RoundFlag tells whether it had to.
  TDisplayPoint GetScreenToSrcPos(int32_t x, int32_t y, bool SizeRound, bool& RoundFlag) const;
  // Window point of picture point (x, y); SizeRound clamps it into the area.
  TDisplayPoint GetSrcToScreenPos(int32_t x, int32_t y, bool SizeRound) const;

  // The picture area in the client area.
  int32_t AreaX1() const { return FAreaX1; }
  int32_t AreaY1() const { return FAreaY1; }
  int32_t AreaX2() const { return FAreaX2; }
  int32_t AreaY2() const { return FAreaY2; }
  int32_t AreaWidth() const { return FAreaX2 - FAreaX1; }
  int32_t AreaHeight() const { return FAreaY2 - FAreaY1; }
  int32_t AX() const { return FAX; }
  int32_t AY() const { return FAY; }
  float WSize() const { return FWSize; }
  float HSize() const { return FHSize; }
  int32_t SrcWidth() const { return FSrcWidth; }
  int32_t SrcHeight() const { return FSrcHeight; }

  // The settings in force since the last mode change.
  int32_t DisplayWidth() const { return FDisplayWidth; }
  int32_t DisplayHeight() const { return FDisplayHeight; }
  int32_t ManualAspectMode() const { return FManualAspectMode; }
  int32_t AspectWidth() const { return FAspectWidth; }
  int32_t AspectHeight() const { return FAspectHeight; }
  int32_t NoChangeFullScreenSize() const { return FNoChangeFullScreenSize; }
  int32_t FullScreenDispMode() const { return FFullScreenDispMode; }
  int32_t FullScreen() const { return FFullScreen; }

  TBorderStyle BorderStyle() const { return FBorderStyle; }
  bool ScreenChangeLock() const { return FScreenChangeLock; }
  // The device (null only after a failed creation).
  TKelDisplayDeviceBase* Device() const { return DDevice.get(); }
  // No device could be made: the owner must end the program.
  bool TerminateRequested() const { return FTerminate; }

  // Raised before and after every mode change.
  std::function<void()> FOnChangeBegin, FOnChangeEnd;
  // Wait for the vertical retrace (the owner keeps it equal to VSyncMode = 1).
  bool FVSync = false;
  // A device is ready to present.
  bool DisplayStandby = false;
  // Set after every mode change; whoever notices clears it.
  bool ScreenChangeFlag = false;

 private:
  // The game screen size within 1..4096 (800 x 600 otherwise), written back.
  void NormaliseScreenSize();
  // A message box with the text of key, or with text itself.
  void ShowNotice(const char* key, bool error);
  void ShowText(const std::u16string& text, bool error);
  // One pass of the mode change; false: redo it for the window.
  bool ApplyBorderlessMode(bool ForceReset);
  bool ApplyExclusiveMode();
  void ApplyWindowMode();
  void ApplyFormStyle();
  bool StretchAfterChange() const;

  TPlatform FPlatform;
  IWindow* Form;
  TSystemData& FSettings;
  TMessageLookup FMessages;
  TDeviceFactory FFactory;

  int32_t FDisplayWidth = 0, FDisplayHeight = 0;
  int32_t FManualAspectMode = 0;
  int32_t FAspectWidth = 800, FAspectHeight = 600;
  int32_t FNoChangeFullScreenSize = 0;
  int32_t FFullScreenDispMode = 0;
  int32_t FFullScreen = 0;
  TBorderStyle FBorderStyle = TBorderStyle::bsSingle;
  bool FScreenChangeLock = false;
  int32_t FAX = 0, FAY = 0;
  int32_t FAreaX1 = 0, FAreaY1 = 0, FAreaX2 = 0, FAreaY2 = 0;
  float FWSize = 1, FHSize = 1;
  int32_t FSrcWidth = 0, FSrcHeight = 0;
  std::unique_ptr<TKelDisplayDeviceBase> DDevice;
  // The desktop size, taken at creation.
  int FDesktopWidth = 0, FDesktopHeight = 0;
  bool FTerminate = false;
};

}  // namespace kel
