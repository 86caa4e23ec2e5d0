/*
 * Measures and draws text into ARGB pixels from a bitmap font, a system face or both, one
 * character at a time. Every measuring or drawing call first pushes the shared settings (LineType,
 * weight, italic, sampling, leading) into the renderers. For each character it then prefers the
 * bitmap font when that font has a glyph and falls back to the system face. TextOut draws each
 * character once per draw-style layer, in layer order, each layer tinted and offset, then moves
 * the pen by the character's size along the writing direction. MakeDrawStyle rebuilds the layers
 * from style bits and keeps the text itself in layer 15, after the shadow and outline layers.
 */
#include "font/ARGB8888Font.h"

#include <algorithm>

#include "graphics/ARGB8888.h"

namespace kel {

namespace {

constexpr int kTextLayer = 15;

// The draw style of a new font: only the text layer, white, offset 0.
TFontDrawStyle PlainDrawStyle() {
  TFontDrawStyle d;
  // White lets LayerColor pass the text colour through unchanged, since 255 * c / 255 = c.
  d.Color[kTextLayer] = 0xFFFFFFFFu;
  return d;
}

// Per-channel product of a layer colour and the text colour, alpha
// included; an own-colour layer keeps its RGB and takes only the alpha.
uint32_t LayerColor(uint32_t layer, uint32_t text, bool ownColor) {
  uint32_t out = 0;
  // Each 8-bit channel is multiplied and divided by 255. Layer alpha 0x66 with text alpha 0xFF
  // stays 0x66, while text alpha 0x80 makes it 0x33.
  for (int s = 0; s < 32; s += 8) out |= ((((layer >> s) & 0xFF) * ((text >> s) & 0xFF)) / 255) << s;
  // An own-colour layer (Option bit 1), as used for the shadow and outline, keeps its fixed RGB,
  // so only the text's alpha reaches it.
  if (ownColor) out = (layer & 0x00FFFFFFu) | (out & 0xFF000000u);
  return out;
}

}  // namespace

TARGB8888Font::TARGB8888Font() : DrawStyle(PlainDrawStyle()) {}

TARGB8888Font::~TARGB8888Font() = default;

void TARGB8888Font::Init() {
  // Only the renderers and name are dropped; DrawStyle, LineType and the other public settings are
  // kept.
  FSysFont.reset();
  FBmpFont.reset();
  FName.clear();
}

bool TARGB8888Font::SetSysFont(const std::u16string& fontName) {
  auto sys = std::make_unique<TSystemFont>();
  const bool found = sys->SetFont(fontName);
  // The new face replaces the old one even when SetFont reports the name as not found; the result
  // only informs the caller.
  FSysFont = std::move(sys);
  FBmpFont.reset();
  FName = fontName;
  return found;
}

bool TARGB8888Font::SetBmpFont(const std::u16string& fontName, const std::optional<TBytes>& horizontal,
                               const std::optional<TBytes>& vertical) {
  auto bmp = std::make_unique<TBitmapFont>();
  // A failed load returns before any member changes, so the previous font stays in use.
  if (!bmp->Load(horizontal, vertical)) return false;
  // An empty name takes the name stored in the font file.
  FName = fontName.empty() ? bmp->FontName() : fontName;
  FBmpFont = std::move(bmp);
  return true;
}

void TARGB8888Font::MakeDrawStyle(int32_t style, uint32_t color, int32_t boldWeight) {
  static constexpr int16_t kOutlineX[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
  static constexpr int16_t kOutlineY[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
  static constexpr int16_t kExtendedX[4] = {0, -2, 2, 0};
  static constexpr int16_t kExtendedY[4] = {-2, 0, 0, 2};
  TFontDrawStyle d = PlainDrawStyle();
  // Bit value 1 sets the weight, clamped to 100..900; without it the weight is 400.
  d.Bold = (style & 1) ? std::min(std::max(boldWeight, 100), 900) : 400;
  if (style & 2) {
    // The shadow is layer 0, translucent black, three pixels right and down. Being drawn first,
    // every other layer lies over it.
    d.Color[0] = 0x66000000u;
    d.ax[0] = 3;
    d.ay[0] = 3;
    d.Option[0] = 1;
  }
  // The outline colour is made opaque whatever alpha the caller passed.
  const uint32_t outline = color | 0xFF000000u;
  if (style & 4) {
    // Layers 1..8 place the outline at the eight one-pixel neighbours. With bit value 8, layers
    // 9..12 add the four two-pixel axis offsets. Bit value 8 without 4 changes nothing.
    for (int i = 0; i < 8; ++i) {
      d.Color[1 + i] = outline;
      d.ax[1 + i] = kOutlineX[i];
      d.ay[1 + i] = kOutlineY[i];
      d.Option[1 + i] = 1;
    }
    if (style & 8) {
      for (int i = 0; i < 4; ++i) {
        d.Color[9 + i] = outline;
        d.ax[9 + i] = kExtendedX[i];
        d.ay[9 + i] = kExtendedY[i];
        d.Option[9 + i] = 1;
      }
    }
  }
  d.Italic = (style & 16) ? 1 : 0;
  // The whole style is replaced, so anything a previous call set but this one does not is cleared.
  DrawStyle = d;
}

int32_t TARGB8888Font::GetWidth() const {
  if (FBmpFont) {
    // The direction is set first, so the cell size comes from the file that Active picks for
    // LineType.
    FBmpFont->LineType = LineType;
    return FBmpFont->CellWidth();
  }
  // 32 whenever there is no bitmap font, whether or not a system face is set.
  return 32;
}

int32_t TARGB8888Font::GetHeight() const {
  if (FBmpFont) {
    FBmpFont->LineType = LineType;
    return FBmpFont->CellHeight();
  }
  return 32;
}

void TARGB8888Font::PushSettings() {
  if (FBmpFont) FBmpFont->LineType = LineType;
  if (FSysFont) {
    FSysFont->LineType = LineType;
    FSysFont->Weight = DrawStyle.Bold;
    FSysFont->Italic = DrawStyle.Italic != 0;
    FSysFont->FontAA = FontAA;
    // Percent becomes a fraction: the default 25 becomes 0.25.
    FSysFont->InternalLeadingRate = float(InternalLeadingRate) / 100.0f;
  }
}

TFontSize TARGB8888Font::CharSize(uint32_t u, int32_t sizeW, int32_t sizeH, TFontStyles style) {
  // The bitmap font is used only for characters it has a glyph for. Otherwise the system face is
  // used, and with neither the answer is (0, 0), so a missing bitmap glyph advances nothing.
  if (FBmpFont && FBmpFont->Exists(u)) return FBmpFont->GetSize(u, sizeW, sizeH, style);
  if (FSysFont) return FSysFont->GetSize(u, sizeW, sizeH, style);
  return {};
}

TFontSize TARGB8888Font::GetSize(std::u16string_view s, int32_t sizeW, int32_t sizeH, TFontStyles style) {
  PushSettings();
  TFontSize total;
  for (size_t i = 0; i < s.size();) {
    const TFontSize c = CharSize(NextFontChar(s, i), sizeW, sizeH, style);
    if (LineType == ltVertical) {
      total.X = std::max(total.X, c.X);
      // The sums go through uint32_t so an overflowing total wraps instead of overflowing a signed
      // int.
      total.Y = int32_t(uint32_t(total.Y) + uint32_t(c.Y));
    } else {
      total.X = int32_t(uint32_t(total.X) + uint32_t(c.X));
      total.Y = std::max(total.Y, c.Y);
    }
  }
  return total;
}

void TARGB8888Font::TextOut(TARGB8888& dest, int32_t dx, int32_t dy, std::u16string_view s, int32_t sizeW,
                            int32_t sizeH, uint32_t color, TFontStyles style) {
  PushSettings();
  int32_t x = dx, y = dy;
  for (size_t i = 0; i < s.size();) {
    const uint32_t u = NextFontChar(s, i);
    const bool fromBitmap = FBmpFont && FBmpFont->Exists(u);
    if (fromBitmap || FSysFont) {
      for (int l = 0; l < TFontDrawStyle::LayerCount; ++l) {
        const uint32_t c = LayerColor(DrawStyle.Color[l], color, DrawStyle.Option[l] & 1);
        if ((c >> 24) == 0) continue;
        // The layer offsets are added with the same wrapping arithmetic as the advances.
        const int32_t lx = int32_t(uint32_t(x) + uint32_t(int32_t(DrawStyle.ax[l])));
        const int32_t ly = int32_t(uint32_t(y) + uint32_t(int32_t(DrawStyle.ay[l])));
        if (fromBitmap)
          FBmpFont->WordOut(dest, lx, ly, u, sizeW, sizeH, c, style);
        else
          FSysFont->WordOut(dest, lx, ly, u, sizeW, sizeH, c, style);
      }
    }
    if (i >= s.size()) break;  // no advance after the last character
    // The advance comes from CharSize, the same choice GetSize uses, so TextOut's pen movement
    // matches GetSize's totals.
    const TFontSize adv = CharSize(u, sizeW, sizeH, style);
    if (LineType == ltVertical)
      y = int32_t(uint32_t(y) + uint32_t(adv.Y));
    else
      x = int32_t(uint32_t(x) + uint32_t(adv.X));
  }
  // dest gets a single change number after the whole string, not one per glyph.
  dest.IDRefresh();
}

}  // namespace kel
