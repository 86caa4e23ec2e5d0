// Shared vocabulary of the font code: writing direction, style bits, the
// per-layer draw style and the packing of characters into glyph keys.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kel {

enum TLineType : uint8_t { ltHorizen = 0, ltVertical = 1 };

// Font style bits, as message windows store them.
using TFontStyles = uint8_t;
constexpr TFontStyles fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8;

// Sixteen layers drawn in index order for every character: shadow, the
// eight-way outline, the extended outline and (layer 15) the text itself.
struct TFontDrawStyle {
  static constexpr int LayerCount = 16;
  std::array<uint32_t, LayerCount> Color{};  // ARGB per layer
  std::array<int16_t, LayerCount> ax{};      // pixel offsets per layer
  std::array<int16_t, LayerCount> ay{};
  std::array<uint8_t, LayerCount> Option{};  // bit 0: the layer keeps its own RGB
  int32_t Bold = 400;                        // weight 100..900
  int32_t Italic = 0;                        // 0 / 1
};

// A character: one UTF-16 code unit, or a surrogate pair packed as
// high + low * 65536.  Reads the character at s[i] and moves i past it.
inline uint32_t NextFontChar(std::u16string_view s, size_t& i) {
  uint32_t c = s[i++];
  if (c >= 0xD800 && c < 0xDC00 && i < s.size() && s[i] >= 0xDC00 && s[i] < 0xE000) c |= uint32_t(s[i++]) << 16;
  return c;
}
// The Unicode code point of a packed character.
inline uint32_t FontCharCodePoint(uint32_t c) {
  if (c > 0xFFFF) return 0x10000 + (((c & 0xFFFF) - 0xD800) << 10) + ((c >> 16) - 0xDC00);
  return c;
}

}  // namespace kel
