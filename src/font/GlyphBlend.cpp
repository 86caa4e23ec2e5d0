/*
 * Writes text pixels into a TARGB8888 picture through BlendTextPixel, either a whole coverage mask
 * clipped to the picture or single pixels whose weight is their colour's alpha.
 */
#include "font/GlyphBlend.h"

#include <algorithm>

#include "graphics/ARGB8888.h"

namespace kel {

void BlendCoverageMask(TARGB8888& dest, int32_t dx, int32_t dy, const uint8_t* mask, int32_t w, int32_t h,
                       int32_t pitch, uint32_t c) {
  TALSGBitmap* b = dest.BMP();
  if (!b || !mask || w <= 0 || h <= 0) return;
  // Ends are computed in 64 bits so dx + w cannot overflow; reading the mask at (x - dx, y - dy)
  // skips clipped rows and columns.
  const int32_t x1 = std::max(dx, 0), x2 = std::min<int64_t>(int64_t(dx) + w, dest.Width());
  const int32_t y1 = std::max(dy, 0), y2 = std::min<int64_t>(int64_t(dy) + h, dest.Height());
  for (int32_t y = y1; y < y2; ++y) {
    const uint8_t* m = mask + size_t(y - dy) * size_t(pitch);
    uint32_t* row = b->ScanLine(y);
    for (int32_t x = x1; x < x2; ++x) {
      const uint32_t cov = m[x - dx];
      if (cov) row[x] = BlendTextPixel(row[x], c, cov);
    }
  }
}

void BlendTextColorPixel(TARGB8888& dest, int32_t x, int32_t y, uint32_t c) {
  TALSGBitmap* b = dest.BMP();
  if (!b || x < 0 || y < 0 || x >= dest.Width() || y >= dest.Height()) return;
  const uint32_t w = c >> 24;
  if (!w) return;
  uint32_t& d = b->ScanLine(y)[x];
  // Alpha forced to 255, so onto a transparent pixel the result's alpha is the weight itself: c =
  // 0x80FFFFFF gives 0x80FFFFFF.
  d = BlendTextPixel(d, c | 0xFF000000u, w);
}

}  // namespace kel
