/*
 * Tests of TBitmapFont, the reader and drawer of ".of" bitmap fonts built by MakeOfFont. They
 * cover which of the horizontal and vertical files LineType picks, that any damaged file fails
 * Load and keeps the font loaded before, which codes count as present, advances scaled from 1/128
 * units, and WordOut's palette shading, bilinear scaling, blank characters and clipping.
 */
#include "font/BitmapFont.h"

#include <gtest/gtest.h>

#include "font/FontFixtures.h"
#include "graphics/ARGB8888.h"

namespace kel {
namespace {

using test::MakeOfFont;
using test::TOfFontDesc;
using test::TOfGlyph;

// A glyph with no pixels is drawn solid in palette index solid.
TOfGlyph Glyph(char16_t code, std::vector<uint8_t> pixels = {}, uint8_t solid = 1) {
  TOfGlyph g;
  g.Code = code;
  g.Pixels = std::move(pixels);
  g.SolidIndex = solid;
  return g;
}

struct Canvas {
  TARGB8888 pic;
  Canvas(int32_t w, int32_t h, uint32_t bg = 0) { pic.SetSize(w, h, bg); }
  uint32_t At(int32_t x, int32_t y) const { return pic.BMP()->Pixel(x, y); }
};

// The horizontal face name is empty, so FontName comes from the vertical file; cell width and
// glyph lookup follow LineType. With only a horizontal file, vertical lines fall back to it.
TEST(BitmapFontLoad, ReadsNameCellsAndGlyphsOfEitherDirection) {
  TOfFontDesc h;
  h.FaceName = u"";
  h.CellW = 6;
  h.CellH = 10;
  h.Glyphs = {Glyph(u'A')};
  TOfFontDesc v = h;
  v.FaceName = u"Tate";
  v.CellW = 12;
  v.Glyphs = {Glyph(u'B')};
  TBitmapFont f;
  ASSERT_TRUE(f.Load(MakeOfFont(h), MakeOfFont(v)));
  EXPECT_EQ(f.FontName(), u"Tate");  // the horizontal name is empty
  EXPECT_EQ(f.CellWidth(), 6);
  EXPECT_TRUE(f.Exists(u'A'));
  EXPECT_FALSE(f.Exists(u'B'));
  f.LineType = ltVertical;
  EXPECT_EQ(f.CellWidth(), 12);
  EXPECT_TRUE(f.Exists(u'B'));

  TBitmapFont onlyH;
  h.FaceName = u"Yoko";
  ASSERT_TRUE(onlyH.Load(MakeOfFont(h), std::nullopt));
  onlyH.LineType = ltVertical;  // falls back to the file there is
  EXPECT_EQ(onlyH.FontName(), u"Yoko");
  EXPECT_TRUE(onlyH.Exists(u'A'));
  EXPECT_FALSE(TBitmapFont().Load(std::nullopt, std::nullopt));
}

// full is the size of the undamaged file, so full - 1 cuts one byte off the last sheet. Each case
// first loads the good file, then expects both loads to fail and the good font's name, glyph and
// cell width of 8 to remain.
TEST(BitmapFontLoad, DamagedFilesFailAndLeaveTheFontAlone) {
  const TOfFontDesc good = test::FixedAdvanceDesc(u"A");
  const size_t full = MakeOfFont(good).size();
  struct Case {
    const char* what;
    void (*damage)(TOfFontDesc&, size_t full);
  } cases[] = {
      {"empty", [](TOfFontDesc& s, size_t) { s.TruncateTo = 0; }},
      {"truncated header", [](TOfFontDesc& s, size_t) { s.TruncateTo = TBitmapFont::HeaderSize - 1; }},
      {"truncated sheet", [](TOfFontDesc& s, size_t n) { s.TruncateTo = n - 1; }},
      {"more sheets than data", [](TOfFontDesc& s, size_t) { s.BmpCount = 3; }},
      {"sheet narrower than 16 cells", [](TOfFontDesc& s, size_t) { s.BmpWidth = uint16_t(s.CellW * 16 - 1); }},
      {"sheet lower than 16 cells", [](TOfFontDesc& s, size_t) { s.BmpHeight = uint16_t(s.CellH * 16 - 1); }},
      {"zero cell width", [](TOfFontDesc& s, size_t) { s.FontWidth = 0; }},
      {"zero cell height", [](TOfFontDesc& s, size_t) { s.FontHeight = 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TOfFontDesc bad = good;
    bad.FaceName = u"Broken";
    c.damage(bad, full);
    TBitmapFont f;
    ASSERT_TRUE(f.Load(MakeOfFont(good), std::nullopt));
    EXPECT_FALSE(f.Load(MakeOfFont(bad), std::nullopt));
    EXPECT_FALSE(f.Load(MakeOfFont(good), MakeOfFont(bad)));  // one damaged file fails the pair
    EXPECT_EQ(f.FontName(), u"TestBitmap");
    EXPECT_TRUE(f.Exists(u'A'));
    EXPECT_EQ(f.CellWidth(), 8);
  }
}

// Glyph 300 lies on sheet 300 / 256 = 1, but the header claims only one sheet, so Z must count as
// absent. Code 0, a lone high surrogate and a pair packed as low | high << 16 are absent too, and
// drawing Z at any size leaves the picture empty.
TEST(BitmapFontLoad, GlyphsOutsideTheSheetsAndSurrogatesAreAbsent) {
  TOfFontDesc s = test::FixedAdvanceDesc(u"A");
  TOfGlyph far = Glyph(u'Z');
  far.Glyph = 300;  // sheet 1 of a one-sheet font
  s.Glyphs.push_back(far);
  s.BmpCount = 1;
  TBitmapFont f;
  ASSERT_TRUE(f.Load(MakeOfFont(s), std::nullopt));
  EXPECT_TRUE(f.Exists(u'A'));
  EXPECT_FALSE(f.Exists(u'Z'));
  EXPECT_FALSE(f.Exists(0));
  EXPECT_FALSE(f.Exists(0xD800));
  EXPECT_FALSE(f.Exists(0xD83D | (0xDE00u << 16)));
  Canvas c(8, 8);
  f.WordOut(c.pic, 0, 0, u'Z', 8, 8, 0xFFFFFFFF, 0);
  f.WordOut(c.pic, 0, 0, u'Z', 5, 5, 0xFFFFFFFF, 0);
  EXPECT_EQ(c.At(0, 0), 0u);
}

// Advances are size * increment / 128 rounded down: 21 * 64 / 128 = 10.5 gives 10, and 10 * 200 /
// 128 = 15.6 gives 15. An absent character measures 0 x 0.
TEST(BitmapFontGetSize, AdvancesAreSizeTimesIncrementOver128) {
  TOfFontDesc s;
  TOfGlyph half = Glyph(u'i');
  half.IncX = 64;
  half.IncY = 200;
  s.Glyphs = {half};
  TBitmapFont f;
  ASSERT_TRUE(f.Load(MakeOfFont(s), std::nullopt));
  const TFontSize a = f.GetSize(u'i', 21, 10, 0);
  EXPECT_EQ(a.X, 10);  // 21 * 64 div 128
  EXPECT_EQ(a.Y, 15);  // 10 * 200 div 128
  const TFontSize none = f.GetSize(0xD83D | (0xDE00u << 16), 21, 10, 0);
  EXPECT_EQ(none.X, 0);
  EXPECT_EQ(none.Y, 0);
}

// At the drawn size the cell is copied without scaling, each channel multiplied by the text
// colour: red under 0x80FF8000 keeps only R and gives 0x80FF0000, half green gives alpha 0x80 *
// 0x80 / 255 = 0x40. On opaque black, full white comes out as 0xFE. Black index 4 takes the text
// colour only when ColorBlend is set.
TEST(BitmapFontWordOut, DirectCopyShadesThePaletteColours) {
  // 2 x 2 cell: white, red / half-transparent green, transparent.
  TOfFontDesc s;
  s.CellW = s.CellH = 2;
  s.Glyphs = {Glyph(u'A', {1, 2, 3, 0})};
  TOfFontDesc blend = s;
  s.Glyphs.push_back(Glyph(u'K', {4, 4, 4, 4}));
  blend.ColorBlend = true;
  blend.Glyphs.push_back(Glyph(u'K', {4, 4, 4, 4}));
  TBitmapFont f, fb;
  ASSERT_TRUE(f.Load(MakeOfFont(s), std::nullopt));
  ASSERT_TRUE(fb.Load(MakeOfFont(blend), std::nullopt));

  struct Case {
    const char* what;
    TBitmapFont* font;
    char16_t ch;
    uint32_t color, bg;
    uint32_t want[4];
  } cases[] = {
      {"white text on nothing", &f, u'A', 0xFFFFFFFF, 0, {0xFFFFFFFF, 0xFFFF0000, 0x8000FF00, 0}},
      {"text colour multiplies, alpha too", &f, u'A', 0x80FF8000, 0, {0x80FF8000, 0x80FF0000, 0x40008000, 0}},
      {"onto an opaque picture", &f, u'A', 0xFFFFFFFF, 0xFF000000, {0xFFFEFEFE, 0xFFFE0000, 0xFF007F00, 0xFF000000}},
      {"black without colour blend", &f, u'K', 0xFF00FF00, 0, {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000}},
      {"black with colour blend", &fb, u'K', 0xFF00FF00, 0, {0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Canvas cv(4, 4, c.bg);
    c.font->WordOut(cv.pic, 1, 2, c.ch, 2, 2, c.color, 0);
    EXPECT_EQ(cv.At(1, 2), c.want[0]);
    EXPECT_EQ(cv.At(2, 2), c.want[1]);
    EXPECT_EQ(cv.At(1, 3), c.want[2]);
    EXPECT_EQ(cv.At(2, 3), c.want[3]);
    EXPECT_EQ(cv.At(0, 2), c.bg);
    EXPECT_EQ(cv.At(1, 1), c.bg);
  }
}

// Doubling the width interpolates between the black and white columns as 0x00, 0x3F, 0xBF, 0xFF;
// shrinking to 1 x 1 averages to 0x7F and touches only that one pixel.
TEST(BitmapFontWordOut, ScaledGlyphsAreSampledBilinearly) {
  // Left column black, right column white, both opaque.
  TOfFontDesc s;
  s.CellW = s.CellH = 2;
  s.Glyphs = {Glyph(u'A', {4, 1, 4, 1})};
  TBitmapFont f;
  ASSERT_TRUE(f.Load(MakeOfFont(s), std::nullopt));

  Canvas up(4, 2);
  f.WordOut(up.pic, 0, 0, u'A', 4, 2, 0xFFFFFFFF, 0);
  const uint32_t row[4] = {0xFF000000, 0xFF3F3F3F, 0xFFBFBFBF, 0xFFFFFFFF};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(up.At(x, y), row[x]) << x << "," << y;

  Canvas down(2, 2);
  f.WordOut(down.pic, 0, 0, u'A', 1, 1, 0xFFFFFFFF, 0);
  EXPECT_EQ(down.At(0, 0), 0xFF7F7F7Fu);
  EXPECT_EQ(down.At(1, 0), 0u);
}

// Space, the ideographic space 0x3000 and code 160 have solid white glyphs here, yet must draw
// nothing.
TEST(BitmapFontWordOut, BlanksDrawNothingAndDrawingClipsToThePicture) {
  TOfFontDesc s;
  s.CellW = s.CellH = 2;
  s.Glyphs = {Glyph(u' '), Glyph(0x3000), Glyph(160), Glyph(u'A', {1, 2, 3, 4})};
  TBitmapFont f;
  ASSERT_TRUE(f.Load(MakeOfFont(s), std::nullopt));
  Canvas c(2, 2);
  for (char16_t ch : {u' ', char16_t(0x3000), char16_t(160)}) f.WordOut(c.pic, 0, 0, ch, 2, 2, 0xFFFFFFFF, 0);
  EXPECT_EQ(c.At(0, 0), 0u);

  // Drawn at (-1, -1), only the cell's bottom-right pixel, palette index 4, lands inside.
  f.WordOut(c.pic, -1, -1, u'A', 2, 2, 0xFFFFFFFF, 0);
  EXPECT_EQ(c.At(0, 0), 0xFF000000u);  // the cell's bottom-right pixel
  EXPECT_EQ(c.At(1, 0), 0u);
  // A huge width, a cell wholly off the right edge and extreme coordinates must all clip without
  // writing outside; only (1, 1) gets the white top-left pixel.
  f.WordOut(c.pic, 1, 1, u'A', 200000, 3, 0xFFFFFFFF, 0);
  f.WordOut(c.pic, 2, 0, u'A', 2, 2, 0xFFFFFFFF, 0);
  f.WordOut(c.pic, INT32_MIN, INT32_MAX, u'A', 2, 2, 0xFFFFFFFF, 0);
  EXPECT_EQ(c.At(1, 1), 0xFFFFFFFFu);
  EXPECT_EQ(c.At(1, 0), 0u);
}

}  // namespace
}  // namespace kel
