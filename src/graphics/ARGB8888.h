// TARGB8888: a picture as the rest of the runtime sees it.
//
// It owns a TALSGBitmap (or borrows one, such as a movie decoder's frame
// buffer), maps the program's blend and filter names onto the raster
// modes, and carries a change number (ID) that the frame composer compares
// to notice that a picture changed.  Drawing operations take a band of
// destination rows (sl .. el - 1) so that workers can share a picture.
//
// Coordinates: pixel centres lie at integer positions, so a picture put at
// (dx, dy) without scaling covers dx - 0.5 .. dx + width - 0.5, and its
// texels land exactly on pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "graphics/ALSGBitmap.h"

namespace kel {

enum TARGB8888Blend : uint8_t {
  alNoneBlend,
  alPass,
  alPut,
  alAlpha,
  alScreen,
  alModulate,
  alAbs,
  alHigh,
  alLow,
  alAdd,
  alSub,
  alSubNot,
  alOverlay,
  alHardlight,
  alExclusion,
  alLinearlight,
  alPinlight
};

enum TARGB8888Filter : uint8_t { alTexPass, alTexPoint, alTexLinear, alTexLinearPoint, alTexPointLinear };

TALSGBlendMode RasterBlendMode(int32_t blend);
// The polygon of pixels x1 <= x < x2, y1 <= y < y2 (pixel centres at
// integers) showing u1..u2, v1..v2 (0..1) of a picture, on both textures.
TALSGPolyData PixelRectPolygon(double x1, double y1, double x2, double y2, double u1, double v1, double u2, double v2);
TALSGTextureFilter RasterFilter(int32_t filter);

class TARGB8888 {
 public:
  using TAlphaEvent = std::function<bool()>;
  using TIntegerEvent = std::function<int32_t()>;

  // addList: the picture joins the process-wide instance list.
  explicit TARGB8888(bool addList = false);
  ~TARGB8888();
  TARGB8888(const TARGB8888&) = delete;
  TARGB8888& operator=(const TARGB8888&) = delete;

  // Every picture made with addList, in order of creation (main thread).
  static const std::vector<TARGB8888*>& Instances();
  // A change number never handed out before.
  static uint64_t NextID();

  // Drops the owned image (an attached one stays attached) and takes a
  // new change number.
  void Init();
  // A new owned image of w x h filled with bgcolor and bordered.  False
  // (the picture then empty) for a size the raster layer refuses.
  bool SetSize(int32_t w, int32_t h, uint32_t bgcolor);
  // A deep copy into a new owned image.
  void Assign(const TARGB8888& src);
  void Assign(const TALSGBitmap& src);
  // Uses b without owning it; nullptr goes back to the owned image.
  void AttachBitmap(TALSGBitmap* b);

  void IDRefresh() { ID = NextID(); }
  // The alpha flag from the bitmap's (true without a bitmap).
  void AlphaFlagRefresh();
  // Alpha scan lines and flag recomputed (on pool when given).
  void MakeAlphaScanline(TMultiCoreThreadManager* pool = nullptr);
  void MakeBorder();

  TALSGBitmap* BMP() { return FAttach ? FAttach : FImage.get(); }
  const TALSGBitmap* BMP() const { return FAttach ? FAttach : FImage.get(); }
  int32_t Width() const;
  int32_t Height() const;
  bool AlphaFlag() const { return FAlphaFlag; }

  void SetWidthEvent(TIntegerEvent e) { FWidthEvent = std::move(e); }
  void SetHeightEvent(TIntegerEvent e) { FHeightEvent = std::move(e); }
  void SetAlphaEvent(TAlphaEvent e) { FAlphaEvent = std::move(e); }
  void SetOffset(int32_t x, int32_t y) { FOffsetX = x, FOffsetY = y; }
  void SetInterlace(bool on) { FInterlace = on; }
  bool Interlace() const { return FInterlace; }
  void SetScreenMask(TARGB8888* mask) { FScreenMask = mask; }
  TARGB8888* ScreenMask() const { return FScreenMask; }

  // ---- this picture drawn into dest
  // Unscaled: source sx1 <= x < sx2, sy1 <= y < sy2 with its top-left on
  // pixel (dx1, dy1).
  void Blend(TARGB8888& dest, int32_t dx1, int32_t dy1, int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2,
             uint32_t addCol, uint32_t mulCol, int32_t alp, int32_t blend, int32_t sl, int32_t el) const;
  // Stretched onto the pixels dx1 <= x < dx2, dy1 <= y < dy2.
  void StrBlend(TARGB8888& dest, double dx1, double dy1, double dx2, double dy2, double sx1, double sy1, double sx2,
                double sy2, uint32_t addCol, uint32_t mulCol, int32_t alp, int32_t blend, int32_t filter, int32_t sl,
                int32_t el) const;
  // A polygon in dest's pixels; texture coordinates 0..1 over this picture.
  void DrawPolygon(TARGB8888& dest, const TALSGPolyData& poly, uint32_t addCol, uint32_t mulCol, int32_t alp,
                   int32_t blend, int32_t filter, const TARGB8888* mask, int32_t sl, int32_t el) const;
  void DrawPolygonMosaic(TARGB8888& dest, const TALSGPolyData& poly, uint32_t addCol, uint32_t mulCol, int32_t alp,
                         int32_t boxX, int32_t boxY, int32_t blend, int32_t filter, const TARGB8888* mask, int32_t sl,
                         int32_t el) const;
  // Two-texture forms: src2's coordinates are tx2/ty2.
  void DrawPolygonMulti(TARGB8888& dest, const TARGB8888& src2, const TALSGPolyData& poly, uint32_t addCol,
                        uint32_t mulCol, int32_t alp, int32_t alp2, int32_t alp3, int32_t blend,
                        TALSGMultiBlend multi, int32_t filter, const TARGB8888* mask, int32_t sl, int32_t el) const;

  // ---- drawing into this picture
  // Solid rectangle dx1 <= x < dx2, dy1 <= y < dy2: alpha col >> 24,
  // colour col & 0xFFFFFF.
  void RectBlend(int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2, uint32_t col, int32_t blend, int32_t sl,
                 int32_t el);
  void RectBlend(int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2, uint32_t addCol, uint32_t mulCol, int32_t alp,
                 int32_t blend, int32_t sl, int32_t el);
  void DrawPolygonFill(const TALSGPolyData& poly, uint32_t addCol, uint32_t mulCol, int32_t alp, int32_t blend,
                       const TARGB8888* mask, int32_t sl, int32_t el);
  // Stores c into the rectangle (moved by the picture's offset).
  void FillPixel(int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2, uint32_t c);
  // Stores alpha into the rectangle, keeping colour.
  void FillAlpha(int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2, int32_t alpha);

  // ---- pixel reads (0 without a bitmap)
  uint32_t GetPixel(int32_t x, int32_t y) const { return GetPixelWrap(x, y, awBorder); }
  uint32_t GetPixel(double x, double y) const;
  uint32_t GetPixelLinear(double x, double y) const { return GetPixelLinearWrap(x, y, awBorder); }
  uint32_t GetPixelWrap(int32_t x, int32_t y, TARGB8888Wrap mode) const;
  uint32_t GetPixelLinearWrap(double x, double y, TARGB8888Wrap mode) const;

  // Change number: a new one whenever the pixels changed for observers.
  uint64_t ID = 0;
  void* UserPtr = nullptr;

 private:
  // The polygon's texture coordinates moved from this picture's space to
  // its bitmap's (offset, and a bitmap larger than the picture).
  TALSGPolyData ToBitmapSpace(const TALSGPolyData& poly, bool second) const;

  std::unique_ptr<TALSGBitmap> FImage;
  TALSGBitmap* FAttach = nullptr;
  bool FAlphaFlag = true;
  TAlphaEvent FAlphaEvent;
  TIntegerEvent FWidthEvent, FHeightEvent;
  TARGB8888* FScreenMask = nullptr;
  bool FInterlace = false;
  int32_t FOffsetX = 0, FOffsetY = 0;
  bool FListed = false;
};

}  // namespace kel
