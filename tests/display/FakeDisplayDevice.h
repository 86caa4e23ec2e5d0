// A display device for tests: it records the calls the display manager
// makes, offers the display modes it is given (with their colour depths)
// and can enter exclusive full screen, or refuse to.
#pragma once

#include <string>
#include <vector>

#include "display/KelDisplayDeviceBase.h"

namespace kel::test {

// A mode with its colour depth: GetDisplayModeList reports only width and height, while
// isAvailableDisplayMode also matches the depth.
struct FakeDisplayMode {
  int32_t Width, Height, Depth;
};

// What every fake device of one test shares: its configuration and the log.
struct FakeDeviceWorld {
  // Modes feeds both the mode list and the availability check, so one size offered at 16 and 32
  // bits is listed once but is available at either depth.
  std::vector<FakeDisplayMode> Modes;
  // InitializeOk and FullscreenOk are what Initialize and FullscreenMode return, and they also
  // become FUse and FFull, so a refusal leaves the device unused or windowed.
  bool InitializeOk = true;
  bool FullscreenOk = true;
  // Modes the device says it can present with (empty: only its own).
  std::vector<TDisplayBltMode> Supported;
  // One line per Initialize, UnInitialize, CleanBuffer, WindowMode, FullscreenMode and Flip call,
  // in call order across every device that shares the world.
  std::vector<std::string> Log;
  // Raised by each constructor and lowered by each destructor, so a test can see whether every
  // device made was freed.
  int Alive = 0;
};

// Keeps a reference to the world, so the world must outlive every device made on it.
class FakeDisplayDevice : public TKelDisplayDeviceBase {
 public:
  // Made is the blit mode the device was built for; GetUseBltMode returns it, and it is the only
  // supported mode while Supported is empty.
  FakeDisplayDevice(FakeDeviceWorld& world, TDisplayBltMode made) : W(world), Made(made) { ++W.Alive; }
  ~FakeDisplayDevice() override { --W.Alive; }

  // Keeps the first entry of each width and height in Modes order and stops adding at max; for
  // example, 640x480x16, 640x480x32 and 800x600x32 with max 1 give {640x480} and return 1.
  int32_t GetDisplayModeList(int32_t max, std::vector<TDisplaySize>& list) override {
    list.clear();
    for (const auto& m : W.Modes) {
      bool seen = false;
      for (const auto& s : list) seen = seen || (s.Width == m.Width && s.Height == m.Height);
      if (!seen && int32_t(list.size()) < max) list.push_back({m.Width, m.Height});
    }
    return int32_t(list.size());
  }
  // The " vsync" suffix shows whether FVSyncMode was set before this call.
  bool Initialize(int32_t rw, int32_t rh) override {
    W.Log.push_back("Initialize " + std::to_string(rw) + "x" + std::to_string(rh) +
                    (FVSyncMode ? " vsync" : ""));
    FUse = W.InitializeOk;
    return W.InitializeOk;
  }
  void UnInitialize() override {
    W.Log.push_back("UnInitialize");
    FUse = false;
  }
  void CleanBuffer() override { W.Log.push_back("CleanBuffer"); }
  // Always succeeds and leaves full screen; the border is logged as its integer value.
  bool WindowMode(int32_t w, int32_t h, TBorderStyle border) override {
    W.Log.push_back("WindowMode " + std::to_string(w) + "x" + std::to_string(h) + " border " +
                    std::to_string(int(border)));
    FFull = false;
    return true;
  }
  bool FullscreenMode(int32_t w, int32_t h, int32_t depth) override {
    W.Log.push_back("FullscreenMode " + std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(depth));
    FFull = W.FullscreenOk;
    return W.FullscreenOk;
  }
  // The row callback draws nothing and the lock hands out no pointer, so nothing is ever drawn on
  // this device.
  void CBRenderingPointer(void*, int32_t, int32_t, const void*, int32_t) override {}
  void Flip(int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2, int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2,
            bool black) override {
    // Logs the destination rectangle first, then the source rectangle, then " black" when the
    // outside is to be filled.
    W.Log.push_back("Flip " + std::to_string(dx1) + "," + std::to_string(dy1) + "," + std::to_string(dx2) + "," +
                    std::to_string(dy2) + " from " + std::to_string(sx1) + "," + std::to_string(sy1) + "," +
                    std::to_string(sx2) + "," + std::to_string(sy2) + (black ? " black" : ""));
  }
  void* LockRenderingPointer(const TRect&) override { return nullptr; }
  void UnLockRenderingPointer() override {}
  bool isPSVersion(int32_t, int32_t) override { return true; }
  bool isFullScreen() override { return FFull; }
  bool isAvailableDisplayMode(int32_t w, int32_t h, int32_t depth) override {
    for (const auto& m : W.Modes)
      if (m.Width == w && m.Height == h && m.Depth == depth) return true;
    return false;
  }
  // The device is never lost, and a restore always succeeds.
  TDisplayDeviceTest isDeviceLost() override { return dtOK; }
  bool DeviceRestory() override { return true; }
  // With Supported empty only Made counts; otherwise the list alone decides, whether or not it
  // holds Made.
  bool GetSupportBltMode(TDisplayBltMode m) override {
    if (W.Supported.empty()) return m == Made;
    for (auto s : W.Supported)
      if (s == m) return true;
    return false;
  }
  TDisplayBltMode GetUseBltMode() override { return Made; }

  FakeDeviceWorld& W;
  const TDisplayBltMode Made;
  bool FFull = false;
};

}  // namespace kel::test
