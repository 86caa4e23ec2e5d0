/*
 * Holds the device-independent parts of a display device: turning the blit setting into a mode,
 * the two full-screen size searches and the background copy. Both searches get their modes from
 * ModeList, which asks the derived device's GetDisplayModeList and cleans up the answer. Each
 * search then keeps the qualifying mode with the lowest cost. Before looking at any mode, each
 * search returns a fixed size when the device is not initialised (FUse false) or the desktop
 * height is zero. SetBGBitmap replaces the owned background that derived devices read through
 * FBGBitmap.
 */
#include "display/KelDisplayDeviceBase.h"

#include <algorithm>
#include <cmath>

namespace kel {

namespace {

constexpr TDisplaySize kNotInitialisedSize{800, 600};
constexpr TDisplaySize kNoDesktopHeightSize{320, 240};

// An aspect ratio to two decimals, as the searches compare it.
int64_t AspectKey(int32_t w, int32_t h) { return int64_t(std::trunc(double(w) / double(h) * 100.0)); }

}  // namespace

TDisplayBltMode DisplayBltModeOf(int32_t setting) {
  // dbBitBlt is the last enumerator, so 0..4 map straight to modes; for example 7 or -1 fall back
  // to dbD3D9Linear.
  return setting >= 0 && setting <= int32_t(dbBitBlt) ? TDisplayBltMode(setting) : dbD3D9Linear;
}

std::vector<TDisplaySize> TKelDisplayDeviceBase::ModeList() {
  std::vector<TDisplaySize> list;
  // The device reports a count apart from the vector; the resize below keeps only the first
  // min(count, entries, MaxDisplayModes) entries, so a negative count leaves an empty list.
  const int32_t n = GetDisplayModeList(MaxDisplayModes, list);
  // Trust neither the count nor the entries: a mode without area can
  // neither hold the picture nor have an aspect ratio.
  list.resize(size_t(std::clamp<int64_t>(n, 0, std::min<int64_t>(int64_t(list.size()), MaxDisplayModes))));
  std::erase_if(list, [](const TDisplaySize& m) { return m.Width <= 0 || m.Height <= 0; });
  return list;
}

TDisplaySize TKelDisplayDeviceBase::SerchSizeAspect(int32_t dw, int32_t dh, int32_t sw, int32_t sh) {
  if (!FUse) return kNotInitialisedSize;
  if (dh == 0) return kNoDesktopHeightSize;
  // The aspect is truncated to hundredths. A 1920x1080 desktop gives 177, so 1280x720 (177)
  // matches but 1280x800 (160) does not.
  const int64_t wanted = AspectKey(dw, dh);
  TDisplaySize best;
  int64_t bestArea = 0;
  for (const TDisplaySize& m : ModeList()) {
    if (m.Width < sw || m.Height < sh || AspectKey(m.Width, m.Height) != wanted) continue;
    const int64_t area = int64_t(m.Width) * m.Height;
    // best.Width == 0 means no candidate yet. The strict < keeps the first of several equal-area
    // modes in list order, and (0, 0) comes back when nothing qualifies.
    if (best.Width == 0 || area < bestArea) {
      best = m;
      bestArea = area;
    }
  }
  return best;
}

TDisplaySize TKelDisplayDeviceBase::SerchSizeMin(int32_t dw, int32_t dh, int32_t sw, int32_t sh,
                                                 bool DisplayStretch) {
  if (!FUse) return kNotInitialisedSize;
  if (dh == 0) return kNoDesktopHeightSize;
  TDisplaySize best;
  int64_t bestCost = 0;
  for (const TDisplaySize& m : ModeList()) {
    if (m.Width < sw || m.Height < sh) continue;
    int64_t cost;
    if (DisplayStretch) {
      // The more of the desktop a mode pixel stands for, the better.
      const double fill = std::min(double(dw) / m.Width, double(dh) / m.Height);
      // The fill is negated so the loop's "smaller wins" picks the largest fill. Desktop 1920x1080
      // on mode 1280x720 gives fill 1.5 and cost -1536, which beats mode 1920x1080 at -1024.
      cost = -int64_t(std::trunc(1024.0 * fill));
    } else {
      // Without stretching the cost is the area, so the smallest mode that still holds sw x sh
      // wins.
      cost = int64_t(m.Width) * m.Height;
    }
    if (best.Width == 0 || cost < bestCost) {
      best = m;
      bestCost = cost;
    }
  }
  return best;
}

void TKelDisplayDeviceBase::SetBGBitmap(const TALSGBitmap* b, const std::u16string& filename) {
  if (b) {
    auto copy = std::make_unique<TALSGBitmap>();
    // The device owns a new bitmap filled by Assign from b; b itself is not kept.
    copy->Assign(*b);
    FBGBitmap = std::move(copy);
  } else {
    FBGBitmap.reset();
  }
  FBGFilename = filename;
}

}  // namespace kel
