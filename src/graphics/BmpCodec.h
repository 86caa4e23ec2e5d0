// Windows bitmap files (.bmp): reading and writing TALSGBitmap pictures.
//
// Reading takes a BITMAPFILEHEADER followed by a BITMAPINFOHEADER (40 bytes)
// or one of its larger forms (52, 56, 108 = V4, 124 = V5 bytes), with
//   1, 4, 8 bits   palettised (an index past the colour table reads opaque black)
//   16 bits        5-5-5 without masks, or any masks given by BI_BITFIELDS
//   24 bits        B, G, R
//   32 bits        B, G, R, A without masks, or any masks given by BI_BITFIELDS
// rows bottom-up, or top-down for a negative height.  Alpha: an alpha mask
// (BI_BITFIELDS / BI_ALPHABITFIELDS, or in a V4/V5 header) is always
// trusted, so a picture written by SaveBmp keeps its alpha, even when fully
// transparent.  32-bit data without masks (BI_RGB) keeps its fourth byte as
// alpha when any pixel has a non-zero one; when all are zero (the usual
// "unused" byte) the picture is opaque.  Every other form is opaque.
//
// Refused with an error text, the destination untouched: another signature,
// the OS/2 headers (12 and 64 bytes) and other header sizes, RLE, JPEG and PNG
// compression, other bit counts, masks that are not one run of bits,
// a width or height of 0 or beyond TALSGBitmap::MaxSide / MaxPixels, and a
// colour table or pixel data that does not fit in the file.  The padding of
// the very last row may be missing.
//
// Writing: 24 bits (BITMAPINFOHEADER, BI_RGB) or 32 bits with alpha
// (BITMAPV4HEADER, BI_BITFIELDS with an alpha mask), bottom-up.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "archive/BinaryStream.h"
#include "graphics/ALSGBitmap.h"

namespace kel {

enum TBmpPixelFormat : uint8_t { bpf24Bit, bpf32Bit };

// What a loaded bitmap file held.
struct TBmpInfo {
  int32_t BitCount = 0;   // bits per pixel in the file: 1, 4, 8, 16, 24, 32
  bool HasAlpha = false;  // the file's alpha was kept (see above)
};

// Decodes a bitmap file into out (bordered, alpha checked).  On failure
// returns false with a reason in error; out and *info are unchanged.
bool LoadBmp(std::span<const uint8_t> data, TALSGBitmap& out, std::string& error, TBmpInfo* info = nullptr);

// Encodes in as a bitmap file into out (replaced).  Fails, out unchanged,
// for an empty picture.
bool SaveBmp(const TALSGBitmap& in, TBmpPixelFormat format, TBytes& out, std::string& error);

}  // namespace kel
