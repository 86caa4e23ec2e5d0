// ".dpng": a picture cut into rectangular bands, each stored as an ordinary
// PNG file, so that the bands can be decoded in parallel.
//
// Layout (little-endian):
//   4 bytes   "DPNG"
//   int32     version (0 or 1)
//   int32     band count
//   int32     image width, int32 image height
//   per band  a 28-byte header followed by the band's PNG file:
//               int32 x, int32 y, int32 width, int32 height,
//               int32 PNG byte length, byte clear flag, 7 bytes unused
//
// Loading creates the picture at full size (pixels no band covers are 0),
// then takes the bands in file order: when a band's clear flag is 1, its
// rows are first filled across the whole width with 0x00888888; then the
// band's PNG is copied to (x, y).  RGB bands come out opaque, bands with
// alpha keep it, other PNG colour types are converted as PngCodec does.
// Later bands overwrite earlier ones where they overlap.
//
// Every size in the file is checked before it is used: the version, a band
// count that the remaining bytes can hold, an image of 1 .. MaxSide pixels a
// side and at most MaxPixels, each band a non-empty rectangle inside the
// image, each PNG length within what is left of the file, and each band's
// PNG of exactly the band's size (read from its header before anything is
// allocated, and checked again after decoding).  Any of these failing fails
// the load with an error text and the destination untouched.  Bytes after
// the last band are ignored.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "archive/BinaryStream.h"
#include "graphics/ALSGBitmap.h"

namespace kel {

class TMultiCoreThreadManager;

inline constexpr char DpngSignature[4] = {'D', 'P', 'N', 'G'};
// The newest version this reader understands (and the one SaveDpng writes).
inline constexpr int32_t DpngVersion = 1;
inline constexpr size_t DpngHeaderSize = 20;      // signature, version, count, width, height
inline constexpr size_t DpngBandHeaderSize = 28;  // per band, before its PNG
// The colour a band's clear flag fills its rows with.
inline constexpr uint32_t DpngClearColor = 0x00888888;

// True when data starts with "DPNG".
bool IsDpng(std::span<const uint8_t> data);

// Decodes a container into out (bordered, alpha checked).  With a pool of
// more than one worker the bands are decoded as pool jobs, a few at a time
// (one per worker), and copied in file order, so the result equals a serial
// load.  On failure returns false with a reason in error; out is unchanged.
bool LoadDpng(std::span<const uint8_t> data, TALSGBitmap& out, std::string& error,
              TMultiCoreThreadManager* pool = nullptr);

// One band for SaveDpng: the rectangle of the picture it stores, and whether
// loading clears its rows first.
struct TDpngBand {
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
  bool Clear = false;
};

// Encodes the given bands of in as a container into out (replaced).  A band
// whose pixels are all opaque is stored as an RGB PNG, any other as RGBA.
// Fails, out unchanged, for an empty picture or a band that is empty or not
// inside the picture.
bool SaveDpng(const TALSGBitmap& in, std::span<const TDpngBand> bands, int32_t pngLevel, TBytes& out,
              std::string& error);
// The picture cut into full-width bands of bandHeight rows (the last one
// shorter), none with the clear flag.
bool SaveDpng(const TALSGBitmap& in, int32_t bandHeight, int32_t pngLevel, TBytes& out, std::string& error);

}  // namespace kel
