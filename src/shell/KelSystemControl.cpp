/*
 * Applies the borrowed settings record to whichever subsystem targets are present, skipping each
 * step whose target is null. RefreshAll runs the graphic, sound, font, message, option and system
 * steps in that order. The only state kept is the display setup last applied successfully, so a
 * failed mode change is tried again on the next refresh. Volumes and the background are compared
 * with what their targets report and are set only when they differ.
 */
#include "shell/KelSystemControl.h"

#include <algorithm>

#include "archive/TextUtil.h"

namespace kel {

// Copies exactly the six fields whose change calls for a display mode change, so RefreshGraphic
// compares only these.
TDisplaySetup TDisplaySetup::From(const TSystemData& data) {
  TDisplaySetup s;
  s.FullScreen = data.FullScreen;
  s.ManualAspectMode = data.ManualAspectMode;
  s.AspectWidth = data.AspectWidth;
  s.AspectHeight = data.AspectHeight;
  s.NoChangeSizeFullScreenMode = data.NoChangeSizeFullScreenMode;
  s.FullScreenDispMode = data.FullScreenDispMode;
  return s;
}

TKelSystemControl::TKelSystemControl(const TSystemData& data, const TKelSystemControlTargets& targets)
    : FData(data), FTargets(targets) {}

void TKelSystemControl::RefreshAll() {
  RefreshGraphic();
  RefreshSound();
  RefreshFont();
  RefreshMessage();
  RefreshOption();
  RefreshSystem();
}

namespace {

bool EndsWithText(std::u16string_view s, std::u16string_view suffix) {
  // The length test comes first so that substr never starts before the name; matching ignores
  // case, so "title.PNG" counts as ".png".
  return s.size() >= suffix.size() && SameText(s.substr(s.size() - suffix.size()), suffix);
}

}  // namespace

TBackgroundRequest TKelSystemControl::BackgroundFor(std::u16string_view name) {
  TBackgroundRequest r;
  r.Name = std::u16string(name);
  r.IsPicture = EndsWithText(name, u".bmp") || EndsWithText(name, u".jpg") || EndsWithText(name, u".png");
  if (r.IsPicture) {
    r.ArchiveName = u"System\\etc\\" + r.Name;
    r.DiskName = u"GameData\\System\\" + r.Name;
  }
  return r;
}

void TKelSystemControl::RefreshGraphic() {
  IDisplayTarget* display = FTargets.Display;
  if (!display) return;
  display->ReloadSettings();
  const TDisplaySetup setup = TDisplaySetup::From(FData);
  // An empty optional is unequal to any setup, so the first call always tries; the setup is stored
  // only when ChangeDisplayMode succeeds.
  if (FDisplaySetup != setup && display->ChangeDisplayMode(setup)) FDisplaySetup = setup;
  if (FData.BGImageFilename != display->BackgroundName()) display->SetBackground(BackgroundFor(FData.BGImageFilename));
}

void TKelSystemControl::RefreshSound() {
  ISoundGroupTarget* sound = FTargets.Sound;
  if (!sound) return;
  std::array<int32_t, kSoundGroupCount> wanted{};
  // Only Mute value 1 silences a group; any other value keeps Volume[i].
  for (size_t i = 0; i < kSoundGroupCount; ++i) wanted[i] = FData.Mute[i] == 1 ? 0 : FData.Volume[i];
  std::array<int32_t, kSoundGroupCount> current{};
  sound->GetGroupVolumes(current);
  if (current != wanted) sound->SetGroupVolumes(wanted);
}

void TKelSystemControl::RefreshFont() {
  if (FTargets.Font) FTargets.Font->RefreshFontSlots(FData);
}

void TKelSystemControl::RefreshMessage() {
  if (!FTargets.Message) return;
  const auto& a = FData.MessageAlpha;
  FTargets.Message->SetMessageAlpha(a[0], a[1], a[3], a[2]);
}

void TKelSystemControl::RefreshOption() {
  if (FTargets.Cache) {
    // The loaders keep CacheSize in range; scripts may not, so limit again.
    const int32_t c = std::clamp(FData.CacheSize, kMinCacheSize, kMaxCacheSize);
    // Example: CacheSize 12000000 gives a second cache of min(2000000, 8388608) = 2000000 and a
    // third of 3000000 + 8388608 = 11388608.
    FTargets.Cache->SetCacheSizes(c, std::min(c / 6, kSecondCacheLimit), c / 4 + kThirdCacheExtra);
  }
  if (FTargets.Jpeg) FTargets.Jpeg->SetTwoPassDecode(FData.JpegTwoPassDecode == 1);
  IWorkerPoolTarget* workers = FTargets.Workers;
  if (workers && workers->IsRunning()) {
    // With MultiCoreEnable 0 the pool gets one worker; otherwise MultiCoreCount 12 becomes 8 and 0
    // becomes 1. A pool that is not running is left alone.
    const int32_t count = std::clamp(FData.MultiCoreEnable != 0 ? FData.MultiCoreCount : 1, 1, kMaxWorkers);
    if (workers->WorkerCount() != count) workers->Restart(count);
  }
}

void TKelSystemControl::RefreshSystem() {
  if (FTargets.Archive) FTargets.Archive->SetCrcCheck(FData.CRCCheck == 1);
}

void TKelSystemControl::CacheInit() {
  if (FTargets.Cache) FTargets.Cache->ClearCaches();
  if (FTargets.Archive) FTargets.Archive->ClearFileCache();
}

}  // namespace kel
