// The process-wide cache of rendered system glyphs, and the per-character
// rendering-fix table.
//
// A glyph is rasterised once by the host font engine (FontHost.h) at N
// times its size without smoothing and reduced to an 8-bit coverage mask
// by averaging N x N blocks; then it is served from a ring of 512 entries
// keyed by (face, character, size, N, weight, style, direction, leading).
// Every 8 fills the glyphs larger than 256 x 256 are dropped, so that a
// few huge characters do not hold memory for long.  A character the face
// lacks is drawn from the default face.  Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/BinaryStream.h"
#include "font/FontTypes.h"

namespace kel {

// ======================================================================
// Rendering fix
// ======================================================================

// One line of the rendering-fix file: for character code (or every
// character) of face fontname, scale the drawn size and move the drawing.
struct TSystemFontRenderingData {
  std::u16string fontname;  // compared exactly; an entry without name matches only ""
  bool all = false;         // every character
  uint32_t code = 0;        // the character's code point
  int32_t width = 100;      // percent of the drawn width
  int32_t height = 100;     // percent of the drawn height
  int32_t addx = 0;         // percent of the width, moves right and widens the cell
  int32_t addy = 0;         // percent of the height, moves down and heightens the cell
};

// Reads a game file through the packs; nothing when absent.
using TRenderingFixReader = std::function<std::optional<TBytes>(std::u16string_view name)>;

// The table, read from lines of the form
//   <character or "all"> = name:<face>, width:<%>, height:<%>, addx:<%>, addy:<%>
// with "//" starting a comment.  Lines without "=", or whose left side is
// not one character or "all", are skipped.  Percentages are limited to
// 1..1000 (width, height) and -1000..1000 (addx, addy).
class TSystemFontRenderingFix {
 public:
  void Load(const std::vector<std::u16string>& lines);
  // Reads "system\font\RenderingFix.txt", else
  // "GameData\System\RenderingFix.txt" (UTF-8 or UTF-16 with a mark; text
  // without a mark that is not UTF-8 is read as code page 932).  False,
  // with the table empty, when neither exists.
  bool LoadFrom(const TRenderingFixReader& reader);
  void Clear() { FList.clear(); }
  // The first entry for character s (its first character) and face
  // fontname; nullptr when none applies.
  const TSystemFontRenderingData* Search(std::u16string_view s, std::u16string_view fontname) const;
  // The code point of the first character of s (a surrogate pair is one
  // character); 0 for "".
  static uint32_t GetUnicodeOrd(std::u16string_view s);
  const std::vector<TSystemFontRenderingData>& Items() const { return FList; }

 private:
  std::vector<TSystemFontRenderingData> FList;
};

// Splits text file bytes into lines (mark-aware; see LoadFrom).
std::vector<std::u16string> DecodeTextLines(const TBytes& bytes);

// ======================================================================
// Glyph cache
// ======================================================================

// The cache key: 103 bytes, laid out as
//   name 40 UTF-16 units (the face name, at most 32 used, zero-filled),
//   Chara, SizeW, SizeH, Quality, BoldWeight (int32 each, little-endian),
//   style, LineType, InternalLeding (one byte each).
struct TSystemFontCacheData {
  static constexpr size_t Size = 103;
  std::array<uint8_t, Size> Bytes{};
  // h = rotate-left(h, 1) + byte over the 103 bytes.
  uint32_t DataHash() const;
  bool operator==(const TSystemFontCacheData&) const = default;
};

// One rendered glyph: Width x Height coverage bytes (row stride Width),
// its advance and the face's internal leading (pixels, 0 unless asked).
// A glyph reaching back before its advance (a negative left bearing, a
// slant) has that part kept: the advance starts OriginX (OriginY in
// vertical writing) pixels into the mask.
struct TSystemFontSurfaceData {
  std::vector<uint8_t> Bitmap;
  int32_t Width = 0, Height = 0;
  int32_t Pitchx = 0, Pitchy = 0;
  int32_t InternalLeading = 0;
  int32_t OriginX = 0, OriginY = 0;
};

// What is asked of the cache for one glyph.
struct TSystemFontRequest {
  std::u16string FontName;  // '@' prefix: vertical face
  uint32_t Chara = 0;       // packed character (FontTypes.h)
  int32_t SizeW = 16, SizeH = 16;
  int32_t Quality = 4;      // sampling factor N
  int32_t BoldWeight = 400;
  TFontStyles Style = 0;
  TLineType LineType = ltHorizen;
  bool InternalLeading = true;  // em height is SizeH; the leading is reported
  bool ProportionalSize = true; // false: width asked is halved (half-width cells)
};

class TSystemFontCache {
 public:
  static constexpr int32_t CacheSize = 512;
  static constexpr int32_t BigFontSize = 256;
  static constexpr int32_t MaxSize = 512;
  static constexpr int32_t MaxQuality = 16;

  TSystemFontCache();
  ~TSystemFontCache();

  // The glyph for r; never null.  The surface stays valid until this entry
  // is replaced or dropped (at the earliest by a later Get) or Init.
  const TSystemFontSurfaceData* Get(const TSystemFontRequest& r);
  // True when the face itself (not the fallback) has a glyph for u.
  bool Exists(const std::u16string& fontname, uint32_t u) const;
  // Drops every entry (the rendering fix stays).
  void Init();

  TSystemFontRenderingFix& RenderingFix() { return FRenderingFix; }
  // Glyphs rasterised so far (misses), for statistics.
  uint64_t Rasterised() const { return FRasterised; }
  // Entries holding a glyph now.
  int32_t Count() const;

  // The coverage mask of (cellW / N) x (cellH / N), rounded up, from a
  // 1-bit drawing at (left, top) of the cell; at least 1 x 1.
  static void Reduce(const uint8_t* bits, int32_t pitch, int32_t left, int32_t top, int32_t width, int32_t height,
                     int32_t cellW, int32_t cellH, int32_t n, TSystemFontSurfaceData& out);

 private:
  struct TSystemFontRecord {
    bool Used = false;
    TSystemFontCacheData Key;
    uint32_t DataHash = 0;
    std::u16string FullName;  // names longer than the key's 32 units stay apart
    TSystemFontSurfaceData Surface;
  };

  int32_t Find(const TSystemFontCacheData& key, uint32_t hash, const std::u16string& name);
  void Remember(int32_t index);
  void DropBigFonts();
  void Rasterise(const TSystemFontRequest& r, const std::u16string& face, TSystemFontSurfaceData& out);

  std::vector<TSystemFontRecord> FData;
  std::array<uint32_t, CacheSize> FHashes{};  // DataHash per slot (a slot in use is also marked Used)
  int32_t FIndex = 0;
  bool FBigFontFlag = false;
  std::array<int32_t, 4> FCacheIndex{-1, -1, -1, -1};  // most recently hit first
  TSystemFontRenderingFix FRenderingFix;
  uint64_t FRasterised = 0;
};

// The process-wide cache.
TSystemFontCache& SystemFontCache();

}  // namespace kel
