// TALSGBitmap: a 32-bit ARGB picture and the raster work on it.
//
// Pixels are 0xAARRGGBB with straight alpha (bytes B, G, R, A in memory).
// The storage keeps a margin of two pixels on every side: the buffer is
// (width + 4) pixels wide, rounded up to a multiple of 4, and height + 4
// rows high, with the image at column 2, row 2.  MakeBorder fills the inner
// ring of that margin with the nearest edge pixels, which is what bilinear
// sampling reads just outside the image.
//
// Drawing operations take a band of destination rows so that several
// workers can draw into one picture at once, each into its own rows.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/BlendModes.h"

namespace kel {

class TMultiCoreThreadManager;

enum TALSGAlphaFlag : uint8_t { afNoAlpha, afAlpha, afAlphaScanLine };
enum TALSGTextureFilter : uint8_t { tfPoint, tfLinear, tfLinearPoint, tfPointLinear };
enum TARGB8888Wrap : uint8_t { awClip, awWrap, awBorder, awMirror };

// A row's span while a polygon is scan-converted: the leftmost and
// rightmost crossing and the texture coordinates there.
struct TALSGScanData {
  float minX, maxX, minTx, maxTx, minTy, maxTy, minTx2, maxTx2, minTy2, maxTy2;
};

// A polygon to draw: corners in drawing order (a rectangle as top-left,
// top-right, bottom-right, bottom-left) in destination pixels, with texture
// coordinates normalised to 0..1 over each source.  Point: corners used, 3
// or 4 (below 3 counts as 4).
struct TALSGPolyData {
  float x[4]{}, y[4]{}, tx[4]{}, ty[4]{}, tx2[4]{}, ty2[4]{};
  int32_t Point = 4;
};

// Columns of a row holding alpha of at least 2 (minX .. maxX - 1).
struct TALSGAlphaScanLine {
  int32_t minX = 0, maxX = 0;
};

class TALSGBitmap {
 public:
  static constexpr int32_t Margin = 2;
  // The largest side and pixel count a picture may have.
  static constexpr int32_t MaxSide = 32767;
  static constexpr int64_t MaxPixels = int64_t(1) << 27;
  static constexpr float ScanMinReset = 16777215.0f;
  // AlphaCheck uses the worker pool for pictures at least this large.
  static constexpr int32_t PoolMinRows = 65;
  static constexpr int64_t PoolMinPixels = 262144;

  TALSGBitmap();  // 2 x 2

  // Back to 2 x 2.
  void Init();
  // Reallocates unless the size is unchanged (contents then cleared to 0)
  // and marks the picture opaque.  False, nothing changed, for a negative
  // or too large size.
  bool SetSize(int32_t w, int32_t h);
  // A deep copy of src (pixels, margin, flags, alpha scan lines).
  void Assign(const TALSGBitmap& src);

  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  // Pixels from one row to the next.
  int32_t Stride() const { return FStride; }
  // Pixel 0 of row y (y may reach into the margin: -2 .. height + 1).
  uint32_t* ScanLine(int32_t y) { return FBits.data() + size_t(y + Margin) * size_t(FStride) + Margin; }
  const uint32_t* ScanLine(int32_t y) const {
    return FBits.data() + size_t(y + Margin) * size_t(FStride) + Margin;
  }
  uint32_t Pixel(int32_t x, int32_t y) const { return ScanLine(y)[x]; }
  void SetPixel(int32_t x, int32_t y, uint32_t c) { ScanLine(y)[x] = c; }

  TALSGAlphaFlag AlphaFlag() const { return FAlphaFlag; }
  void SetAlphaFlag(TALSGAlphaFlag f) { FAlphaFlag = f; }
  const TALSGAlphaScanLine& AlphaScanLine(int32_t y) const { return FAlphaScanLine[size_t(y)]; }
  // -1: interlaced drawing off; 0 or 1: the parity of the rows drawing skips.
  int32_t InterlaceIndex() const { return FInterlaceIndex; }
  void SetInterlaceIndex(int32_t i) { FInterlaceIndex = i < 0 ? -1 : (i & 1); }

  // Fills the inner ring of the margin from the nearest edge pixels.
  void MakeBorder();
  // Recomputes the alpha flag and the alpha scan lines; large pictures are
  // scanned in bands on pool when one is given.
  void AlphaCheck(TMultiCoreThreadManager* pool = nullptr);

  // Stores c into dx1 <= x < dx2, dy1 <= y < dy2 (clipped).  The picture
  // becomes opaque only when c is opaque and it was opaque before or the
  // fill covers all of it.
  void FillPixel(int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2, uint32_t c);
  // Stores c the same way but leaves the alpha flag alone: for workers that
  // fill disjoint bands of one picture at once.
  void StorePixels(int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2, uint32_t c);
  // Copies src's sx1 <= x < sx2, sy1 <= y < sy2 to (dx, dy), clipped to
  // both pictures; every pixel is OR-ed with orMask.
  void Copy(const TALSGBitmap& src, int32_t dx, int32_t dy, int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2,
            uint32_t orMask);

  // Pixel reads for any coordinate: outside the image by the wrap rule; the
  // linear forms sample the four neighbours of (x - 0.5, y - 0.5) with
  // 7-bit fractions.  An empty picture reads 0.
  uint32_t PixelWrap(int32_t x, int32_t y, TARGB8888Wrap mode) const;
  uint32_t PixelLinearWrap(double x, double y, TARGB8888Wrap mode) const;

  // Textured polygon: src sampled by filter, then the mask's blue byte
  // (when mask has this picture's size), MulCol with Alp, AddCol, and the
  // blend.  Only rows maskY1 .. maskY2 - 1 are touched.
  void DrawPolygon(const TALSGPolyData& poly, const TALSGBitmap* src, int32_t alp, uint32_t mulCol, uint32_t addCol,
                   TALSGBlendMode mode, TALSGTextureFilter filter, const TALSGBitmap* mask, int32_t maskY1,
                   int32_t maskY2);
  // Solid polygon in mulCol's red, green and blue with alpha alp.
  void DrawPolygonFill(const TALSGPolyData& poly, int32_t alp, uint32_t mulCol, uint32_t addCol, TALSGBlendMode mode,
                       const TALSGBitmap* mask, int32_t maskY1, int32_t maskY2);
  // Two textures (src with tx/ty, src2 with tx2/ty2) combined by multi.
  void DrawPolygonMulti(const TALSGPolyData& poly, const TALSGBitmap* src, const TALSGBitmap* src2, int32_t alp,
                        int32_t alp2, int32_t alp3, uint32_t mulCol, uint32_t addCol, TALSGBlendMode mode,
                        TALSGMultiBlend multi, TALSGTextureFilter filter, const TALSGBitmap* mask, int32_t maskY1,
                        int32_t maskY2);
  // src sampled on cells of boxX x boxY texels (each a power of two,
  // 2 .. 2048, rounded down; a box below 2 in both means no cells).
  void DrawPolygonMosaic(const TALSGPolyData& poly, const TALSGBitmap* src, int32_t alp, uint32_t mulCol,
                         uint32_t addCol, int32_t boxX, int32_t boxY, TALSGBlendMode mode, TALSGTextureFilter filter,
                         const TALSGBitmap* mask, int32_t maskY1, int32_t maskY2);

  // Process-wide diagnostic tints: draws that sample bilinearly (linear),
  // or nearest without being 1:1 (jaggy), come out tinted.
  static void SetAlerts(bool linear, bool jaggy);
  // Whether the whole-row forms of the common draws are used (on by
  // default; off runs everything through the per-pixel pipeline).
  static void SetFastPaths(bool on);

  // The span records (for the polygon drawer): rows n1 .. n2 reset.
  void InitScanData(int32_t n1, int32_t n2);
  TALSGScanData& ScanData(int32_t y) { return FScanData[size_t(y)]; }

 private:
  struct TDraw;
  void Allocate(int32_t w, int32_t h);
  void DrawCore(const TALSGPolyData& poly, const TDraw& draw);
  // Alpha ranges of rows y1 .. y2 - 1, before widening; any pixel with
  // alpha below 255 sets *translucent.
  void ScanAlphaRows(int32_t y1, int32_t y2, bool* translucent);

  int32_t FWidth = 0, FHeight = 0;
  int32_t FStride = 0;
  int32_t FInterlaceIndex = -1;
  TALSGAlphaFlag FAlphaFlag = afNoAlpha;
  std::vector<uint32_t> FBits;
  std::vector<TALSGScanData> FScanData;
  std::vector<TALSGAlphaScanLine> FAlphaScanLine;
};

}  // namespace kel
