/*
 * Tests of TARGB8888Font: its default draw style, how MakeDrawStyle turns style bits into a fixed
 * table of layers, how TextOut paints those layers and steps along the line, how GetSize adds up
 * advances, and how a bitmap font pair and a system face share the work. Fonts are built in memory
 * with the FontFixtures helpers, drawn onto a Canvas and checked pixel by pixel. Each case makes a
 * new font, so no style or LineType carries over between cases.
 */
#include "font/ARGB8888Font.h"

#include <gtest/gtest.h>

#include "font/FontFixtures.h"
#include "font/FontHost.h"
#include "graphics/ARGB8888.h"

namespace kel {
namespace {

using test::FixedAdvanceFont;
using test::MakeOfFont;
using test::TOfFontDesc;
using test::TOfGlyph;

// A TARGB8888 picture filled with bg. Painted counts every pixel whose whole value is non-zero, so
// on a zero background it counts exactly the pixels drawing touched.
struct Canvas {
  TARGB8888 pic;
  Canvas(int32_t w, int32_t h, uint32_t bg = 0) { pic.SetSize(w, h, bg); }
  uint32_t At(int32_t x, int32_t y) const { return pic.BMP()->Pixel(x, y); }
  int Painted() const {
    int n = 0;
    for (int32_t y = 0; y < pic.Height(); ++y)
      for (int32_t x = 0; x < pic.Width(); ++x) n += At(x, y) != 0;
    return n;
  }
};

// A pure bitmap font of 1 x 1 cells (solid white) for chars.
std::unique_ptr<TARGB8888Font> DotFont(std::u16string_view chars) {
  auto f = std::make_unique<TARGB8888Font>();
  EXPECT_TRUE(f->SetBmpFont(u"Dots", FixedAdvanceFont(chars, 1, 1), std::nullopt));
  return f;
}

// Counts the layers of the style whose colour has a non-zero alpha byte; layers with alpha 0 are
// treated as switched off.
int VisibleLayers(const TFontDrawStyle& d) {
  int n = 0;
  for (uint32_t c : d.Color) n += (c >> 24) != 0;
  return n;
}

// Whatever the style, the tests expect layer 15 to be the opaque white text layer, so a new font
// has exactly that one visible layer.
TEST(ARGB8888FontStyle, NewFontDrawsOnlyWhiteTextAtWeight400) {
  TARGB8888Font f;
  EXPECT_EQ(VisibleLayers(f.DrawStyle), 1);
  EXPECT_EQ(f.DrawStyle.Color[15], 0xFFFFFFFFu);
  EXPECT_EQ(f.DrawStyle.Bold, 400);
  EXPECT_EQ(f.DrawStyle.Italic, 0);
  EXPECT_EQ(f.FontAA, 4);
  EXPECT_EQ(f.InternalLeadingRate, 25);
  EXPECT_EQ(f.GetWidth(), 32);
  EXPECT_EQ(f.GetHeight(), 32);
}

// Style bits as the cases show: 1 sets Bold to boldWeight clamped to 100..900 (1000 gives 900, 50
// gives 100); 2 adds one shadow layer; 4 adds eight outline layers; 8 adds four more only together
// with 4 (8 alone stays 1, 12 gives 13); 16 sets Italic. Style 31 with weight 600 therefore gives
// 14 layers, Bold 600, Italic 1.
TEST(ARGB8888FontStyle, StyleBitsMakeTheLayerTable) {
  struct Case {
    int32_t style, boldWeight;
    int layers, bold, italic;
  } cases[] = {
      {0, 700, 1, 400, 0},    {1, 700, 1, 700, 0},   {1, 1000, 1, 900, 0}, {1, 50, 1, 100, 0},
      {2, 700, 2, 400, 0},    {4, 700, 9, 400, 0},   {8, 700, 1, 400, 0},  {12, 700, 13, 400, 0},
      {14, 700, 14, 400, 0},  {16, 700, 1, 400, 1},  {31, 600, 14, 600, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    TARGB8888Font f;
    f.MakeDrawStyle(c.style, 0x123456, c.boldWeight);
    EXPECT_EQ(VisibleLayers(f.DrawStyle), c.layers);
    EXPECT_EQ(f.DrawStyle.Bold, c.bold);
    EXPECT_EQ(f.DrawStyle.Italic, c.italic);
    EXPECT_EQ(f.DrawStyle.Color[15], 0xFFFFFFFFu);
    EXPECT_EQ(f.DrawStyle.ax[15], 0);
    EXPECT_EQ(f.DrawStyle.Option[15], 0);
  }
  // A new style replaces the old one completely.
  TARGB8888Font f;
  // Traced for 12 | 2: layer 0 is the shadow, 0x66000000 offset (3, 3); layers 1 to 8 are the
  // eight neighbours at distance 1 and layers 9 to 12 the four points at distance 2, each coloured
  // 0xFF plus the 0x123456 given.
  f.MakeDrawStyle(12 | 2, 0x123456);
  EXPECT_EQ(f.DrawStyle.Color[0], 0x66000000u);
  EXPECT_EQ(f.DrawStyle.ax[0], 3);
  EXPECT_EQ(f.DrawStyle.ay[0], 3);
  const int16_t ox[12] = {-1, 0, 1, -1, 1, -1, 0, 1, 0, -2, 2, 0};
  const int16_t oy[12] = {-1, -1, -1, 0, 0, 1, 1, 1, -2, 0, 0, 2};
  for (int l = 1; l <= 12; ++l) {
    EXPECT_EQ(f.DrawStyle.Color[l], 0xFF123456u) << l;
    EXPECT_EQ(f.DrawStyle.Option[l], 1) << l;
    EXPECT_EQ(f.DrawStyle.ax[l], ox[l - 1]) << l;
    EXPECT_EQ(f.DrawStyle.ay[l], oy[l - 1]) << l;
  }
  // Style 0 after a 14-layer style leaves one layer, so no outline or shadow survives the
  // replacement.
  f.MakeDrawStyle(0, 0);
  EXPECT_EQ(VisibleLayers(f.DrawStyle), 1);
}

// A 1 x 1 white glyph drawn at (2, 2): (1, 1) is an outline neighbour, (2, 0) an extended outline
// point two above, and (5, 5) the shadow at offset (3, 3). Outline layers keep their own RGB but
// take the text alpha; the shadow alpha is multiplied by it, 0x66 * 0x80 / 255 = 0x33. Alpha 0
// text draws no layer at all.
TEST(ARGB8888FontTextOut, LayersTakeTheTextColourOrKeepTheirOwn) {
  struct Case {
    const char* what;
    int32_t style;
    uint32_t styleColor, textColor;
    // pixel values at the text (2, 2), the outline (1, 1), the extended
    // outline (2, 0) and the shadow (5, 5), drawn at (2, 2)
    uint32_t text, outline, extended, shadow;
  } cases[] = {
      {"plain", 0, 0, 0xFF00FF00, 0xFF00FF00, 0, 0, 0},
      {"text colour alpha", 0, 0, 0x8000FF00, 0x8000FF00, 0, 0, 0},
      {"outline keeps its colour", 4, 0xFF0000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF0000, 0, 0},
      {"outline alpha from the text", 4, 0xFF0000, 0x80FFFFFF, 0x80FFFFFF, 0x80FF0000, 0, 0},
      {"extended outline", 12, 0x0000FF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF0000FF, 0xFF0000FF, 0},
      {"shadow", 2, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0x66000000},
      {"shadow alpha product", 2, 0, 0x80FFFFFF, 0x80FFFFFF, 0, 0, 0x33000000},
      {"invisible text draws nothing", 14, 0xFF0000, 0x00FFFFFF, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto f = DotFont(u"A");
    f->MakeDrawStyle(c.style, c.styleColor);
    Canvas cv(8, 8);
    f->TextOut(cv.pic, 2, 2, u"A", 1, 1, c.textColor, 0);
    EXPECT_EQ(cv.At(2, 2), c.text);
    EXPECT_EQ(cv.At(1, 1), c.outline);
    EXPECT_EQ(cv.At(2, 0), c.extended);
    EXPECT_EQ(cv.At(5, 5), c.shadow);
  }
}

// The 4 x 4 cells are drawn at 2 x 3, so each painted glyph covers 6 pixels and the pen moves 2 px
// across or 3 px down. A space advances but is blank; a character with no glyph, including a whole
// surrogate pair, neither draws nor advances.
TEST(ARGB8888FontTextOut, AdvancesByDirectionAndSkipsMissingGlyphs) {
  struct Case {
    const char* what;
    TLineType lt;
    std::u16string text;
    std::vector<std::pair<int, int>> painted;  // cells of 2 x 3 pixels
  } cases[] = {
      {"horizontal", ltHorizen, u"AA", {{0, 0}, {1, 0}}},
      {"vertical", ltVertical, u"AA", {{0, 0}, {0, 1}}},
      {"space advances, draws nothing", ltHorizen, u"A A", {{0, 0}, {2, 0}}},
      {"missing glyph: nothing, no advance", ltHorizen, u"AxA", {{0, 0}, {1, 0}}},
      {"surrogate pair is one missing char", ltHorizen, u"A\U0001F600A", {{0, 0}, {1, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TARGB8888Font f;
    ASSERT_TRUE(f.SetBmpFont(u"T", FixedAdvanceFont(u"A ", 4, 4), FixedAdvanceFont(u"A ", 4, 4)));
    f.LineType = c.lt;
    Canvas cv(8, 12);
    const uint64_t before = cv.pic.ID;
    f.TextOut(cv.pic, 0, 0, c.text, 2, 3, 0xFFFFFFFF, 0);  // scaled 4 x 4 -> 2 x 3
    // The picture's ID is expected to change once it has been drawn on.
    EXPECT_NE(cv.pic.ID, before);
    EXPECT_EQ(cv.Painted(), int(c.painted.size()) * 6);
    for (auto [cx, cy] : c.painted) {
      EXPECT_EQ(cv.At(cx * 2, cy * 3), 0xFFFFFFFFu) << cx << "," << cy;
      EXPECT_EQ(cv.At(cx * 2 + 1, cy * 3 + 2), 0xFFFFFFFFu) << cx << "," << cy;
    }
  }
}

// Glyph B advances 64/128 across and 192/128 down: at size 10 x 20 that is 5 and 30. Horizontal
// AAB is 10 + 10 + 5 = 25 wide and max(20, 20, 30) = 30 high; vertical AAB is 10 wide and 20 + 20
// + 30 = 70 high; the missing x in AxA adds nothing.
TEST(ARGB8888FontGetSize, SumsAdvancesAlongTheLine) {
  TOfFontDesc s = test::FixedAdvanceDesc(u"AB");
  s.Glyphs[1].IncX = 64;
  s.Glyphs[1].IncY = 192;
  struct Case {
    TLineType lt;
    std::u16string text;
    int32_t x, y;
  } cases[] = {
      {ltHorizen, u"", 0, 0},       {ltVertical, u"", 0, 0},       {ltHorizen, u"A", 10, 20},
      {ltHorizen, u"AAB", 25, 30},  {ltVertical, u"AAB", 10, 70},  {ltHorizen, u"AxA", 20, 20},
      {ltVertical, u"B\U0001F600", 5, 30},
  };
  for (const auto& c : cases) {
    TARGB8888Font f;
    ASSERT_TRUE(f.SetBmpFont(u"", MakeOfFont(s), std::nullopt));
    f.LineType = c.lt;
    const TFontSize sz = f.GetSize(c.text, 10, 20, 0);
    EXPECT_EQ(sz.X, c.x) << int(c.lt) << " " << c.text.size();
    EXPECT_EQ(sz.Y, c.y) << int(c.lt) << " " << c.text.size();
  }
}

// Horizontal cells are 4 x 6, vertical 6 x 4, and only the horizontal A is red, so the pixel at
// (0, 0) shows which file drew.
TEST(ARGB8888FontBitmap, DirectionPicksTheFileAndCellSize) {
  TOfFontDesc h = test::FixedAdvanceDesc(u"A", 4, 6), v = test::FixedAdvanceDesc(u"A", 6, 4);
  h.Glyphs[0].SolidIndex = 2;  // red
  TARGB8888Font f;
  ASSERT_TRUE(f.SetBmpFont(u"Pair", MakeOfFont(h), MakeOfFont(v)));
  EXPECT_TRUE(f.IsBitmapFont());
  EXPECT_EQ(f.Name(), u"Pair");
  EXPECT_EQ(f.GetWidth(), 4);
  EXPECT_EQ(f.GetHeight(), 6);
  Canvas a(8, 8), b(8, 8);
  f.TextOut(a.pic, 0, 0, u"A", 4, 6, 0xFFFFFFFF, 0);
  f.LineType = ltVertical;
  EXPECT_EQ(f.GetWidth(), 6);
  EXPECT_EQ(f.GetHeight(), 4);
  f.TextOut(b.pic, 0, 0, u"A", 6, 4, 0xFFFFFFFF, 0);
  EXPECT_EQ(a.At(0, 0), 0xFFFF0000u);
  EXPECT_EQ(b.At(0, 0), 0xFFFFFFFFu);

  // Failed loads change nothing; Init drops the font.
  TOfFontDesc broken = h;
  // 1000 bytes is shorter than the 65536-entry glyph table alone, so the header cannot be read.
  broken.TruncateTo = 1000;
  EXPECT_FALSE(f.SetBmpFont(u"Other", MakeOfFont(broken), std::nullopt));
  EXPECT_FALSE(f.SetBmpFont(u"Other", std::nullopt, std::nullopt));
  EXPECT_EQ(f.Name(), u"Pair");
  // Still 6 because LineType is still vertical and the pair loaded earlier is kept.
  EXPECT_EQ(f.GetWidth(), 6);
  // Init drops the bitmap and any face, so text draws nothing and measures 0.
  f.Init();
  EXPECT_FALSE(f.IsBitmapFont());
  EXPECT_EQ(f.Name(), u"");
  EXPECT_EQ(f.GetWidth(), 32);
  Canvas c(8, 8);
  f.TextOut(c.pic, 0, 0, u"A", 4, 4, 0xFFFFFFFF, 0);
  EXPECT_EQ(c.Painted(), 0);
  EXPECT_EQ(f.GetSize(u"A", 4, 4, 0).X, 0);
}

// both has a system face before its bitmap is loaded, pure has none; only both can draw or measure
// x, which the bitmap lacks.
TEST(ARGB8888FontSystemFace, MissingBitmapGlyphsComeFromTheSystemFaceOnlyWhenThereIsOne) {
  TARGB8888Font both, pure;
  both.SetSysFont(DefaultFaceName());
  ASSERT_TRUE(both.SetBmpFont(u"Dots", FixedAdvanceFont(u"A", 4, 4), std::nullopt));
  ASSERT_TRUE(pure.SetBmpFont(u"Dots", FixedAdvanceFont(u"A", 4, 4), std::nullopt));
  EXPECT_TRUE(both.IsBitmapFont());
  EXPECT_EQ(both.GetWidth(), 4);

  Canvas a(64, 64), b(64, 64), c(64, 64);
  both.TextOut(a.pic, 0, 0, u"x", 24, 24, 0xFFFFFFFF, 0);
  EXPECT_GT(a.Painted(), 0);
  EXPECT_GT(both.GetSize(u"x", 24, 24, 0).X, 0);
  both.TextOut(b.pic, 0, 0, u"A", 24, 24, 0xFFFFFFFF, 0);  // the bitmap glyph, scaled
  // The solid 4 x 4 glyph scaled to 24 x 24 fills every one of its 576 pixels.
  EXPECT_EQ(b.Painted(), 24 * 24);
  EXPECT_EQ(both.GetSize(u"A", 24, 24, 0).X, 24);
  pure.TextOut(c.pic, 0, 0, u"x", 24, 24, 0xFFFFFFFF, 0);
  EXPECT_EQ(c.Painted(), 0);
  EXPECT_EQ(pure.GetSize(u"x", 24, 24, 0).X, 0);

  // Choosing a system face again drops the bitmap font, so sizes return to the defaults.
  both.SetSysFont(DefaultFaceName());  // back to a plain system font
  EXPECT_FALSE(both.IsBitmapFont());
  EXPECT_EQ(both.GetWidth(), 32);
}

// FontAA must reach the face before drawing: with 1 sample per pixel no pixel has partial alpha,
// with 4 some do.
TEST(ARGB8888FontSystemFace, SettingsArePushedBeforeDrawingAndMeasuring) {
  TARGB8888Font f;
  f.SetSysFont(DefaultFaceName());
  // Sampling: one sample per pixel gives only full or no coverage.
  const auto alphas = [&](int32_t aa) {
    f.FontAA = aa;
    Canvas cv(64, 64);
    f.TextOut(cv.pic, 4, 4, u"Sw", 32, 32, 0xFFFFFFFF, 0);
    int partial = 0, full = 0;
    for (int32_t y = 0; y < 64; ++y)
      for (int32_t x = 0; x < 64; ++x) {
        const uint32_t a = cv.At(x, y) >> 24;
        partial += a > 0 && a < 255;
        full += a == 255;
      }
    return std::pair{partial, full};
  };
  const auto [partial1, full1] = alphas(1);
  const auto [partial4, full4] = alphas(4);
  EXPECT_EQ(partial1, 0);
  EXPECT_GT(full1, 0);
  EXPECT_GT(partial4, 0);

  // Advances add up along the line and the line is as thick as its
  // thickest character.
  for (TLineType lt : {ltHorizen, ltVertical}) {
    f.LineType = lt;
    const TFontSize a = f.GetSize(u"A", 32, 32, 0), w = f.GetSize(u"W", 32, 32, 0);
    const TFontSize aw = f.GetSize(u"AW", 32, 32, 0);
    EXPECT_GT(a.X, 0);
    EXPECT_GT(a.Y, 0);
    if (lt == ltHorizen) {
      EXPECT_EQ(aw.X, a.X + w.X);
      EXPECT_EQ(aw.Y, std::max(a.Y, w.Y));
    } else {
      EXPECT_EQ(aw.X, std::max(a.X, w.X));
      EXPECT_EQ(aw.Y, a.Y + w.Y);
    }
  }
}

}  // namespace
}  // namespace kel
