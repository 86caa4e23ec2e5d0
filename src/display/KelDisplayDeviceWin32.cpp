/*
 * Implements the software display device and the nearest-pixel stretch it draws with. Initialize
 * sizes a memory back buffer. LockRenderingPointer hands out that buffer's address as a token, and
 * CBRenderingPointer copies picture rows only when given that same token. Flip builds the whole
 * client area in FClient: it paints the surround (background or black) when the size changed or a
 * refresh is asked for, stretches the picture in with StretchNearest, then passes the result to
 * IWindow::Present. FClientWidth/FClientHeight act as a cache key, so zeroing them, as SetBGBitmap
 * does, forces the next Flip to repaint the surround.
 */
#include "display/KelDisplayDeviceWin32.h"

#include <algorithm>
#include <cstring>

namespace kel {

namespace {

// Rectangles may span the whole int32 range: offset x span needs 65 bits.
__extension__ typedef __int128 TWide;

// Source index of each destination index d1 <= d < d2 clipped to 0..limit.
// The destination span is cut to the limit first; the mapping always uses
// the whole span, so clipping never shifts the picture.
void NearestMap(int32_t d1, int32_t d2, int32_t s1, int32_t s2, int32_t limit, int32_t& from, int32_t& to,
                std::vector<int64_t>& map) {
  // from/to become the destination indices inside 0..limit. A span wholly outside gives from >= to
  // and leaves the map empty, which StretchNearest treats as nothing to draw.
  from = std::max(d1, 0);
  to = std::min(d2, limit);
  map.clear();
  if (from >= to) return;
  const TWide dSpan = TWide(d2) - d1;
  const TWide sSpan = TWide(s2) - s1;
  map.reserve(size_t(to - from));
  // Each entry is s1 + floor((2*(d - d1) + 1) * sSpan / (2 * dSpan)); d >= d1 here, so the
  // division floors. For example d1 = 0, d2 = 4, s1 = 0, s2 = 2 gives 0, 0, 1, 1.
  for (int32_t d = from; d < to; ++d)
    map.push_back(int64_t(s1) + int64_t(((2 * (TWide(d) - d1) + 1) * sSpan) / (2 * dSpan)));
}

}  // namespace

void StretchNearest(const TPixelView& dst, int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2,
                    const TConstPixelView& src, int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2) {
  // A null destination or a non-positive span on either rectangle draws nothing. A null or empty
  // source is still drawn: it fills the destination rectangle with kStretchOutside.
  if (!dst.Pixels || dx2 <= dx1 || dy2 <= dy1 || sx2 <= sx1 || sy2 <= sy1) return;
  int32_t x1, x2, y1, y2;
  std::vector<int64_t> columns, rows;
  NearestMap(dx1, dx2, sx1, sx2, dst.Width, x1, x2, columns);
  NearestMap(dy1, dy2, sy1, sy2, dst.Height, y1, y2, rows);
  if (columns.empty() || rows.empty()) return;
  const bool haveSource = src.Pixels && src.Width > 0 && src.Height > 0;
  for (int32_t y = y1; y < y2; ++y) {
    // The row start is computed in size_t so a large stride times y cannot overflow int32;
    // columns[i] belongs to destination column x1 + i.
    uint32_t* out = dst.Pixels + size_t(y) * size_t(dst.Stride) + size_t(x1);
    const int64_t sy = rows[size_t(y - y1)];
    // A row whose sample falls above or below the source, or any row when there is no source, is
    // filled whole with kStretchOutside.
    if (!haveSource || sy < 0 || sy >= src.Height) {
      std::fill(out, out + (x2 - x1), kStretchOutside);
      continue;
    }
    const uint32_t* in = src.Pixels + size_t(sy) * size_t(src.Stride);
    for (size_t i = 0; i < columns.size(); ++i) {
      const int64_t sx = columns[i];
      out[i] = sx >= 0 && sx < src.Width ? in[sx] : kStretchOutside;
    }
  }
}

TKelDisplayDeviceWin32::TKelDisplayDeviceWin32(IWindow& form) : FForm(&form) {}

TKelDisplayDeviceWin32::~TKelDisplayDeviceWin32() {
  // The window's presentation is released only when the device was initialised.
  if (FUse) FForm->ReleasePresentation();
}

int32_t TKelDisplayDeviceWin32::GetDisplayModeList(int32_t, std::vector<TDisplaySize>& list) {
  list.clear();
  // No full-screen modes are reported, so once initialised both base searches answer (0, 0).
  return 0;
}

bool TKelDisplayDeviceWin32::Initialize(int32_t rw, int32_t rh) {
  // On failure FUse and the rendering size stay as they were.
  if (!FBackBuffer.SetSize(rw, rh)) return false;
  // Opaque black, so a Flip before any rows arrive shows black.
  FBackBuffer.FillPixel(0, 0, rw, rh, 0xFF000000u);
  FRenderingWidth = rw;
  FRenderingHeight = rh;
  FUse = true;
  return true;
}

void TKelDisplayDeviceWin32::UnInitialize() {
  if (FUse) FForm->ReleasePresentation();
  FUse = false;
}

bool TKelDisplayDeviceWin32::WindowMode(int32_t w, int32_t h, TBorderStyle) {
  FScreenWidth = w;
  FScreenHeight = h;
  return true;
}

// The answer is the back buffer object, not its pixels; CBRenderingPointer rejects any other
// pointer.
void* TKelDisplayDeviceWin32::LockRenderingPointer(const TRect&) { return FUse ? &FBackBuffer : nullptr; }

void TKelDisplayDeviceWin32::CBRenderingPointer(void* dptr, int32_t dx1, int32_t dy1, const void* sptr,
                                                int32_t len) {
  if (dptr != &FBackBuffer || !sptr || len <= 0) return;
  if (dy1 < 0 || dy1 >= FBackBuffer.Height() || dx1 < 0 || dx1 >= FBackBuffer.Width()) return;
  // room is the bytes left in row dy1 from column dx1, so a longer row is cut at the right edge.
  // For example, width 640 and dx1 600 allow 160 bytes (40 pixels).
  const size_t room = size_t(FBackBuffer.Width() - dx1) * sizeof(uint32_t);
  std::memcpy(FBackBuffer.ScanLine(dy1) + dx1, sptr, std::min(size_t(len), room));
}

void TKelDisplayDeviceWin32::Flip(int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2, int32_t sx1, int32_t sy1,
                                  int32_t sx2, int32_t sy2, bool BlackRefresh) {
  if (!FUse) return;
  int cw = 0, ch = 0;
  FForm->GetClientSize(cw, ch);
  // Presenting is skipped, before any allocation, when the client has no area or exceeds
  // MaxClientPixels.
  if (cw <= 0 || ch <= 0 || int64_t(cw) * ch > MaxClientPixels) return;
  const bool resized = cw != FClientWidth || ch != FClientHeight;
  if (resized) {
    // A new size reallocates FClient as opaque black, which is why the black fill below is only
    // needed when the size did not change.
    FClient.assign(size_t(cw) * size_t(ch), 0xFF000000u);
    FClientWidth = cw;
    FClientHeight = ch;
  }
  const TPixelView client{FClient.data(), cw, ch, cw};
  // A new client size, or a refresh asked for, repaints the surround: the
  // background picture over the whole area, else black.
  if (resized || BlackRefresh) {
    if (FBGBitmap && FBGBitmap->Width() > 0 && FBGBitmap->Height() > 0) {
      const TConstPixelView bg{FBGBitmap->ScanLine(0), FBGBitmap->Width(), FBGBitmap->Height(), FBGBitmap->Stride()};
      StretchNearest(client, 0, 0, cw, ch, bg, 0, 0, bg.Width, bg.Height);
      // The background's alpha is forced to 0xFF so every surround pixel is opaque.
      for (uint32_t& p : FClient) p |= 0xFF000000u;
    } else if (!resized) {
      std::fill(FClient.begin(), FClient.end(), 0xFF000000u);
    }
  }
  const TConstPixelView picture{FBackBuffer.ScanLine(0), FBackBuffer.Width(), FBackBuffer.Height(),
                                FBackBuffer.Stride()};
  // Only the picture rectangle is overwritten each frame, so the surround painted earlier stays in
  // FClient between repaints.
  StretchNearest(client, dx1, dy1, dx2, dy2, picture, sx1, sy1, sx2, sy2);
  FForm->Present(FClient.data(), cw, ch, FVSyncMode);
}

void TKelDisplayDeviceWin32::SetBGBitmap(const TALSGBitmap* b, const std::u16string& filename) {
  TKelDisplayDeviceBase::SetBGBitmap(b, filename);
  // Zeroing the cached client size makes the next Flip treat the client as resized and paint the
  // new background.
  FClientWidth = FClientHeight = 0;
}

}  // namespace kel
