// System fonts: the glyph cache, the N x N reduction, the host rasteriser
// (faces, aliases, vertical forms, styles) and TSystemFont's drawing and
// measuring.  Uses the installed DejaVu Sans and IPAGothic faces.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "font/FontHost.h"
#include "font/SystemFont.h"
#include "font/SystemFontCache.h"
#include "graphics/ARGB8888.h"
#include "platform/TextEncoding.h"

namespace kel {
namespace {

// Builds a square request at sampling n; a face name starting with '@' selects vertical lines, so
// the same face with and without '@' is two different requests.
TSystemFontRequest Req(std::u16string face, uint32_t c, int32_t size, int32_t n, TFontStyles style = 0) {
  TSystemFontRequest r;
  r.FontName = std::move(face);
  r.Chara = c;
  r.SizeW = r.SizeH = size;
  r.Quality = n;
  r.Style = style;
  r.LineType = !r.FontName.empty() && r.FontName[0] == u'@' ? ltVertical : ltHorizen;
  return r;
}

// Total coverage, each byte 0..255; tests compare these sums as a measure of how much ink a glyph
// has.
int64_t Ink(const TSystemFontSurfaceData& s) {
  int64_t sum = 0;
  for (uint8_t v : s.Bitmap) sum += v;
  return sum;
}

// The box around every non-zero coverage byte: x1, y1, x2, y2 (exclusive).
std::array<int32_t, 4> InkBox(const TSystemFontSurfaceData& s) {
  // Starts inverted, so a blank surface returns {Width, Height, 0, 0} with x1 > x2 rather than an
  // empty box at the origin.
  std::array<int32_t, 4> b{s.Width, s.Height, 0, 0};
  for (int32_t y = 0; y < s.Height; ++y)
    for (int32_t x = 0; x < s.Width; ++x)
      if (s.Bitmap[size_t(y * s.Width + x)]) {
        b[0] = std::min(b[0], x), b[1] = std::min(b[1], y);
        b[2] = std::max(b[2], x + 1), b[3] = std::max(b[3], y + 1);
      }
  return b;
}

// SetUp re-initialises the shared cache and clears its rendering fix, so each test starts with no
// cached glyphs and no fix entries left by another test.
class SystemFontCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cache.Init();
    cache.RenderingFix().Clear();
  }
  // A reference to the single process-wide cache, not a copy; tests outside this fixture reach the
  // same object.
  TSystemFontCache& cache = SystemFontCache();
};

// ----------------------------------------------------------------------
// Coverage converges to FreeType's own anti-aliased rendering
// ----------------------------------------------------------------------

std::string FaceFile(const char* family) {
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(family));
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res;
  FcPattern* m = FcFontMatch(nullptr, pat, &res);
  FcChar8* file = nullptr;
  std::string path;
  // The file string belongs to the matched pattern, so it is copied into path before m is
  // destroyed.
  if (m && FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch) path = reinterpret_cast<char*>(file);
  if (m) FcPatternDestroy(m);
  FcPatternDestroy(pat);
  return path;
}

// FreeType's 256-level coverage of c at em size `size`, unhinted, with the
// baseline where the engine puts it at sampling n, in a w x h cell.
std::vector<uint8_t> FreeTypeCoverage(const std::string& file, uint32_t c, int32_t size, int32_t n, int32_t w,
                                      int32_t h, int32_t originX) {
  // Opens its own FreeType library and face for each call and releases both, so it shares no state
  // with the engine under test.
  FT_Library lib;
  EXPECT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  EXPECT_EQ(FT_New_Face(lib, file.c_str(), 0, &face), 0);
  // Sizes are in 1/64 points at 72 dpi, so the em is exactly `size` pixels.
  FT_Set_Char_Size(face, 0, FT_F26Dot6(size) * 64, 72, 72);
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  const double winAscent = os2 ? os2->usWinAscent : face->ascender;
  // The ascent is rounded to a multiple of 1/n pixel, as on the engine's n-times grid: for
  // example, an ascent of 1900 units in a 2048-unit em at size 32 and n = 4 gives lround(118.75) =
  // 119, a baseline 29.75 pixels down.
  const double baseline = std::lround(winAscent * size * n / face->units_per_EM) / double(n);
  EXPECT_EQ(FT_Load_Char(face, c, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
  // FreeType's y axis points up from the bottom row, so shifting by h - baseline puts the baseline
  // that far below the top; both offsets are in 26.6 units.
  FT_Outline_Translate(&face->glyph->outline, FT_Pos(originX) * 64, FT_Pos(std::lround((h - baseline) * 64)));
  std::vector<uint8_t> buf(size_t(w * h));
  FT_Bitmap bm;
  // A positive pitch of w makes row 0 the top row, matching the engine's top-down Bitmap layout so
  // the two can be compared index by index.
  bm.rows = unsigned(h), bm.width = unsigned(w), bm.pitch = w, bm.buffer = buf.data();
  bm.pixel_mode = FT_PIXEL_MODE_GRAY, bm.num_grays = 256;
  FT_Outline_Get_Bitmap(lib, &face->glyph->outline, &bm);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return buf;
}

// For each glyph the mean absolute error against FreeType must fall strictly from n = 1 to 2, 4
// and 8, and end below 8 levels.
TEST_F(SystemFontCacheTest, CoverageConvergesToFreeTypeAntiAliasing) {
  struct Case {
    const char* family;
    std::u16string face;
    uint32_t c;
  };
  const Case cases[] = {{"DejaVu Sans", u"DejaVu Sans", u'a'},  {"DejaVu Sans", u"DejaVu Sans", u'g'},
                        {"DejaVu Sans", u"DejaVu Sans", u'W'},  {"IPAGothic", u"IPAGothic", u'あ'},
                        {"IPAGothic", u"IPAGothic", u'漢'}};
  constexpr int32_t kSize = 32;
  for (const Case& cs : cases) {
    const std::string file = FaceFile(cs.family);
    ASSERT_FALSE(file.empty()) << cs.family;
    std::vector<double> errors;
    for (int32_t n : {1, 2, 4, 8}) {
      const TSystemFontSurfaceData* s = cache.Get(Req(cs.face, cs.c, kSize, n));
      // The reference is drawn into the cache surface's own cell size and OriginX, so both buffers
      // line up pixel for pixel.
      const auto ref = FreeTypeCoverage(file, cs.c, kSize, n, s->Width, s->Height, s->OriginX);
      double sum = 0;
      int32_t count = 0;
      for (size_t i = 0; i < ref.size(); ++i)
        if (ref[i] || s->Bitmap[i]) sum += std::abs(int32_t(ref[i]) - int32_t(s->Bitmap[i])), ++count;
      ASSERT_GT(count, 0);
      errors.push_back(sum / count);
    }
    SCOPED_TRACE(::testing::Message() << cs.family << " U+" << std::hex << cs.c << ": N=1 " << errors[0]
                                      << ", N=2 " << errors[1] << ", N=4 " << errors[2] << ", N=8 " << errors[3]);
    // Stores the four errors in the test's XML result for later comparison.
    RecordProperty(std::string(cs.family) + "_" + std::to_string(cs.c),
                   std::to_string(errors[0]) + " " + std::to_string(errors[1]) + " " + std::to_string(errors[2]) +
                       " " + std::to_string(errors[3]));
    for (size_t i = 1; i < errors.size(); ++i) EXPECT_LT(errors[i], errors[i - 1]);
    EXPECT_LT(errors[3], 8.0);  // measured: 1.2 .. 4.5
  }
}

// ----------------------------------------------------------------------
// Reduce: the dedicated paths average exactly like the plain box
// ----------------------------------------------------------------------

TEST(SystemFontReduceTest, EveryPathIsTheBoxAverage) {
  // A fixed seed keeps the random bitmaps the same on every run. Each n and left offset is checked
  // against a direct count of set bits per n x n block.
  std::mt19937 rng(7);
  for (int32_t n : {1, 2, 3, 4, 5, 8, 16}) {
    for (int32_t left : {0, 8, 24}) {
      // Width 37 leaves a partial last byte, and the pitch has one spare byte, so a reducer that
      // assumed a tight pitch would read the wrong row.
      const int32_t width = 37, height = 29, top = 3, pitch = (width + 7) / 8 + 1;
      const int32_t cellW = left + width + 5, cellH = top + height + 2;
      std::vector<uint8_t> bits(size_t(pitch * height));
      for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
          if (rng() % 3 == 0) bits[size_t(y * pitch + x / 8)] |= uint8_t(0x80 >> (x % 8));
      TSystemFontSurfaceData out;
      TSystemFontCache::Reduce(bits.data(), pitch, left, top, width, height, cellW, cellH, n, out);
      // Output size is the ceiling of the cell over n: with n = 3 and left = 0, cellW 42 gives 14
      // and cellH 34 gives 12.
      ASSERT_EQ(out.Width, (cellW + n - 1) / n);
      ASSERT_EQ(out.Height, (cellH + n - 1) / n);
      for (int32_t oy = 0; oy < out.Height; ++oy)
        for (int32_t ox = 0; ox < out.Width; ++ox) {
          int32_t on = 0;
          for (int32_t y = oy * n; y < oy * n + n; ++y)
            for (int32_t x = ox * n; x < ox * n + n; ++x) {
              // Cell pixels outside the glyph rectangle count as off, including the padding of
              // partial edge blocks.
              const int32_t bx = x - left, by = y - top;
              if (bx >= 0 && by >= 0 && bx < width && by < height && (bits[size_t(by * pitch + bx / 8)] & (0x80 >> (bx % 8))))
                ++on;
            }
          // Rounded average: at n = 2 with one bit set, (255 + 2) / 4 = 64.
          const int32_t want = (on * 255 + n * n / 2) / (n * n);
          ASSERT_EQ(out.Bitmap[size_t(oy * out.Width + ox)], want) << "n=" << n << " left=" << left << " at " << ox
                                                                    << "," << oy;
        }
    }
  }
  // An empty glyph still yields a 1 x 1 surface holding one zero byte, not a zero-sized one.
  TSystemFontSurfaceData empty;
  TSystemFontCache::Reduce(nullptr, 0, 0, 0, 0, 0, 0, 0, 4, empty);
  EXPECT_EQ(empty.Width, 1);
  EXPECT_EQ(empty.Height, 1);
  EXPECT_EQ(empty.Bitmap, std::vector<uint8_t>{0});
}

// ----------------------------------------------------------------------
// Cache behaviour
// ----------------------------------------------------------------------

TEST_F(SystemFontCacheTest, HitReturnsTheSameSurface) {
  const TSystemFontSurfaceData* a = cache.Get(Req(u"DejaVu Sans", u'A', 24, 4));
  // Rasterised counts misses only, so an unchanged count after the second Get proves it was a hit.
  const uint64_t misses = cache.Rasterised();
  EXPECT_EQ(cache.Get(Req(u"DejaVu Sans", u'A', 24, 4)), a);
  EXPECT_EQ(cache.Rasterised(), misses);
  // Every part of the key counts.
  cache.Get(Req(u"DejaVu Sans", u'A', 24, 2));
  cache.Get(Req(u"DejaVu Sans", u'A', 25, 4));
  cache.Get(Req(u"DejaVu Sans", u'A', 24, 4, fsItalic));
  cache.Get(Req(u"@DejaVu Sans", u'A', 24, 4));
  EXPECT_EQ(cache.Rasterised(), misses + 4);
  EXPECT_EQ(cache.Get(Req(u"DejaVu Sans", u'A', 24, 4)), a);
}

TEST_F(SystemFontCacheTest, FaceNamesLongerThanTheKeyStayApart) {
  // The two names share their first 32 characters; a key that kept only that prefix would make the
  // second request a hit.
  const std::u16string stem(32, u'x');
  cache.Get(Req(stem + u"A", u'A', 12, 1));
  const uint64_t misses = cache.Rasterised();
  cache.Get(Req(stem + u"B", u'A', 12, 1));
  EXPECT_EQ(cache.Rasterised(), misses + 1);
}

// Capacity is 512 glyphs. The hit on `first` does not protect it: the 513th glyph still replaces
// it, so replacement follows fill order, not recent use.
TEST_F(SystemFontCacheTest, OldestEntryIsReplacedAfter512Glyphs) {
  const TSystemFontRequest first = Req(u"IPAGothic", 0x4E00, 8, 1);
  cache.Get(first);
  for (uint32_t i = 1; i < 512; ++i) cache.Get(Req(u"IPAGothic", 0x4E00 + i, 8, 1));
  EXPECT_EQ(cache.Count(), 512);
  uint64_t misses = cache.Rasterised();
  cache.Get(first);  // still there
  EXPECT_EQ(cache.Rasterised(), misses);
  cache.Get(Req(u"IPAGothic", 0x4E00 + 512, 8, 1));  // takes slot 0
  misses = cache.Rasterised();
  cache.Get(first);
  EXPECT_EQ(cache.Rasterised(), misses + 1);
  EXPECT_EQ(cache.Count(), 512);
}

// A glyph over 256 pixels in both directions is dropped on the ninth fill, one big plus seven
// small, so Count stays at 8 and the big glyph must be rasterised again.
TEST_F(SystemFontCacheTest, BigGlyphsAreDroppedEveryEightFills) {
  const TSystemFontRequest big = Req(u"IPAGothic", u'■', 300, 1);
  const TSystemFontSurfaceData* s = cache.Get(big);
  ASSERT_GT(s->Width, 256);
  ASSERT_GT(s->Height, 256);
  for (uint32_t i = 0; i < 7; ++i) cache.Get(Req(u"IPAGothic", 0x4E00 + i, 8, 1));
  EXPECT_EQ(cache.Count(), 8);
  cache.Get(Req(u"IPAGothic", 0x4F00, 8, 1));  // ninth fill: the big one goes first
  EXPECT_EQ(cache.Count(), 8);
  const uint64_t misses = cache.Rasterised();
  cache.Get(big);
  EXPECT_EQ(cache.Rasterised(), misses + 1);
}

TEST_F(SystemFontCacheTest, MissingCharacterComesFromTheDefaultFace) {
  ASSERT_FALSE(cache.Exists(u"DejaVu Sans", u'あ'));
  ASSERT_TRUE(cache.Exists(u"IPAGothic", u'あ'));
  TSystemFontRequest r = Req(u"DejaVu Sans", u'あ', 20, 4);
  // The request names DejaVu Sans, which lacks this character; the drawing is expected to be taken
  // from the default face, IPAGothic here.
  const TSystemFontSurfaceData fallback = *cache.Get(r);
  r.FontName = u"IPAGothic";
  const TSystemFontSurfaceData direct = *cache.Get(r);
  EXPECT_EQ(fallback.Pitchx, 20);
  EXPECT_GT(Ink(fallback), 0);
  EXPECT_EQ(fallback.Bitmap, direct.Bitmap);
  // Nowhere to fall back to: an empty glyph of the nominal size, no advance.
  const TSystemFontSurfaceData* none = cache.Get(Req(u"IPAGothic", 0x0378, 20, 4));
  EXPECT_EQ(none->Pitchx, 0);
  EXPECT_EQ(none->Pitchy, 0);
  EXPECT_EQ(Ink(*none), 0);
  EXPECT_EQ(none->Width, 20);
}

TEST_F(SystemFontCacheTest, WorkAreaFollowsTheGlyphNotTheSize) {
  // The work buffer is released first so its capacity afterwards reflects this glyph alone, and
  // released again at the end so later tests start empty.
  ReleaseHostWorkBuffer();
  const TSystemFontSurfaceData* s = cache.Get(Req(u"IPAGothic", u'■', 512, 16));
  EXPECT_GE(s->Width, 500);
  EXPECT_GT(Ink(*s), 0);
  // A 1-bit drawing of the glyph alone: well under the 2 x 16 x 512
  // square (256 MiB) of a fixed work page.
  EXPECT_LT(HostWorkBufferCapacity(), size_t(10) << 20);
  ReleaseHostWorkBuffer();
}

// ----------------------------------------------------------------------
// Styles and vertical writing
// ----------------------------------------------------------------------

TEST_F(SystemFontCacheTest, StylesChangeTheDrawing) {
  const TSystemFontSurfaceData plain = *cache.Get(Req(u"DejaVu Sans", u'H', 32, 4));
  const auto plainBox = InkBox(plain);
  // DejaVu Sans has bold and oblique faces; IPAGothic gets both made up.
  for (const auto& [face, c] : {std::pair{u"DejaVu Sans", u'H'}, std::pair{u"IPAGothic", u'漢'}}) {
    // Ink must rise by more than 10% with bold, the advance must not shrink, and italic must
    // change the drawing.
    const TSystemFontSurfaceData regular = *cache.Get(Req(face, c, 32, 4));
    TSystemFontRequest r = Req(face, c, 32, 4, fsBold);
    r.BoldWeight = 400;  // fsBold raises it to at least 700
    const TSystemFontSurfaceData bold = *cache.Get(r);
    EXPECT_GT(Ink(bold), Ink(regular) * 11 / 10);
    EXPECT_GE(bold.Pitchx, regular.Pitchx);
    const TSystemFontSurfaceData italic = *cache.Get(Req(face, c, 32, 4, fsItalic));
    EXPECT_NE(italic.Bitmap, regular.Bitmap);
    EXPECT_GT(InkBox(italic)[2], InkBox(regular)[2]);  // slanted to the right at the top
  }
  // Slanting and a negative left bearing keep every part of the glyph: the
  // mask starts before the advance.
  for (const auto& [face, c] : {std::pair{u"DejaVu Sans", u'j'}, std::pair{u"IPAGothic", u'＿'}}) {
    const TSystemFontSurfaceData regular = *cache.Get(Req(face, c, 32, 4));
    const TSystemFontSurfaceData italic = *cache.Get(Req(face, c, 32, 4, fsItalic));
    // A positive OriginX means the mask starts left of the pen position, and ink reaching column 0
    // shows nothing was cut off; total ink stays within 6% of the upright glyph.
    EXPECT_GT(italic.OriginX, 0) << int(c) << (face[0] == u'I' ? " IPA" : " DejaVu");
    EXPECT_EQ(InkBox(italic)[0], 0);
    EXPECT_NEAR(double(Ink(italic)), double(Ink(regular)), Ink(regular) * 0.06);
  }
  {
    const TSystemFontSurfaceData under = *cache.Get(Req(u"DejaVu Sans", u'H', 32, 4, fsUnderline));
    EXPECT_GT(InkBox(under)[3], plainBox[3]);  // a line below the baseline
    // Underline adds ink but leaves the advance unchanged.
    EXPECT_EQ(under.Pitchx, plain.Pitchx);
  }
  {
    const TSystemFontSurfaceData strike = *cache.Get(Req(u"DejaVu Sans", u'o', 32, 4, fsStrikeOut));
    const TSystemFontSurfaceData o = *cache.Get(Req(u"DejaVu Sans", u'o', 32, 4));
    EXPECT_GT(Ink(strike), Ink(o));
    EXPECT_EQ(InkBox(strike)[3], InkBox(o)[3]);  // inside the letter's height
  }
}

TEST_F(SystemFontCacheTest, VerticalFaceUsesVerticalFormsAndTurnsLatin) {
  // These characters get their own vertical forms, yet the vertical advance equals the horizontal
  // one.
  for (char16_t c : {u'ー', u'。'}) {
    const TSystemFontSurfaceData h = *cache.Get(Req(u"IPAGothic", c, 32, 4));
    const TSystemFontSurfaceData v = *cache.Get(Req(u"@IPAGothic", c, 32, 4));
    EXPECT_NE(h.Bitmap, v.Bitmap) << int(c);
    EXPECT_EQ(v.Pitchy, h.Pitchx);
  }
  const auto bar = InkBox(*cache.Get(Req(u"IPAGothic", u'ー', 32, 4)));
  const auto vbar = InkBox(*cache.Get(Req(u"@IPAGothic", u'ー', 32, 4)));
  EXPECT_GT(bar[2] - bar[0], 3 * (bar[3] - bar[1]));    // lying
  EXPECT_GT(vbar[3] - vbar[1], 3 * (vbar[2] - vbar[0]));  // standing
  // An upright character keeps its drawing (up to where the blocks fall).
  const int64_t upright = Ink(*cache.Get(Req(u"@IPAGothic", u'漢', 32, 4)));
  EXPECT_NEAR(double(upright), double(Ink(*cache.Get(Req(u"IPAGothic", u'漢', 32, 4)))), upright / 100.0);
  // Latin turns clockwise: the advance runs down, the line runs across.
  const TSystemFontSurfaceData l = *cache.Get(Req(u"DejaVu Sans", u'l', 32, 4));
  const TSystemFontSurfaceData vl = *cache.Get(Req(u"@DejaVu Sans", u'l', 32, 4));
  // A turned Latin glyph swaps its advances and, within one pixel, its ink box width and height.
  EXPECT_EQ(vl.Pitchy, l.Pitchx);
  EXPECT_EQ(vl.Pitchx, l.Pitchy);
  const auto lb = InkBox(l), vlb = InkBox(vl);
  EXPECT_NEAR(vlb[2] - vlb[0], lb[3] - lb[1], 1);
  EXPECT_NEAR(vlb[3] - vlb[1], lb[2] - lb[0], 1);
  // Clockwise, not anticlockwise: the stem of "L" ends up on top.
  const TSystemFontSurfaceData vL = *cache.Get(Req(u"@DejaVu Sans", u'L', 32, 4));
  const auto box = InkBox(vL);
  // Counts clearly inked pixels (above 128) in one row; the rows used sit one pixel inside the box
  // to skip anti-aliased edges.
  auto rowInk = [&](int32_t y) {
    int32_t n = 0;
    for (int32_t x = 0; x < vL.Width; ++x) n += vL.Bitmap[size_t(y * vL.Width + x)] > 128;
    return n;
  };
  EXPECT_GT(rowInk(box[1] + 1), 2 * rowInk(box[3] - 2));
}

// With ProportionalSize off, SizeW 16 gives a 16-pixel full-width advance and 8 for half-width
// 'A', while the height still follows SizeH 32.
TEST_F(SystemFontCacheTest, WidthDiffersFromHeight) {
  // A fixed-pitch face: the full-width cell is SizeW wide, a half-width
  // character half of it.
  struct Case {
    uint32_t c;
    int32_t pitchx;
  };
  for (const Case& c : {Case{u'漢', 16}, Case{u'A', 8}, Case{u'漢', 32}}) {
    TSystemFontRequest r = Req(u"IPAGothic", c.c, 32, 4);
    // Only the third case keeps SizeW at 32; the others halve the width.
    r.SizeW = c.pitchx == 32 ? 32 : 16;
    r.ProportionalSize = false;
    const TSystemFontSurfaceData* s = cache.Get(r);
    EXPECT_NEAR(s->Pitchx, c.pitchx, 1) << c.c;
    EXPECT_NEAR(s->Pitchy, 34, 2) << c.c;  // the em plus the face's leading
  }
}

TEST_F(SystemFontCacheTest, DashesAndDotsRunAlongVerticalText) {
  // In vertical text every one of these dashes and dots must be taller than wide, while horizontal
  // text keeps them wider than tall.
  for (char16_t c : {u'ー', u'―', u'…', u'‥', u'～', u'〜', u'—', u'-'}) {
    const auto h = InkBox(*cache.Get(Req(u"IPAGothic", c, 32, 4)));
    const auto v = InkBox(*cache.Get(Req(u"@IPAGothic", c, 32, 4)));
    EXPECT_GT(h[2] - h[0], h[3] - h[1]) << std::hex << int(c);
    EXPECT_GT(v[3] - v[1], v[2] - v[0]) << std::hex << int(c);
  }
}

// ----------------------------------------------------------------------
// Rendering fix
// ----------------------------------------------------------------------

TEST(SystemFontRenderingFixTest, ParsesLines) {
  // Nine lines give six items. The comment line, the line with no '=' and the two-character key
  // are skipped. The shadowed "a" line is still stored, but Search returns the earlier match.
  TSystemFontRenderingFix fix;
  fix.Load({
      u"// a comment line",
      u"no equals sign here",
      u"ab=name:DejaVu Sans,width:50",                             // two characters: skipped
      u"a=name:DejaVu Sans,height:80,addy:10 // moves it down",
      u"a=name:DejaVu Sans,height:20",                             // shadowed by the line above
      u"𠮟=name:IPAGothic,width:5000",
      u"all = name : IPAGothic , width:90, addx:-5, bogus:3, height:abc",
      u" =name:DejaVu Sans,addx:7",                                // the space itself
      u"b=width:70",                                               // no name: only the face ""
  });
  ASSERT_EQ(fix.Items().size(), 6u);
  struct Case {
    std::u16string s, face;
    int32_t width, height, addx, addy;  // -1: no entry
  };
  // Missing fields default to 100 for width and height and 0 for offsets, and width 5000 is
  // clamped to 1000. An "all" entry serves any character of its face. Unknown keys and non-numeric
  // values are ignored, and spaces around keys and values are trimmed. Face matching is
  // case-sensitive, and an entry with no name matches only the face "".
  const Case cases[] = {
      {u"a", u"DejaVu Sans", 100, 80, 0, 10},  {u"z", u"DejaVu Sans", -1, 0, 0, 0},
      {u"z", u"IPAGothic", 90, 100, -5, 0},    {u"𠮟", u"IPAGothic", 1000, 100, 0, 0},
      {u"a", u"IPAGothic", 90, 100, -5, 0},
      {u" ", u"DejaVu Sans", 100, 100, 7, 0},  {u"b", u"", 70, 100, 0, 0},
      {u"b", u"DejaVu Sans", -1, 0, 0, 0},     {u"a", u"dejavu sans", -1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const TSystemFontRenderingData* d = fix.Search(c.s, c.face);
    if (c.width < 0) {
      EXPECT_EQ(d, nullptr);
      continue;
    }
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->width, c.width);
    EXPECT_EQ(d->height, c.height);
    EXPECT_EQ(d->addx, c.addx);
    EXPECT_EQ(d->addy, c.addy);
  }
  // A surrogate pair at the start decodes to one code point; an empty string gives 0.
  EXPECT_EQ(TSystemFontRenderingFix::GetUnicodeOrd(u"𠮟x"), 0x20B9Fu);
  EXPECT_EQ(TSystemFontRenderingFix::GetUnicodeOrd(u""), 0u);
}

// system\font is tried before GameData\System. Each successful load replaces the previous items.
// When neither file exists LoadFrom returns false and leaves no items.
TEST(SystemFontRenderingFixTest, ReadsTheFirstFileThatExists) {
  const std::string utf8 = "a=name:X,width:60\r\n";
  std::u16string u16 = u"\uFEFFa=name:X,width:70\nb=name:X";
  TBytes utf16;
  // Splits each UTF-16 unit into little-endian bytes after the BOM, as a UTF-16LE file would store
  // them.
  for (char16_t c : u16) utf16.push_back(uint8_t(c)), utf16.push_back(uint8_t(c >> 8));
  auto reader = [&](bool system, bool gameData) {
    return [=](std::u16string_view name) -> std::optional<TBytes> {
      if (system && name == u"system\\font\\RenderingFix.txt") return TBytes(utf8.begin(), utf8.end());
      if (gameData && name == u"GameData\\System\\RenderingFix.txt") return utf16;
      return std::nullopt;
    };
  };
  TSystemFontRenderingFix fix;
  ASSERT_TRUE(fix.LoadFrom(reader(true, true)));
  EXPECT_EQ(fix.Search(u"a", u"X")->width, 60);
  ASSERT_TRUE(fix.LoadFrom(reader(false, true)));
  ASSERT_EQ(fix.Items().size(), 2u);
  EXPECT_EQ(fix.Search(u"a", u"X")->width, 70);
  EXPECT_FALSE(fix.LoadFrom(reader(false, false)));
  EXPECT_TRUE(fix.Items().empty());
}

TEST(SystemFontRenderingFixTest, DecodesTextFiles) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::u16string> lines;
  };
  // The cases show that CR is dropped, an empty line is kept, and a last line without a newline is
  // kept. A BOM is consumed. A trailing odd byte in UTF-16 is dropped. Lengths are given
  // explicitly because of embedded NULs.
  const Case cases[] = {
      {"utf-8", "a=1\nb=2\r\n\r\nc", {u"a=1", u"b=2", u"", u"c"}},
      {"utf-8 mark", "\xEF\xBB\xBF\xE3\x81\x82=x\r", {u"あ=x"}},
      {"utf-16le", std::string("\xFF\xFE" "a\0=\0\n\0b\0", 10), {u"a=", u"b"}},
      {"utf-16be odd", std::string("\xFE\xFF\0a\0=\0", 7), {u"a="}},
      {"cp932", "\x82\xA0=name:X", {u"あ=name:X"}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    // The cp932 case runs only where that encoding is available.
    if (std::string_view(c.what) == "cp932" && !HaveCp932()) continue;
    EXPECT_EQ(DecodeTextLines(TBytes(c.bytes.begin(), c.bytes.end())), c.lines) << c.what;
  }
}

// Five hundred random files of up to 199 bytes, three quarters drawn from fix-file syntax, must
// still give entries clamped to 1..1000 for sizes and -1000..1000 for offsets.
TEST(SystemFontRenderingFixTest, DamagedFilesGiveBoundedEntries) {
  std::mt19937 rng(11);
  const std::string alphabet = "a=,:/ \r\nnamewidthheightaddxaddy-0123456789\xE3\x81\x82\xFF\xFE\x82";
  for (int round = 0; round < 500; ++round) {
    TBytes bytes(rng() % 200);
    for (auto& b : bytes) b = uint8_t(rng() % 4 ? alphabet[rng() % alphabet.size()] : rng());
    TSystemFontRenderingFix fix;
    fix.Load(DecodeTextLines(bytes));
    for (const auto& d : fix.Items()) {
      ASSERT_TRUE(d.width >= 1 && d.width <= 1000 && d.height >= 1 && d.height <= 1000);
      ASSERT_TRUE(d.addx >= -1000 && d.addx <= 1000 && d.addy >= -1000 && d.addy <= 1000);
    }
  }
}

TEST_F(SystemFontCacheTest, RenderingFixScalesAndMovesTheGlyph) {
  const auto plain = InkBox(*cache.Get(Req(u"DejaVu Sans", u'a', 32, 4)));
  // At size 32, height 50 halves the ink height, and addx/addy 25 move the glyph by 8 pixels, 25%
  // of 32.
  cache.RenderingFix().Load({u"a=name:DejaVu Sans,height:50", u"b=name:DejaVu Sans,addx:25,addy:25"});
  // Init is needed after changing the fix, since glyphs cached before it would otherwise be
  // returned unchanged.
  cache.Init();
  const auto half = InkBox(*cache.Get(Req(u"DejaVu Sans", u'a', 32, 4)));
  EXPECT_NEAR(half[3] - half[1], (plain[3] - plain[1]) / 2, 1);
  const auto b = InkBox(*cache.Get(Req(u"DejaVu Sans", u'b', 32, 4)));
  cache.RenderingFix().Clear();
  cache.Init();
  const TSystemFontSurfaceData b0 = *cache.Get(Req(u"DejaVu Sans", u'b', 32, 4));
  const auto bPlain = InkBox(b0);
  EXPECT_EQ(b[0] - bPlain[0], 8);
  EXPECT_EQ(b[1] - bPlain[1], 8);
}

// ----------------------------------------------------------------------
// Faces
// ----------------------------------------------------------------------

TEST(FontHostTest, FaceListsAndAliases) {
  // The full list is sorted. IPAGothic is listed as fixed-pitch but not as proportional.
  const auto all = InstalledFaceNames();
  auto has = [](const std::vector<std::u16string>& v, std::u16string_view n) {
    return std::find(v.begin(), v.end(), n) != v.end();
  };
  EXPECT_TRUE(has(all, u"IPAGothic"));
  EXPECT_TRUE(has(all, u"DejaVu Sans"));
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  EXPECT_TRUE(has(InstalledFaceNames(TFacePitch::fpFixed), u"DejaVu Sans Mono"));
  EXPECT_TRUE(has(InstalledFaceNames(TFacePitch::fpFixed), u"IPAGothic"));
  EXPECT_TRUE(has(InstalledFaceNames(TFacePitch::fpProportional), u"DejaVu Sans"));
  EXPECT_FALSE(has(InstalledFaceNames(TFacePitch::fpProportional), u"IPAGothic"));

  struct Case {
    std::u16string name;
    bool installed;
    std::u16string resolved;
  };
  // Aliases map to installed faces, with a leading '@' ignored. An unknown name, including a
  // differently cased one, is not installed yet resolves to IPAGothic.
  const Case cases[] = {
      {u"IPAGothic", true, u"IPAGothic"},       {u"ＭＳ ゴシック", true, u"IPAGothic"},
      {u"@ＭＳ ゴシック", true, u"IPAGothic"},  {u"ＭＳ Ｐゴシック", true, u"IPAPGothic"},
      {u"Tahoma", true, u"DejaVu Sans"},        {u"Courier New", true, u"DejaVu Sans Mono"},
      {u"No Such Face", false, u"IPAGothic"},   {u"ipagothic", false, u"IPAGothic"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FaceInstalled(c.name), c.installed);
    EXPECT_EQ(ResolveFaceName(c.name), c.resolved);
  }

  // SetFont keeps the alias exactly as given. A face that cannot be found makes SetFont return
  // false and switches to the default face name.
  TSystemFont f;
  EXPECT_TRUE(f.SetFont(u"ＭＳ ゴシック"));
  EXPECT_EQ(f.FontName(), u"ＭＳ ゴシック");
  EXPECT_TRUE(f.Exists(u'あ'));
  EXPECT_FALSE(f.SetFont(u"No Such Face"));
  EXPECT_EQ(f.FontName(), DefaultFaceName());
}

// ----------------------------------------------------------------------
// TSystemFont
// ----------------------------------------------------------------------

TEST(SystemFontTest, AdvancesOfBlanks) {
  // At size 24 x 30, a space and a no-break space advance 12 horizontally, the ideographic space
  // 24. Vertically the space advances 15 down. Character 0 has no size. WordOut must draw nothing
  // for any of them, so the picture stays zero.
  struct Case {
    uint32_t c;
    TLineType lt;
    TFontSize want;
  };
  const Case cases[] = {
      {u' ', ltHorizen, {12, 30}},   {0xA0, ltHorizen, {12, 30}}, {0x3000, ltHorizen, {24, 30}},
      {u' ', ltVertical, {24, 15}},  {0x3000, ltVertical, {24, 30}}, {0, ltHorizen, {0, 0}},
  };
  TSystemFont f;
  f.SetFont(u"DejaVu Sans");
  TARGB8888 dest;
  ASSERT_TRUE(dest.SetSize(40, 40, 0));
  for (const Case& c : cases) {
    f.LineType = c.lt;
    const TFontSize s = f.GetSize(c.c, 24, 30, 0);
    EXPECT_EQ(s.X, c.want.X) << c.c;
    EXPECT_EQ(s.Y, c.want.Y) << c.c;
    f.WordOut(dest, 0, 0, c.c, 24, 30, 0xFFFFFFFF, 0);
  }
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 40; ++x) ASSERT_EQ(dest.BMP()->ScanLine(y)[x], 0u);
}

TEST(SystemFontTest, SurrogatePairIsOneCharacter) {
  TSystemFontCache& cache = SystemFontCache();
  cache.Init();
  TSystemFont f;
  f.SetFont(u"IPAGothic");
  const std::u16string text = u"𠮟";
  size_t i = 0;
  // The pair is consumed as two UTF-16 units but packed into one value.
  const uint32_t packed = NextFontChar(text, i);
  ASSERT_EQ(i, 2u);
  ASSERT_TRUE(f.Exists(packed));
  const uint64_t before = cache.Rasterised();
  const TFontSize a = f.GetSize(packed, 24, 24, 0);
  const TFontSize b = f.GetSize(packed, 24, 24, 0);
  // The second GetSize hits the cache, so only one rasterisation happens.
  EXPECT_EQ(cache.Rasterised(), before + 1);
  EXPECT_EQ(a.X, 24);
  EXPECT_EQ(b.X, a.X);
  EXPECT_EQ(a.Y, f.GetSize(u'漢', 24, 24, 0).Y);
}

TEST(SystemFontTest, WordOutBlendsTheCachedGlyphAboveTheLeading) {
  TSystemFontCache& cache = SystemFontCache();
  cache.Init();
  TSystemFont f;
  f.SetFont(u"IPAGothic");
  // With the rate at 1.0 the glyph is placed so that its internal leading lies above y.
  f.InternalLeadingRate = 1.0f;
  TARGB8888 dest;
  ASSERT_TRUE(dest.SetSize(64, 64, 0));
  f.WordOut(dest, 10, 20, u'漢', 32, 32, 0xFF00FF00, 0);
  // The test fetches the same surface it expects WordOut to use: sampling 4, non-proportional.
  TSystemFontRequest r = Req(u"IPAGothic", u'漢', 32, 4);
  r.ProportionalSize = false;
  const TSystemFontSurfaceData* s = cache.Get(r);
  ASSERT_GT(s->InternalLeading, 0);
  const int32_t top = 20 - s->InternalLeading, left = 10 - s->OriginX;
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      const int32_t mx = x - left, my = y - top;
      const uint32_t cov = mx >= 0 && my >= 0 && mx < s->Width && my < s->Height ? s->Bitmap[size_t(my * s->Width + mx)] : 0;
      // On a transparent picture each pixel becomes the green of the colour with alpha equal to
      // coverage, and 0 where coverage is 0.
      ASSERT_EQ(dest.BMP()->ScanLine(y)[x], cov ? 0x0000FF00u | ((255 * cov / 255) << 24) : 0u) << x << "," << y;
    }
  // Partly outside the picture: the part inside is drawn, clipped at the
  // edge; wholly outside (even at the ends of the int32 range): nothing.
  TARGB8888 part;
  ASSERT_TRUE(part.SetSize(64, 64, 0));
  f.WordOut(part, 48, 48, u'漢', 32, 32, 0xFF00FF00, 0);
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      // At 48,48 only the top-left of the glyph fits; each pixel inside must carry the matching
      // coverage as its alpha.
      const int32_t mx = x - (48 - s->OriginX), my = y - (48 - s->InternalLeading);
      const bool inside = mx >= 0 && my >= 0 && mx < s->Width && my < s->Height;
      const uint32_t cov = inside ? s->Bitmap[size_t(my * s->Width + mx)] : 0;
      ASSERT_EQ(part.BMP()->ScanLine(y)[x] >> 24, cov) << x << "," << y;
    }
  TARGB8888 none;
  ASSERT_TRUE(none.SetSize(64, 64, 0));
  // Positions far outside, including the ends of the int32 range, must leave the picture
  // untouched, with no overflow into a visible position.
  for (const auto& [x, y] : {std::pair{-200, -200}, {5000, -5000}, {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}})
    f.WordOut(none, x, y, u'漢', 32, 32, 0xFF00FF00, 0);
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) ASSERT_EQ(none.BMP()->ScanLine(y)[x], 0u) << x << "," << y;
}

}  // namespace
}  // namespace kel
