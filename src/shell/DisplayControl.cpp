/*
 * Carries the settings into the display: vertical sync from VSyncMode, the mode change handed to
 * the display, and the background picture read from disk or the archives, decoded with the picture
 * manager's pool and given to the device.
 */
#include "shell/DisplayControl.h"

#include "archive/TextUtil.h"
#include "display/DirectXPack.h"
#include "graphics/ARGB8888.h"
#include "graphics/ARGB8888Manager.h"
#include "shell/SystemData.h"

namespace kel {

// Only VSyncMode 1 turns sync on; any other value turns it off.
void TDisplayControl::ReloadSettings() { FDX.FVSync = FSettings.VSyncMode == 1; }

bool TDisplayControl::ChangeDisplayMode(const TDisplaySetup&) {
  // The display reads the settings record itself; it falls back to a
  // window (and says so) when full screen cannot be had.
  return FDX.SetDisplayMode(false);
}

std::u16string TDisplayControl::BackgroundName() const {
  const TKelDisplayDeviceBase* device = FDX.Device();
  return device ? device->BGFilename() : std::u16string();
}

void TDisplayControl::SetBackground(const TBackgroundRequest& request) {
  TKelDisplayDeviceBase* device = FDX.Device();
  if (!device) return;
  if (!request.IsPicture) {
    device->SetBGBitmap(nullptr, request.Name);
    return;
  }
  std::optional<TBytes> bytes = FRead(request.DiskName, true);
  if (!bytes) bytes = FRead(request.ArchiveName, false);
  TARGB8888 picture;
  std::string error;
  if (!bytes) {
    if (FReport) FReport(request.ArchiveName + u": " + Utf8ToUtf16("not found"));
  } else if (!picture.LoadFromStream(bytes->data(), bytes->size(), request.Name, error,
                                     TARGB8888Manager::Instance().Pool())) {
    if (FReport) FReport(Utf8ToUtf16(error));
  }
  // Runs after a failed read or decode as well, so the device still takes request.Name.
  device->SetBGBitmap(picture.BMP(), request.Name);
  // While the display stands by, it is flipped at once so the new background is presented.
  if (FDX.DisplayStandby) FDX.Flip(true);
}

}  // namespace kel
