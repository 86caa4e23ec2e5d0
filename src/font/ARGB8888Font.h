// TARGB8888Font: what message windows, buttons and the debug console draw
// text with.  A font is a system face (TSystemFont), a bitmap font
// (TBitmapFont) or both (the bitmap font first, the system face for the
// characters it lacks).  Every character is drawn in the sixteen layers of
// its draw style.
//
// SetSysFont replaces the system face and drops the bitmap font;
// SetBmpFont adds a bitmap font and keeps the system face (if any) for the
// characters the bitmap font lacks.  A pure bitmap font is a new font (or
// one after Init) given only SetBmpFont: a character without a glyph then
// draws nothing and advances 0.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "archive/BinaryStream.h"
#include "font/BitmapFont.h"
#include "font/FontTypes.h"
#include "font/SystemFont.h"

namespace kel {

class TARGB8888;

class TARGB8888Font {
 public:
  TARGB8888Font();
  ~TARGB8888Font();

  // Drops both renderers and the name.
  void Init();
  bool SetSysFont(const std::u16string& fontName);
  // False (nothing changed) when both streams are absent or damaged.
  bool SetBmpFont(const std::u16string& fontName, const std::optional<TBytes>& horizontal,
                  const std::optional<TBytes>& vertical);
  const std::u16string& Name() const { return FName; }
  bool IsBitmapFont() const { return FBmpFont != nullptr; }

  // DrawStyle from style bits (1 bold, 2 shadow, 4 outline, 8 extended
  // outline with 4, 16 italic) in the outline colour color.
  void MakeDrawStyle(int32_t style, uint32_t color, int32_t boldWeight = 700);

  // Bitmap font cell size of the active direction; 32 for system fonts.
  int32_t GetWidth() const;
  int32_t GetHeight() const;
  // Horizontal writing: (sum of advances, max height); vertical: (max
  // width, sum of advances).  "" is (0, 0).
  TFontSize GetSize(std::u16string_view s, int32_t sizeW, int32_t sizeH, TFontStyles style);
  // Draws s with its first cell's top-left at (dx, dy) and takes a new
  // change number for dest.
  void TextOut(TARGB8888& dest, int32_t dx, int32_t dy, std::u16string_view s, int32_t sizeW, int32_t sizeH,
               uint32_t color, TFontStyles style);

  TFontDrawStyle DrawStyle;
  TLineType LineType = ltHorizen;
  int32_t FontAA = 4;
  int32_t InternalLeadingRate = 25;  // percent

 private:
  // Pushes LineType, weight, italic, sampling and leading into the renderers.
  void PushSettings();
  // The advance of one character: the bitmap font's when it has the glyph,
  // else the system face's, else nothing.
  TFontSize CharSize(uint32_t u, int32_t sizeW, int32_t sizeH, TFontStyles style);

  std::u16string FName;
  std::unique_ptr<TSystemFont> FSysFont;
  std::unique_ptr<TBitmapFont> FBmpFont;
};

}  // namespace kel
