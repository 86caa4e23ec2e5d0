// TKelDisplayDeviceWin32: the software display device.
//
// The picture lives in a back buffer in memory (a TALSGBitmap of the game's
// screen size).  Flip builds the whole client area in a pixel buffer of its
// own -- black where asked, the picture stretched with nearest-pixel
// sampling into its rectangle -- and hands that to the window to show
// (IWindow::Present).  Around the picture the background picture shows,
// stretched over the whole client area, when one is set.  It never leaves
// the window, offers no full-screen modes and never loses its buffer.
//
// StretchNearest is the stretch itself, usable on any two pixel buffers.
#pragma once

#include <cstdint>
#include <vector>

#include "display/KelDisplayDeviceBase.h"
#include "graphics/ALSGBitmap.h"
#include "platform/Window.h"

namespace kel {

// What a destination pixel shows when it samples outside the source.
inline constexpr uint32_t kStretchOutside = 0xFF000000u;

// 32-bit pixels: Stride pixels from the start of one row to the next.
struct TPixelView {
  uint32_t* Pixels = nullptr;
  int32_t Width = 0, Height = 0, Stride = 0;
};
struct TConstPixelView {
  const uint32_t* Pixels = nullptr;
  int32_t Width = 0, Height = 0, Stride = 0;
};

// Stretches source rectangle (sx1, sy1)-(sx2, sy2) onto destination
// rectangle (dx1, dy1)-(dx2, dy2) (right and bottom exclusive).  Each
// destination pixel takes the source pixel under its centre:
// sx = sx1 + floor((x - dx1 + 1/2) * (sx2 - sx1) / (dx2 - dx1)), likewise y.
// Only destination pixels inside dst are written, so a rectangle partly
// outside is clipped without moving the picture; samples outside src give
// kStretchOutside.  An empty or reversed rectangle draws nothing.
void StretchNearest(const TPixelView& dst, int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2,
                    const TConstPixelView& src, int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2);

class TKelDisplayDeviceWin32 final : public TKelDisplayDeviceBase {
 public:
  // Largest client area Flip builds (pixels).
  static constexpr int64_t MaxClientPixels = int64_t(1) << 27;

  // form is borrowed and outlives the device.
  explicit TKelDisplayDeviceWin32(IWindow& form);
  ~TKelDisplayDeviceWin32() override;

  int32_t GetDisplayModeList(int32_t max, std::vector<TDisplaySize>& list) override;
  // Sizes the back buffer (black); false for a size it cannot hold.
  bool Initialize(int32_t rw, int32_t rh) override;
  void UnInitialize() override;
  void CleanBuffer() override {}
  bool WindowMode(int32_t w, int32_t h, TBorderStyle border) override;
  bool FullscreenMode(int32_t, int32_t, int32_t) override { return false; }
  // As the base; the next Flip paints the new background.
  void SetBGBitmap(const TALSGBitmap* b, const std::u16string& filename) override;
  // Rows land at column dx1 of row dy1 of the back buffer; whatever would
  // fall outside it is dropped.
  void CBRenderingPointer(void* dptr, int32_t dx1, int32_t dy1, const void* sptr, int32_t len) override;
  void Flip(int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2, int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2,
            bool BlackRefresh) override;
  // The back buffer itself; null while not initialised.
  void* LockRenderingPointer(const TRect& r) override;
  void UnLockRenderingPointer() override {}
  bool isPSVersion(int32_t, int32_t) override { return false; }
  bool isFullScreen() override { return false; }
  bool isAvailableDisplayMode(int32_t, int32_t, int32_t) override { return false; }
  TDisplayDeviceTest isDeviceLost() override { return dtOK; }
  bool DeviceRestory() override { return true; }
  bool GetSupportBltMode(TDisplayBltMode m) override { return m == dbBitBlt; }
  TDisplayBltMode GetUseBltMode() override { return dbBitBlt; }

  const TALSGBitmap& BackBuffer() const { return FBackBuffer; }

 private:
  IWindow* FForm;
  TALSGBitmap FBackBuffer;
  // The client area as last shown.
  std::vector<uint32_t> FClient;
  int32_t FClientWidth = 0, FClientHeight = 0;
};

}  // namespace kel
