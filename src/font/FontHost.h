// The host font engine: installed faces found through fontconfig (with an
// alias table from the face names games ask for to installed families),
// glyphs drawn by FreeType without smoothing, vertical forms through
// HarfBuzz.  Process-wide; main thread.
//
// A face name starting with '@' asks for vertical writing, as Windows
// names its vertical faces: full-width characters stay upright (in their
// vertical form when the face has one, through the "vert"/"vrt2"
// features), every other character is turned 90 degrees clockwise.
//
// Face handles are opened once per (file, index) and kept; the pixel size
// of a face is set again only when the font description changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kel {

enum class TFacePitch : uint8_t { fpAll, fpFixed, fpProportional };

// The installed families (each once, in a stable order), without the
// faces no game may pick ("terminal", "system", "fixedsys", "small fonts").
std::vector<std::u16string> InstalledFaceNames(TFacePitch which = TFacePitch::fpAll);
// True when family (or the installed face its alias names) is installed,
// compared exactly.  A leading '@' (vertical face) is ignored.
bool FaceInstalled(const std::u16string& family);
// The face used for characters and faces that cannot be found.
const std::u16string& DefaultFaceName();

// The installed family that draws name: name itself when installed, else
// the first installed family of its alias entry, else the default face.
// A leading '@' is ignored (and not part of the result).
std::u16string ResolveFaceName(const std::u16string& name);
// True when the face that draws name is proportional (fontconfig spacing
// below "dual"); fixed-pitch faces have half-width cells.
bool FaceIsProportional(const std::u16string& name);

// A font description, as the rasteriser is asked for it.
struct THostFontDesc {
  std::u16string Face;     // family or alias; '@' prefix: vertical writing
  int32_t Height = 16;     // > 0: cell height (ascent + descent); < 0: character (em) height
  int32_t Width = 0;       // average character width; 0: the face's own proportions
  int32_t Weight = 400;    // 100..900
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
  bool GridFit = true;     // hint the outline (pixels shown as drawn, no averaging)
  bool operator==(const THostFontDesc&) const = default;
};

// One character drawn white on black at the description's size.  All
// figures are pixels of that size.  The advance starts at (OriginX,
// OriginY) of the cell.  Glyph pixels are a 1-bit bitmap (most
// significant bit first) covering Left <= x < Left + Width, Top <= y <
// Top + Height of the cell, always inside the cell; Left is a multiple
// of 8.  Bits points into the host's work buffer and stays valid until
// the next rasterisation.
struct THostGlyph {
  bool HasGlyph = false;        // false: the face has no such character (all figures 0)
  int32_t CellWidth = 0;        // the cell: extent and overhangs
  int32_t CellHeight = 0;
  int32_t ExtentX = 0;          // the advance (horizontal) or the line's thickness (vertical)
  int32_t ExtentY = 0;          // the line height (horizontal) or the advance (vertical)
  int32_t InternalLeading = 0;  // ascent + descent - em height
  int32_t OriginX = 0;          // where the advance starts in the cell (horizontal)
  int32_t OriginY = 0;          // (vertical)
  const uint8_t* Bits = nullptr;
  int32_t Pitch = 0;            // bytes per bitmap row
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
};

// Draws codePoint (a Unicode code point) of desc into glyph, the drawing
// moved right by offsetX and down by offsetY pixels (the cell is not).
// Drawing that would start before the advance (left of it, or above it
// in vertical writing) widens the cell on that side by a multiple of
// overhangStep pixels (OriginX / OriginY).  False, with an error text,
// when the face cannot be opened.
bool RasterizeHostGlyph(const THostFontDesc& desc, uint32_t codePoint, int32_t offsetX, int32_t offsetY,
                        int32_t overhangStep, THostGlyph& glyph, std::string* error = nullptr);
// True when the face that draws name has a glyph for codePoint.
bool HostFaceHasGlyph(const std::u16string& name, uint32_t codePoint);
// Bytes held by the rasteriser's work buffer (it grows to the largest
// glyph bitmap drawn so far, never to a whole page).
size_t HostWorkBufferCapacity();
// Lets the work buffer go (the next glyph allocates again).
void ReleaseHostWorkBuffer();

}  // namespace kel
