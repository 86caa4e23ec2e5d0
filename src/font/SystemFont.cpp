/*
 * Measures and draws single characters of one face by asking the shared SystemFontCache for a
 * coverage surface. MakeRequest builds each request from the current settings: vertical writing
 * becomes an '@' face name, and a weight above 400 adds bold. WordOut places the cached bitmap
 * using its origin and a share of its internal leading. A font whose name was never set is given
 * the default face on first use.
 */
#include "font/SystemFont.h"

#include <cmath>

#include "font/FontHost.h"
#include "font/GlyphBlend.h"
#include "font/SystemFontCache.h"
#include "graphics/ARGB8888.h"

namespace kel {

namespace {

// Packed values equal code points below 0x10000, so these are NUL, space, no-break space and
// ideographic space.
bool DrawsNothing(uint32_t u) { return u == 0 || u == 32 || u == 160 || u == 0x3000; }

}  // namespace

bool TSystemFont::SetFont(const std::u16string& name) {
  const bool found = FaceInstalled(name);
  // Proportionality is taken from the face actually used, the default when name was not found.
  FFontName = found ? name : DefaultFaceName();
  FProportionalSize = FaceIsProportional(FFontName);
  return found;
}

void TSystemFont::MakeRequest(TSystemFontRequest& r, uint32_t u, int32_t sizeW, int32_t sizeH, TFontStyles style) {
  if (FFontName.empty()) {
    FFontName = DefaultFaceName();
    FProportionalSize = FaceIsProportional(FFontName);
  }
  r.FontName = LineType == ltVertical ? u"@" + FFontName : FFontName;
  r.Chara = u;
  r.SizeW = sizeW;
  r.SizeH = sizeH;
  r.Quality = FontAA;
  r.BoldWeight = Weight;
  r.Style = TFontStyles(style | (Weight > 400 ? fsBold : 0) | (Italic ? fsItalic : 0));
  r.LineType = LineType;
  r.InternalLeading = true;
  r.ProportionalSize = FProportionalSize;
}

void TSystemFont::WordOut(TARGB8888& dest, int32_t dx, int32_t dy, uint32_t u, int32_t sizeW, int32_t sizeH,
                          uint32_t color, TFontStyles style) {
  if (DrawsNothing(u)) return;
  TSystemFontRequest r;
  MakeRequest(r, u, sizeW, sizeH, style);
  const TSystemFontSurfaceData* s = SystemFontCache().Get(r);
  // E.g. internal leading 4 with rate 0.25 gives 1 pixel, moving the glyph up (horizontal) or left
  // (vertical) by that much.
  const int32_t lead = int32_t(std::lround(double(s->InternalLeading) * InternalLeadingRate));
  // In 64 bits: the caller's position may lie anywhere in the int32 range.
  int64_t x = int64_t(dx) - s->OriginX, y = int64_t(dy) - s->OriginY;
  if (LineType == ltVertical)
    x -= lead;
  else
    y -= lead;
  // A glyph wholly off the picture draws nothing.
  if (x >= dest.Width() || y >= dest.Height() || x + s->Width <= 0 || y + s->Height <= 0) return;
  // Row stride equals width because the cache's coverage rows are packed one byte per pixel.
  BlendCoverageMask(dest, int32_t(x), int32_t(y), s->Bitmap.data(), s->Width, s->Height, s->Width, color);
}

TFontSize TSystemFont::GetSize(uint32_t u, int32_t sizeW, int32_t sizeH, TFontStyles style) {
  if (u == 0) return {};
  // Spaces are half a cell along the writing direction: a 24 x 24 horizontal space advances 12 x
  // 24.
  if (u == 32 || u == 160)
    return LineType == ltVertical ? TFontSize{sizeW, sizeH / 2} : TFontSize{sizeW / 2, sizeH};
  if (u == 0x3000) return {sizeW, sizeH};
  TSystemFontRequest r;
  MakeRequest(r, u, sizeW, sizeH, style);
  const TSystemFontSurfaceData* s = SystemFontCache().Get(r);
  return {s->Pitchx, s->Pitchy};
}

bool TSystemFont::Exists(uint32_t u) {
  return SystemFontCache().Exists(FFontName.empty() ? DefaultFaceName() : FFontName, u);
}

}  // namespace kel
