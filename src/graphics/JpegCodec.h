// JPEG files: reading and writing TALSGBitmap pictures through libjpeg.
//
// Reading accepts baseline and progressive JPEG in grey, YCbCr or RGB;
// the picture is opaque (grey spread to R = G = B).  Decoding uses libjpeg's
// defaults (accurate integer DCT, smooth upsampling), so the pixels equal
// those of libjpeg's own djpeg tool.
//
// Refused with an error text, the destination untouched: anything libjpeg
// reports as an error, a stream that ends before the picture is complete
// (libjpeg would fill the rest with grey), CMYK / YCCK pictures, and a width
// or height beyond TALSGBitmap::MaxSide / MaxPixels (checked before the
// decoder allocates pixel memory).  libjpeg's other warnings are ignored.
//
// Writing: baseline JPEG, colour (YCbCr 4:2:0) or grey (the luminance of each
// pixel, exact for R = G = B), quality 1..100 (values outside are clamped).
// Alpha is dropped.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "archive/BinaryStream.h"
#include "graphics/ALSGBitmap.h"

namespace kel {

// What a loaded JPEG file held.
struct TJpegInfo {
  int32_t Components = 0;  // 1 for grey, 3 for colour
};

enum TJpegSaveFormat : uint8_t { jsfColor, jsfGrey };

// Decodes a JPEG file into out (opaque, bordered, alpha checked).  On
// failure returns false with a reason in error; out and *info are unchanged.
bool LoadJpeg(std::span<const uint8_t> data, TALSGBitmap& out, std::string& error, TJpegInfo* info = nullptr);

// Encodes in as a JPEG file into out (replaced).  Fails, out unchanged, for
// an empty picture or when libjpeg reports an error.
bool SaveJpeg(const TALSGBitmap& in, int32_t quality, TJpegSaveFormat format, TBytes& out, std::string& error);

}  // namespace kel
