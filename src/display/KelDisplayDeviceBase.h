// TKelDisplayDeviceBase: what every display device offers the display
// manager (TDirectXPack) and the frame composer.
//
// A device takes the composed picture (32-bit, the game's screen size) row
// by row into its own buffer (LockRenderingPointer, CBRenderingPointer,
// UnLockRenderingPointer) and shows a rectangle of it in a rectangle of the
// window (Flip).  It also says which presentation modes it can do and which
// full-screen display modes the monitor offers; the two searches for a
// full-screen size over that list live here, shared by all devices.
//
// Depends on graphics/ALSGBitmap (the background copy) and the window
// types of platform/Window.h.  Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/ALSGBitmap.h"
#include "platform/Window.h"

namespace kel {

// How the picture is scaled onto the window: four filtered modes of the
// OpenGL device, and the plain nearest-pixel copy of the software device.
enum TDisplayBltMode : uint8_t { dbD3D9Linear, dbD3D9SharpLinear, dbD3D9Cubic, dbD3D9Lanczos, dbBitBlt };

// The setting BitBltMode as a mode: 0..4, anything else is dbD3D9Linear.
TDisplayBltMode DisplayBltModeOf(int32_t setting);

// State of a device that can lose its surfaces.
enum TDisplayDeviceTest : uint8_t { dtOK, dtLost, dtNotReset };

// A width and height (a display mode, or the answer of a mode search).
struct TDisplaySize {
  int32_t Width = 0, Height = 0;
  friend bool operator==(const TDisplaySize&, const TDisplaySize&) = default;
};

class TKelDisplayDeviceBase {
 public:
  // Most entries a mode list is asked for.
  static constexpr int32_t MaxDisplayModes = 1024;

  TKelDisplayDeviceBase() = default;
  virtual ~TKelDisplayDeviceBase() = default;
  TKelDisplayDeviceBase(const TKelDisplayDeviceBase&) = delete;
  TKelDisplayDeviceBase& operator=(const TKelDisplayDeviceBase&) = delete;

  // 1. Fills list with up to max full-screen sizes; returns how many.
  virtual int32_t GetDisplayModeList(int32_t max, std::vector<TDisplaySize>& list) = 0;
  // 2. Makes the device ready for a picture of rw x rh.
  virtual bool Initialize(int32_t rw, int32_t rh) = 0;
  // 3.
  virtual void UnInitialize() = 0;
  // 4. Clears the presentation surfaces.
  virtual void CleanBuffer() = 0;
  // 5. Presents into the window, client size w x h.
  virtual bool WindowMode(int32_t w, int32_t h, TBorderStyle border) = 0;
  // 6. Exclusive full screen in the display mode w x h x depth bits.
  virtual bool FullscreenMode(int32_t w, int32_t h, int32_t depth) = 0;
  // 7. The smallest mode of at least sw x sh with the aspect ratio of
  //    dw x dh (to two decimals); (0, 0) when none.  Not initialised:
  //    800 x 600; dh = 0: 320 x 240.
  virtual TDisplaySize SerchSizeAspect(int32_t dw, int32_t dh, int32_t sw, int32_t sh);
  // 8. The mode of at least sw x sh with the smallest area, or with
  //    DisplayStretch the one the desktop dw x dh fills best; (0, 0) when
  //    none.  Same answers as above when not initialised or dh = 0.
  virtual TDisplaySize SerchSizeMin(int32_t dw, int32_t dh, int32_t sw, int32_t sh, bool DisplayStretch);
  // 9. Copies len bytes of one picture row from sptr into the buffer dptr
  //    (the answer of LockRenderingPointer) at column dx1 of row dy1.
  virtual void CBRenderingPointer(void* dptr, int32_t dx1, int32_t dy1, const void* sptr, int32_t len) = 0;
  // 10. Shows picture rectangle (sx1, sy1)-(sx2, sy2) in window rectangle
  //     (dx1, dy1)-(dx2, dy2); BlackRefresh first paints the client black.
  virtual void Flip(int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2, int32_t sx1, int32_t sy1, int32_t sx2,
                    int32_t sy2, bool BlackRefresh) = 0;
  // 11. Opens the picture buffer for writing rectangle r; the answer goes
  //     to CBRenderingPointer (null: nothing can be written now).
  virtual void* LockRenderingPointer(const TRect& r) = 0;
  // 12.
  virtual void UnLockRenderingPointer() = 0;
  // 13. Keeps a 32-bit copy of b (none when b is null) shown around the
  //     picture, and its file name.
  virtual void SetBGBitmap(const TALSGBitmap* b, const std::u16string& filename);
  // The background shown around the picture (null: black) and its name.
  const TALSGBitmap* BGBitmap() const { return FBGBitmap.get(); }
  const std::u16string& BGFilename() const { return FBGFilename; }
  // 14. Pixel shaders of at least major.minor.
  virtual bool isPSVersion(int32_t major, int32_t minor) = 0;
  // 15.
  virtual bool isFullScreen() = 0;
  // 16.
  virtual bool isAvailableDisplayMode(int32_t w, int32_t h, int32_t depth) = 0;
  // 17.
  virtual TDisplayDeviceTest isDeviceLost() = 0;
  // 18. Recovers a lost device.
  virtual bool DeviceRestory() = 0;
  // 19. The device can present with mode m.
  virtual bool GetSupportBltMode(TDisplayBltMode m) = 0;
  // 20.
  virtual TDisplayBltMode GetUseBltMode() = 0;

  // Fields, read and set by the display manager.
  bool FUse = false;                   // initialised
  TDisplayBltMode FBltMode = dbBitBlt; // mode in use
  bool FVSyncMode = false;             // wait for the vertical retrace when presenting
  int32_t FScreenWidth = 0;            // client or full-screen size last set
  int32_t FScreenHeight = 0;
  int32_t FRenderingWidth = 0;         // picture size
  int32_t FRenderingHeight = 0;
  std::unique_ptr<TALSGBitmap> FBGBitmap;  // shown around the picture; may be none
  std::u16string FBGFilename;

 private:
  // The device's modes, at most MaxDisplayModes, without empty sizes.
  std::vector<TDisplaySize> ModeList();
};

}  // namespace kel
