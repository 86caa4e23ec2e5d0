// In-memory ".of" bitmap fonts for tests.
//
// MakeOfFont builds a complete file: header (face name, glyph table,
// advances, palette, cell and sheet sizes) and the 16 x 16-cell sheets.
// FixedAdvanceFont(u"AB ", 8, 8) is the usual test font: every listed
// character advances exactly sizeW (horizontal) / sizeH (vertical); its
// glyphs are solid palette index 1 (opaque white), a space is blank.
//
// A font slot that draws only with the bitmap font (characters it lacks
// draw nothing and advance 0):
//   TARGB8888Font font;                              // no system face
//   font.SetBmpFont(u"Test", MakeOfFont(desc), std::nullopt);
// A TFontTable slot starts with the system default face: call Init() on it
// before SetBmpFont to make it a pure bitmap font; without Init the
// characters the bitmap font lacks are drawn with the default face.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/BinaryStream.h"

namespace kel::test {

struct TOfGlyph {
  char16_t Code = 0;
  uint8_t IncX = 128, IncY = 128;  // advance in 1/128 of the drawn size
  // CellW x CellH palette indices row by row; empty: every pixel SolidIndex.
  std::vector<uint8_t> Pixels;
  uint8_t SolidIndex = 1;
  uint16_t Glyph = 0;  // glyph number; 0: the glyph's position in the list + 1
};

struct TOfFontDesc {
  std::u16string FaceName = u"TestBitmap";
  uint16_t CellW = 8, CellH = 8;
  std::vector<TOfGlyph> Glyphs;
  // Index 0 transparent, 1 opaque white, 2 opaque red, 3 half-transparent
  // green, 4 opaque black; the rest transparent.
  std::array<uint32_t, 256> Palette = [] {
    std::array<uint32_t, 256> p{};
    p[1] = 0xFFFFFFFFu;
    p[2] = 0xFFFF0000u;
    p[3] = 0x8000FF00u;
    p[4] = 0xFF000000u;
    return p;
  }();
  bool ColorBlend = false;
  // Header values forced for damaged files (otherwise derived).
  std::optional<uint8_t> BmpCount;
  std::optional<uint16_t> BmpWidth, BmpHeight, FontWidth, FontHeight;
  size_t TruncateTo = SIZE_MAX;  // cut the file to this many bytes
};

inline TBytes MakeOfFont(const TOfFontDesc& desc) {
  std::vector<uint16_t> table(65536, 0);
  std::vector<uint8_t> incX(65536, 0), incY(65536, 0);
  uint32_t maxGlyph = 0;
  for (size_t i = 0; i < desc.Glyphs.size(); ++i) {
    const TOfGlyph& g = desc.Glyphs[i];
    const uint16_t n = g.Glyph ? g.Glyph : uint16_t(i + 1);
    table[g.Code] = n;
    incX[g.Code] = g.IncX;
    incY[g.Code] = g.IncY;
    maxGlyph = std::max<uint32_t>(maxGlyph, n);
  }
  // Sheets written: as many as the glyphs need (BmpCount may claim others).
  const uint8_t dataCount = uint8_t(maxGlyph / 256 + 1);
  const uint8_t count = desc.BmpCount ? *desc.BmpCount : dataCount;
  const uint16_t bw = desc.BmpWidth ? *desc.BmpWidth : uint16_t(desc.CellW * 16);
  const uint16_t bh = desc.BmpHeight ? *desc.BmpHeight : uint16_t(desc.CellH * 16);

  TMemoryStream ms;
  TBinaryWriter w(ms);
  std::u16string name = desc.FaceName.substr(0, 64);
  name.resize(64, u'\0');
  w.Utf16(name);
  for (uint16_t v : table) w.U16(v);
  w.Bytes(incX.data(), incX.size());
  w.Bytes(incY.data(), incY.size());
  for (uint32_t p : desc.Palette) w.U32(p);
  w.U16(desc.FontWidth ? *desc.FontWidth : desc.CellW);
  w.U16(desc.FontHeight ? *desc.FontHeight : desc.CellH);
  w.U8(count);
  w.U16(bw);
  w.U16(bh);
  w.U8(desc.ColorBlend ? 1 : 0);

  std::vector<uint8_t> sheets(size_t(dataCount) * bw * bh, 0);
  for (size_t i = 0; i < desc.Glyphs.size(); ++i) {
    const TOfGlyph& g = desc.Glyphs[i];
    const uint32_t n = g.Glyph ? g.Glyph : uint32_t(i + 1);
    const size_t sheet = n / 256, col = n % 16, row = (n / 16) % 16;
    for (size_t y = 0; y < desc.CellH; ++y)
      for (size_t x = 0; x < desc.CellW; ++x) {
        const size_t px = col * desc.CellW + x, py = row * desc.CellH + y;
        if (sheet >= dataCount || px >= bw || py >= bh) continue;
        sheets[sheet * bw * bh + py * bw + px] = g.Pixels.empty() ? g.SolidIndex : g.Pixels[y * desc.CellW + x];
      }
  }
  w.Bytes(sheets.data(), sheets.size());
  TBytes out = ms.Release();
  if (out.size() > desc.TruncateTo) out.resize(desc.TruncateTo);
  return out;
}

// Every character of chars advances exactly one cell; glyphs are solid
// opaque white, except spaces, which are blank cells.
inline TOfFontDesc FixedAdvanceDesc(std::u16string_view chars, uint16_t cellW = 8, uint16_t cellH = 8) {
  TOfFontDesc desc;
  desc.CellW = cellW;
  desc.CellH = cellH;
  for (char16_t c : chars) {
    TOfGlyph g;
    g.Code = c;
    g.SolidIndex = (c == u' ' || c == 0x3000) ? 0 : 1;
    desc.Glyphs.push_back(g);
  }
  return desc;
}

inline TBytes FixedAdvanceFont(std::u16string_view chars, uint16_t cellW = 8, uint16_t cellH = 8) {
  return MakeOfFont(FixedAdvanceDesc(chars, cellW, cellH));
}

}  // namespace kel::test
