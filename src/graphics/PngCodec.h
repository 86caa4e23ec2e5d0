// PNG files: reading and writing TALSGBitmap pictures through libpng.
//
// Reading accepts every colour type and bit depth: palette (with tRNS
// alpha), grey and grey + alpha, RGB and RGBA, 1 to 16 bits per sample,
// interlaced or not.  16-bit samples keep their high byte; a tRNS colour key
// makes the matching pixels transparent; grey is spread to R = G = B.  Gamma
// and colour profile chunks are ignored.  The source colour type is
// reported, for callers that accept only some (a colour stream must be RGB).
//
// Refused with an error text, the destination untouched: anything libpng
// reports as an error (bad signature, CRC error in a critical chunk, damaged
// compressed data), data that ends before IEND, and a width or height beyond
// TALSGBitmap::MaxSide / MaxPixels (checked before any pixel memory is
// allocated), and a chunk longer than the file (refused before libpng
// allocates it).  libpng's warnings are ignored; an ancillary chunk (text,
// colour profile) larger than 8 MB, after decompression, is skipped.
//
// Writing: 8-bit RGB, RGBA or grey (the luminance of each pixel, exact for
// R = G = B), compression level 0..9 (values outside are clamped).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "archive/BinaryStream.h"
#include "graphics/ALSGBitmap.h"

namespace kel {

// The colour type of a PNG file as stored (the IHDR values).
enum TPngColorType : uint8_t {
  pctGrey = 0,
  pctRGB = 2,
  pctPalette = 3,
  pctGreyAlpha = 4,
  pctRGBA = 6,
};

// What a loaded PNG file held.
struct TPngInfo {
  TPngColorType ColorType = pctRGB;
  int32_t BitDepth = 8;       // bits per sample (per index for a palette)
  bool Transparency = false;  // a tRNS chunk was present
};

enum TPngSaveFormat : uint8_t { psfRGB, psfRGBA, psfGrey };

// Decodes a PNG file into out (bordered, alpha checked).  On failure returns
// false with a reason in error; out and *info are unchanged.
bool LoadPng(std::span<const uint8_t> data, TALSGBitmap& out, std::string& error, TPngInfo* info = nullptr);

// Encodes in as a PNG file into out (replaced).  Fails, out unchanged, for
// an empty picture or when libpng reports an error.
bool SavePng(const TALSGBitmap& in, int32_t level, TPngSaveFormat format, TBytes& out, std::string& error);

}  // namespace kel
