// TBitmapFont: a font shipped with the game as ".of" files, one for
// horizontal and one for vertical writing.  A file is a 263306-byte header
// (face name, glyph number and advances per UTF-16 code unit, a 256-colour
// palette, cell and sheet sizes) followed by sheets of 16 x 16 palette-index
// cells.
//
// Loading checks every size against the bytes present: a sheet must hold
// 16 x 16 whole cells and all sheets must be there.  Glyph numbers whose
// sheet is past the last one count as absent.  Surrogate pairs never have
// a glyph.  LineType picks the vertical file when there is one, else the
// horizontal one (and the other way round).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/BinaryStream.h"
#include "font/FontTypes.h"
#include "font/SystemFont.h"

namespace kel {

class TBitmapFont {
 public:
  // Reads the horizontal and/or vertical file (either may be absent, not
  // both).  False, with the font unchanged, when a present file is damaged.
  bool Load(const std::optional<TBytes>& horizontal, const std::optional<TBytes>& vertical);
  const std::u16string& FontName() const { return FFontName; }

  void WordOut(TARGB8888& dest, int32_t dx, int32_t dy, uint32_t u, int32_t sizeW, int32_t sizeH, uint32_t color,
               TFontStyles style);
  TFontSize GetSize(uint32_t u, int32_t sizeW, int32_t sizeH, TFontStyles style);
  bool Exists(uint32_t u) const;
  // Cell size of the active direction.
  int32_t CellWidth() const;
  int32_t CellHeight() const;

  TLineType LineType = ltHorizen;

  static constexpr size_t HeaderSize = 263306;

 private:
  // One ".of" file (TOriginalFontFileHed and its sheets).
  struct TFontFile {
    std::u16string FontName;
    std::vector<uint16_t> FontTable;  // 65536 glyph numbers, 0 = none
    std::vector<uint8_t> IncX, IncY;  // 65536 advances in 1/128 of the drawn size
    std::array<uint32_t, 256> PaletteTable{};
    uint16_t FontWidth = 0, FontHeight = 0;
    uint8_t BmpCount = 0;
    uint16_t BmpWidth = 0, BmpHeight = 0;
    bool FontColorBlend = false;
    std::vector<uint8_t> Sheets;  // BmpCount sheets of BmpWidth x BmpHeight indices
    bool Present() const { return !FontTable.empty(); }
  };
  static bool ParseFile(const TBytes& bytes, TFontFile& out);
  // The file of the active direction (nullptr before a load).
  const TFontFile* Active() const;
  // The glyph number of u in f, 0 when absent.
  static uint32_t GlyphOf(const TFontFile& f, uint32_t u);

  std::u16string FFontName;
  TFontFile HData, VData;
};

}  // namespace kel
