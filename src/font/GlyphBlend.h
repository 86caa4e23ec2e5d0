// Putting text pixels into a picture.  A text pixel of colour c and weight
// w (0..255) changes a destination pixel d as follows: when d is fully
// transparent it becomes c with alpha c.alpha * w / 255; otherwise every
// channel, alpha included, moves from d towards c by w / 256, limited to
// 0..255.  Text drawn onto a cleared surface therefore keeps its own
// colour, and text drawn over text mixes.
#pragma once

#include <cstdint>

namespace kel {

class TARGB8888;

inline uint32_t BlendTextPixel(uint32_t d, uint32_t c, uint32_t w) {
  if ((d >> 24) == 0) return (c & 0x00FFFFFFu) | ((((c >> 24) * w) / 255) << 24);
  // d + ((c - d) * w >> 8) per channel equals (d * (256 - w) + c * w) >> 8,
  // which never leaves 0..255, so two channels at a time fit in 32 bits.
  const uint32_t iw = 256 - w;
  const uint32_t rb = (((d & 0x00FF00FFu) * iw + (c & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
  const uint32_t ag = (((d >> 8) & 0x00FF00FFu) * iw + ((c >> 8) & 0x00FF00FFu) * w) & 0xFF00FF00u;
  return rb | ag;
}

// A coverage mask of w x h bytes (row stride pitch) blended in colour c
// with its top-left at (dx, dy), clipped to dest.  Zero coverage leaves a
// pixel alone.
void BlendCoverageMask(TARGB8888& dest, int32_t dx, int32_t dy, const uint8_t* mask, int32_t w, int32_t h,
                       int32_t pitch, uint32_t c);
// One pixel of a colour carrying its own weight in its alpha (bitmap
// fonts): weight = alpha of c, colour alpha 255.  Clipped to dest.
void BlendTextColorPixel(TARGB8888& dest, int32_t x, int32_t y, uint32_t c);

}  // namespace kel
