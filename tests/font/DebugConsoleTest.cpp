// The debug console typesets its lines as they come and shows them over the
// lower half of the frame, translucent.
#include "font/DebugConsole.h"

#include <gtest/gtest.h>

#include "font/FontTable.h"
#include "graphics/ARGB8888CellDraw.h"

namespace kel {
namespace {

// The rows of p holding any pixel brighter than black.
std::pair<int32_t, int32_t> LitRows(const TARGB8888& p, int32_t y1, int32_t y2) {
  int32_t first = -1, last = -1;
  for (int32_t y = y1; y < y2; ++y)
    for (int32_t x = 0; x < p.Width(); ++x)
      if ((p.BMP()->ScanLine(y)[x] & 0xFFFFFF) != 0) {
        if (first < 0) first = y;
        last = y;
        break;
      }
  return {first, last};
}

TEST(DebugConsole, LinesShowInTheLowerHalf) {
  TFontTable fonts;
  TDebugConsole console;
  console.SetFonts(&fonts);
  console.SetSize(200, 120);
  console.Clear(u"IPAGothic");
  TARGB8888CellDraw cell;
  cell.SetSize(200, 120);
  cell.Rendering(0xFF000000, false);
  // Empty: nothing is entered.
  console.Draw(cell);
  cell.Rendering(0xFF000000, false);
  EXPECT_EQ(LitRows(cell.Surface(), 0, 120).first, -1);

  console.Add(u"[pause]");
  console.Add(u"second line");
  ASSERT_EQ(console.Lines().size(), 2u);
  console.Draw(cell);
  cell.Rendering(0xFF000000, false);
  // Line n sits 18 px below line n - 1, from the middle of the screen.
  const auto [first, last] = LitRows(cell.Surface(), 0, 120);
  EXPECT_GE(first, 60);
  EXPECT_LT(first, 60 + 18);
  EXPECT_GE(last, 60 + 18);
  EXPECT_LT(last, 60 + 2 * 18);
  // Translucent: no text pixel reaches full white.
  for (int32_t y = 60; y < 120; ++y)
    for (int32_t x = 0; x < 200; ++x) EXPECT_LE(cell.Surface().BMP()->ScanLine(y)[x] & 0xFF, 205u);

  // A cleared console enters nothing.
  console.Clear(u"IPAGothic");
  console.Draw(cell);
  cell.Rendering(0xFF000000, false);
  EXPECT_EQ(LitRows(cell.Surface(), 0, 120).first, -1);
}

}  // namespace
}  // namespace kel
