// TSystemFont: one installed face drawn through the process-wide glyph
// cache (SystemFontCache.h): glyphs are rasterised without smoothing at N
// times the wanted size by the host font engine (FontHost.h) and reduced
// to 8-bit coverage by averaging N x N blocks.
//
// Settings pushed by TARGB8888Font before every measure or draw: LineType,
// Weight, Italic, FontAA (N) and InternalLeadingRate.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "font/FontTypes.h"

namespace kel {

class TARGB8888;
struct TSystemFontRequest;

struct TFontSize {
  int32_t X = 0, Y = 0;
};

class TSystemFont {
 public:
  TSystemFont() = default;
  // Uses the face called name (an installed face, an alias of one, or a
  // face the game ships); false when no such face can be found, the font
  // then using the default face.
  bool SetFont(const std::u16string& name);
  const std::u16string& FontName() const { return FFontName; }

  // Draws character u (packed, FontTypes.h) with its cell's top-left at
  // (dx, dy); nothing for 0, space, U+00A0 and U+3000.
  void WordOut(TARGB8888& dest, int32_t dx, int32_t dy, uint32_t u, int32_t sizeW, int32_t sizeH, uint32_t color,
               TFontStyles style);
  // The advance of character u.
  TFontSize GetSize(uint32_t u, int32_t sizeW, int32_t sizeH, TFontStyles style);
  // True when the face (not the fallback) has a glyph for u.
  bool Exists(uint32_t u);

  int32_t FontAA = 4;
  bool Italic = false;
  int32_t Weight = 400;
  TLineType LineType = ltHorizen;
  bool Centering = false;
  float InternalLeadingRate = 0.25f;

 private:
  // The cache request for u with the current settings.
  void MakeRequest(TSystemFontRequest& r, uint32_t u, int32_t sizeW, int32_t sizeH, TFontStyles style);

  bool FProportionalSize = true;
  std::u16string FFontName;  // empty: the default face
};

}  // namespace kel
