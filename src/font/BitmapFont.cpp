/*
 * Loads a bitmap font from a horizontal and a vertical file and draws its glyphs into ARGB pixels.
 * ParseFile reads the header: a name, a table from code unit to glyph, advances for each code
 * unit, a palette, and cell and sheet sizes. After the header come the glyph sheets, one palette
 * index per byte. Load keeps the parsed files only when every file given parses, and Active picks
 * the file for the current LineType, falling back to the other direction; all queries go through
 * it. WordOut samples the glyph's cell, one to one at the native cell size or bilinearly when
 * scaled, shades each pixel with the text colour and blends it into the destination.
 */
#include "font/BitmapFont.h"

#include <algorithm>

#include "font/GlyphBlend.h"
#include "graphics/ARGB8888.h"

namespace kel {

namespace {

constexpr size_t kCodeUnits = 65536;
constexpr int32_t kCellsPerSide = 16;

// Space, no-break space and ideographic space draw nothing even when the font maps them to a
// glyph; GetSize still gives them their stored advance.
bool IsBlankChar(uint32_t u) { return u == 32 || u == 160 || u == 0x3000; }

// A sampled palette colour made into a text pixel: the text colour's RGB
// added (saturating) when the font asks for it, then every channel, alpha
// included, multiplied by the text colour.
uint32_t ShadeColor(uint32_t p, uint32_t color, bool colorBlend) {
  uint32_t out = 0;
  for (int s = 0; s < 32; s += 8) {
    uint32_t v = (p >> s) & 0xFF;
    const uint32_t c = (color >> s) & 0xFF;
    // Colour blend adds only to R, G and B (shifts 0, 8 and 16); alpha is only multiplied.
    if (colorBlend && s < 24) v = std::min<uint32_t>(v + c, 255);
    out |= ((v * c) / 255) << s;
  }
  return out;
}

// Linear mix of two ARGB colours, w in 0..1024 the share of b.
uint32_t MixColor(uint32_t a, uint32_t b, uint32_t w) {
  uint32_t out = 0;
  for (int s = 0; s < 32; s += 8) {
    const uint32_t ca = (a >> s) & 0xFF, cb = (b >> s) & 0xFF;
    // w = 0 gives a and w = 1024 gives b; channels 0 and 255 at w = 512 give 127.
    out |= ((ca * (1024 - w) + cb * w) >> 10) << s;
  }
  return out;
}

// Source position (10-bit fixed point, clamped to the cell) of the centre
// of output pixel i when n output pixels cover a cell of cell pixels.
int64_t SamplePos(int64_t i, int64_t n, int64_t cell) {
  // The centre of output pixel i is mapped into the cell in 1/1024 units, minus half a texel so
  // the sample falls between texel centres. For 32 output pixels over a 16-pixel cell, pixel 1
  // gives 49152 / 64 - 512 = 256, which is texel 0 with weight 256; pixel 0 gives -256 and is
  // clamped to 0.
  const int64_t p = ((2 * i + 1) * cell * 1024) / (2 * n) - 512;
  return std::clamp<int64_t>(p, 0, (cell - 1) * 1024);
}

}  // namespace

bool TBitmapFont::ParseFile(const TBytes& bytes, TFontFile& out) {
  TBinaryReader r({bytes.data(), bytes.size()});
  // Input shorter than HeaderSize is rejected before any field is read.
  if (r.Size() < HeaderSize) return false;
  TFontFile f;
  std::u16string name = r.Utf16(64);
  // The name is cut at its first NUL.
  name.resize(std::find(name.begin(), name.end(), u'\0') - name.begin());
  f.FontName = std::move(name);
  const auto table = r.View(kCodeUnits * 2);
  const auto incX = r.View(kCodeUnits);
  const auto incY = r.View(kCodeUnits);
  for (auto& p : f.PaletteTable) p = r.U32();
  f.FontWidth = r.U16();
  f.FontHeight = r.U16();
  f.BmpCount = r.U8();
  f.BmpWidth = r.U16();
  f.BmpHeight = r.U16();
  f.FontColorBlend = r.U8() == 1;
  if (!r.Ok()) return false;
  if (f.FontWidth == 0 || f.FontHeight == 0) return false;
  if (f.BmpCount > 0) {
    // Each sheet must hold a 16 x 16 grid of cells, because WordOut addresses glyph g by sheet g /
    // 256, cell row (g / 16) % 16 and cell column g % 16.
    if (int64_t(f.BmpWidth) < int64_t(f.FontWidth) * kCellsPerSide ||
        int64_t(f.BmpHeight) < int64_t(f.FontHeight) * kCellsPerSide)
      return false;
    // The size is computed in 64 bits and checked against the bytes left, so a damaged header
    // cannot claim more sheet data than the file holds. For example, 2 sheets of 512 x 512 need
    // 524288 bytes.
    const uint64_t sheetBytes = uint64_t(f.BmpCount) * f.BmpWidth * f.BmpHeight;
    if (sheetBytes > r.Remaining()) return false;
    const auto sheets = r.View(size_t(sheetBytes));
    if (!r.Ok()) return false;
    f.Sheets.assign(sheets.begin(), sheets.end());
  }
  f.FontTable.resize(kCodeUnits);
  // The table holds two bytes per UTF-16 code unit, low byte first.
  for (size_t i = 0; i < kCodeUnits; ++i) f.FontTable[i] = uint16_t(table[2 * i] | (table[2 * i + 1] << 8));
  f.IncX.assign(incX.begin(), incX.end());
  f.IncY.assign(incY.begin(), incY.end());
  // out is written only on success, so a failed parse leaves it untouched.
  out = std::move(f);
  return true;
}

bool TBitmapFont::Load(const std::optional<TBytes>& horizontal, const std::optional<TBytes>& vertical) {
  // At least one direction is required. If any given file fails to parse, both are rejected and
  // the old data stays.
  if (!horizontal && !vertical) return false;
  TFontFile h, v;
  if (horizontal && !ParseFile(*horizontal, h)) return false;
  if (vertical && !ParseFile(*vertical, v)) return false;
  // The horizontal file's name wins when it has one.
  FFontName = !h.FontName.empty() ? h.FontName : v.FontName;
  HData = std::move(h);
  VData = std::move(v);
  return true;
}

const TBitmapFont::TFontFile* TBitmapFont::Active() const {
  // A missing direction falls back to the other, so a horizontal-only font also serves vertical
  // text.
  const TFontFile* want = LineType == ltVertical ? &VData : &HData;
  const TFontFile* other = LineType == ltVertical ? &HData : &VData;
  if (want->Present()) return want;
  if (other->Present()) return other;
  return nullptr;
}

uint32_t TBitmapFont::GlyphOf(const TFontFile& f, uint32_t u) {
  // Code point 0, values above 16 bits and surrogates have no glyph. Glyph 0, and glyphs on a
  // sheet the file lacks, also count as missing.
  if (u == 0 || u > 0xFFFF || (u >= 0xD800 && u < 0xE000)) return 0;
  const uint32_t g = f.FontTable[u];
  if (g == 0 || g / 256 >= f.BmpCount) return 0;
  return g;
}

bool TBitmapFont::Exists(uint32_t u) const {
  const TFontFile* f = Active();
  return f && GlyphOf(*f, u) != 0;
}

int32_t TBitmapFont::CellWidth() const {
  const TFontFile* f = Active();
  return f ? f->FontWidth : 0;
}

int32_t TBitmapFont::CellHeight() const {
  const TFontFile* f = Active();
  return f ? f->FontHeight : 0;
}

TFontSize TBitmapFont::GetSize(uint32_t u, int32_t sizeW, int32_t sizeH, TFontStyles /*style*/) {
  const TFontFile* f = Active();
  if (!f || u > 0xFFFF) return {};
  // Advances are stored per code unit in 128ths of the requested size; IncX 64 at sizeW 32 gives
  // 16. A character without a glyph still gets its stored advance.
  return {int32_t((int64_t(sizeW) * f->IncX[u]) / 128), int32_t((int64_t(sizeH) * f->IncY[u]) / 128)};
}

void TBitmapFont::WordOut(TARGB8888& dest, int32_t dx, int32_t dy, uint32_t u, int32_t sizeW, int32_t sizeH,
                          uint32_t color, TFontStyles /*style*/) {
  const TFontFile* f = Active();
  if (!f || IsBlankChar(u) || sizeW <= 0 || sizeH <= 0 || !dest.BMP()) return;
  const uint32_t g = GlyphOf(*f, u);
  if (!g) return;
  const int64_t fw = f->FontWidth, fh = f->FontHeight, bw = f->BmpWidth;
  const uint8_t* sheet = f->Sheets.data() + size_t(g / 256) * size_t(f->BmpWidth) * f->BmpHeight;
  // For example, g = 0x123 is sheet 1, cell row 2, cell column 3.
  const uint8_t* cell = sheet + size_t(((g / 16) % 16) * fh) * size_t(bw) + size_t((g % 16) * fw);
  const auto& pal = f->PaletteTable;
  const bool blend = f->FontColorBlend;

  // Only the output pixels that land on dest are visited.
  const int64_t x1 = std::max<int64_t>(0, -int64_t(dx)), x2 = std::min<int64_t>(sizeW, int64_t(dest.Width()) - dx);
  const int64_t y1 = std::max<int64_t>(0, -int64_t(dy)), y2 = std::min<int64_t>(sizeH, int64_t(dest.Height()) - dy);
  // Nothing is drawn when the glyph lies wholly outside dest.
  if (x1 >= x2 || y1 >= y2) return;

  // At the native cell size each output pixel is exactly one palette entry, with no filtering.
  if (sizeW == fw && sizeH == fh) {
    for (int64_t y = y1; y < y2; ++y) {
      const uint8_t* row = cell + y * bw;
      for (int64_t x = x1; x < x2; ++x)
        BlendTextColorPixel(dest, int32_t(dx + x), int32_t(dy + y), ShadeColor(pal[row[x]], color, blend));
    }
    return;
  }
  for (int64_t y = y1; y < y2; ++y) {
    const int64_t py = SamplePos(y, sizeH, fh);
    // sy1 is clamped to the cell's last row so the bottom edge samples itself rather than the next
    // cell; sx1 below works the same way.
    const int64_t sy0 = py >> 10, sy1 = std::min(sy0 + 1, fh - 1);
    const uint32_t wy = uint32_t(py & 1023);
    const uint8_t* r0 = cell + sy0 * bw;
    const uint8_t* r1 = cell + sy1 * bw;
    for (int64_t x = x1; x < x2; ++x) {
      const int64_t px = SamplePos(x, sizeW, fw);
      const int64_t sx0 = px >> 10, sx1 = std::min(sx0 + 1, fw - 1);
      const uint32_t wx = uint32_t(px & 1023);
      const uint32_t top = MixColor(pal[r0[sx0]], pal[r0[sx1]], wx);
      const uint32_t bottom = MixColor(pal[r1[sx0]], pal[r1[sx1]], wx);
      // Filtering mixes palette colours, not indices, and shading with the text colour comes after
      // the mix.
      BlendTextColorPixel(dest, int32_t(dx + x), int32_t(dy + y), ShadeColor(MixColor(top, bottom, wy), color, blend));
    }
  }
}

}  // namespace kel
