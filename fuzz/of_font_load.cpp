// fuzz-links: kel_font
// ".of" bitmap fonts: the input is loaded as the horizontal file, then split
// in two as a horizontal and a vertical file; a font that loads is drawn and
// measured in both directions at its cell size and scaled.
//
// A real file is at least 263306 bytes, more than inputs usually grow to,
// so an input whose first byte is odd is instead a compact description: a
// zero header whose trailer (cell and sheet sizes, sheet count, colour
// blend) comes from the next 10 bytes, glyph numbers for 'A', 'B', U+3042
// and U+00A0 from the next 8, palette entries 0..3 from the next 16, and
// the rest appended as sheet data.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "font/ARGB8888Font.h"
#include "font/BitmapFont.h"
#include "graphics/ARGB8888.h"

namespace {

using kel::TBytes;

constexpr size_t kTrailer = 263296, kTable = 128, kIncX = 131200, kIncY = 196736, kPalette = 262272;
const char16_t kChars[] = {u'A', u'B', 0x3042, 0x00A0};

TBytes Compact(const uint8_t* data, size_t size) {
  TBytes file(kel::TBitmapFont::HeaderSize, 0);
  size_t pos = 1;
  const auto take = [&](uint8_t* dst, size_t n) {
    const size_t k = std::min(n, size > pos ? size - pos : 0);
    if (k) std::memcpy(dst, data + pos, k);
    pos += k;
  };
  take(file.data() + kTrailer, 10);
  for (char16_t c : kChars) {
    take(file.data() + kTable + 2 * size_t(c), 2);
    file[kIncX + c] = uint8_t(96 + c % 64);
    file[kIncY + c] = 128;
  }
  take(file.data() + kPalette, 16);
  if (size > pos) file.insert(file.end(), data + pos, data + size);
  return file;
}

void Exercise(kel::TARGB8888Font& font, kel::TARGB8888& canvas) {
  for (kel::TLineType lt : {kel::ltHorizen, kel::ltVertical}) {
    font.LineType = lt;
    const int32_t w = font.GetWidth(), h = font.GetHeight();
    const std::u16string text = u"AB\u3042\u00A0A\U0001F600";
    for (auto [sw, sh] : {std::pair{w, h}, std::pair{w * 2 + 1, h / 2 + 1}, std::pair{3, 70}}) {
      font.GetSize(text, sw, sh, 0);
      font.TextOut(canvas, -2, 1, text, sw, sh, 0xC0FF8040, 0);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kel;
  static TARGB8888* canvas = [] {
    auto* c = new TARGB8888();
    c->SetSize(40, 40, 0);
    return c;
  }();
  const TBytes file = (size > 0 && (data[0] & 1)) ? Compact(data, size) : TBytes(data, data + size);

  TARGB8888Font font;
  font.MakeDrawStyle(2 | 4 | 8, 0x336699);
  if (font.SetBmpFont(u"", file, std::nullopt)) Exercise(font, *canvas);

  const size_t half = file.size() / 2;
  const TBytes h(file.begin(), file.begin() + ptrdiff_t(half)), v(file.begin() + ptrdiff_t(half), file.end());
  TARGB8888Font pair;
  if (pair.SetBmpFont(u"", h, v)) Exercise(pair, *canvas);
  if (pair.SetBmpFont(u"", std::nullopt, file)) Exercise(pair, *canvas);
  return 0;
}
