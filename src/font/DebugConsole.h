// TDebugConsole: the text panel an interpreter shows over its picture
// while the game is paused, stopped by a script error or at the end of a
// script file.  Lines are typeset into a screen-sized picture as they are
// added (14 x 14 px, 18 px apart, from (10, 0)) with font slot 31, and the
// picture is entered into the frame over the lower half of the screen at
// alpha 204.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/ARGB8888.h"

namespace kel {

class TARGB8888CellDraw;
class TFontTable;

class TDebugConsole {
 public:
  static constexpr int32_t FontSlot = 31;
  static constexpr int32_t LineHeight = 18;
  static constexpr int32_t TextSize = 14;

  // fonts may be null (lines are kept, nothing is drawn).
  void SetFonts(TFontTable* fonts) { FFonts = fonts; }
  void SetSize(int32_t w, int32_t h);
  // Empties the panel; the console font becomes the bold default face.
  void Clear(const std::u16string& defaultFace);
  void Add(const std::u16string& line);
  const std::vector<std::u16string>& Lines() const { return FLines; }
  // Enters the panel into the frame when it has lines.
  void Draw(TARGB8888CellDraw& cell) const;

 private:
  TFontTable* FFonts = nullptr;
  std::vector<std::u16string> FLines;
  TARGB8888 FBuffer;
  int32_t FWidth = 0, FHeight = 0;
};

}  // namespace kel
