/*
 * Keeps the console's lines and typesets each into an off-screen picture when added; SetSize
 * rebuilds that picture and replays the lines, and Draw blends it onto the frame.
 */
#include "font/DebugConsole.h"

#include "font/FontTable.h"
#include "graphics/ARGB8888CellDraw.h"

namespace kel {

void TDebugConsole::SetSize(int32_t w, int32_t h) {
  FWidth = w, FHeight = h;
  FBuffer.SetSize(w, h, 0xFF000000u);
  // Lines already shown are typeset again on the new picture.
  const std::vector<std::u16string> lines = std::move(FLines);
  // The moved-from vector is emptied so Add refills it in order and recomputes each row.
  FLines.clear();
  for (const auto& l : lines) Add(l);
}

void TDebugConsole::Clear(const std::u16string& defaultFace) {
  if (FFonts) {
    TARGB8888Font& f = FFonts->Font(FontSlot);
    f.SetSysFont(defaultFace);
    f.MakeDrawStyle(1, 0);
  }
  if (FWidth > 0 && FHeight > 0) FBuffer.SetSize(FWidth, FHeight, 0xFF000000u);
  FLines.clear();
}

void TDebugConsole::Add(const std::u16string& line) {
  FLines.push_back(line);
  // The line is still kept, so a later SetSize draws it.
  if (!FFonts || !FBuffer.BMP()) return;
  TARGB8888Font& f = FFonts->Font(FontSlot);
  f.LineType = ltHorizen;
  // The row comes from the line's index: the third line lands at 18 * 2 = 36.
  f.TextOut(FBuffer, 10, LineHeight * int32_t(FLines.size() - 1), line, TextSize, TextSize, 0xFFFFFFFFu, 0);
}

void TDebugConsole::Draw(TARGB8888CellDraw& cell) const {
  if (FLines.empty() || !FBuffer.BMP()) return;
  cell.Blend(0, FHeight / 2, 0, 0, FWidth, FHeight, 65535, &FBuffer, 204, 0, 0xFFFFFF, alAlpha);
}

}  // namespace kel
