// What every picture-file fuzz target checks: any input loads, or is
// refused with an error text and the destination untouched; a loaded
// picture has a size within the limits and, saved and loaded again, keeps
// its size (and its pixels, for a lossless format).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "archive/BinaryStream.h"
#include "graphics/ALSGBitmap.h"

namespace kel::fuzz {

inline void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// load(data, out, error) and save(picture, file, error) as the codec has
// them; extra(picture) checks what the format promises besides.  Only small
// pictures make the round trip, the slow part.
template <class TLoad, class TSave, class TExtra>
int FuzzPictureLoader(const uint8_t* data, size_t size, TLoad load, TSave save, bool lossless, TExtra extra) {
  TALSGBitmap b;
  b.SetPixel(1, 1, 0x12345678);
  std::string error;
  if (!load(std::span<const uint8_t>(data, size), b, error)) {
    Check(!error.empty() && b.Width() == 2 && b.Height() == 2 && b.Pixel(1, 1) == 0x12345678);
    return 0;
  }
  Check(b.Width() > 0 && b.Height() > 0 && b.Width() <= TALSGBitmap::MaxSide &&
        b.Height() <= TALSGBitmap::MaxSide && int64_t(b.Width()) * b.Height() <= TALSGBitmap::MaxPixels);
  extra(b);
  if (int64_t(b.Width()) * b.Height() > 65536) return 0;
  TBytes file;
  Check(save(b, file, error));
  TALSGBitmap again;
  Check(load(std::span<const uint8_t>(file), again, error));
  Check(again.Width() == b.Width() && again.Height() == b.Height());
  if (lossless)
    for (int32_t y = 0; y < b.Height(); ++y)
      for (int32_t x = 0; x < b.Width(); ++x) Check(again.Pixel(x, y) == b.Pixel(x, y));
  return 0;
}

}  // namespace kel::fuzz
