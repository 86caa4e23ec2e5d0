// ".argb": a picture whose colour and alpha are stored as two separately
// compressed images.
//
//   16 bytes  "ARGBSaveData1", zero-padded (compared ignoring ASCII case)
//   byte      save type (TARGBSaveType)
//   int32     length of stream A, int32 length of stream B (little-endian)
//   stream A, stream B
//
//   type        stream A                       stream B
//   stBMP       32-bit bitmap file with alpha  empty
//   stPNG       PNG with alpha                 empty
//   stJPEG      JPEG of the colour             JPEG of the alpha as grey
//   stJPEG_PNG  JPEG of the colour             PNG of the alpha as grey
//   stPNG_JPEG  PNG of the colour (RGB)        greyscale JPEG of the alpha
//
// The alpha image is grey: each pixel's alpha in blue, green and red.  On
// loading, the alpha is the first byte (blue) of each pixel of stream B.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "archive/BinaryStream.h"
#include "graphics/ALSGBitmap.h"

namespace kel {

class TMultiCoreThreadManager;

enum TARGBSaveType : uint8_t { stBMP, stPNG, stJPEG, stJPEG_PNG, stPNG_JPEG };

inline constexpr char ArgbSignature[16] = "ARGBSaveData1";

// Decodes a container into out (bordered, alpha checked); the two halves on
// pool when it has two workers or more.  Fails, out unchanged, for a damaged
// container, a colour stream of another kind than the type says (a colour
// JPEG, an RGB PNG, a 32-bit bitmap), or an alpha image of another size.
bool LoadArgb(std::span<const uint8_t> data, TALSGBitmap& out, std::string& error,
              TMultiCoreThreadManager* pool = nullptr);

// Encodes in as a container of the given type into out (replaced).
bool SaveArgb(const TALSGBitmap& in, TARGBSaveType type, int32_t jpegLevel, int32_t pngLevel, TBytes& out,
              std::string& error);

}  // namespace kel
