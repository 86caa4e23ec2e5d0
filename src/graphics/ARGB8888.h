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
#include <string>
#include <string_view>
#include <vector>

#include "archive/BinaryStream.h"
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

  // ---- more drawing with this picture as the source (rotated, nearest
  // stretch and reduction, safe copies, motion blur, alpha fades)
  // Implemented in ARGB8888Draw.cpp.  Source rectangles are in this
  // picture's pixels (read through its offset, clipped to the picture);
  // destination coordinates are dest's pixels.  Like every draw, each call
  // touches dest rows sl .. el - 1 only and skips the rows of dest's
  // interlace parity.  The copies (the stretch, the reductions and
  // MultiSafeCopy) keep dest's alpha flag truthful as Copy does: it drops
  // from scan lines to plain alpha, and from opaque to alpha when they store
  // translucency; it is written only when it changes.  The blends leave it
  // alone, like the polygon forms.
  // dest may be this picture: the source is then read as it was before the
  // call (MultiSafeCopy and MosicFadeBlend say what that means for bands).

  // The source rectangle scaled by dw1 x dh1 and turned by dr1 full turns
  // (angle dr1 * 2 * 3.1415, clockwise on screen) about its centre, which
  // lands on (dx1, dy1) in the pixel-edge coordinates of StrBlend.  When the
  // drawn width rounds to an odd number of pixels the centre moves left by
  // 0.5, for an odd height up by 0.5, so that unturned texels sit on pixels.
  void RotBlend(TARGB8888& dest, double dx1, double dy1, double dw1, double dh1, double dr1, double sx1, double sy1,
                double sx2, double sy2, uint32_t addCol, uint32_t mulCol, int32_t alp, int32_t blend, int32_t filter,
                int32_t sl, int32_t el) const;

  // Nearest-pixel stretch, a plain copy of sx1 <= x < sx2, sy1 <= y < sy2
  // onto dx1 <= x < dx2, dy1 <= y < dy2: dest column dx1 + i takes source
  // column sx1 + ((2i + 1) * sw) div (2 * dw), the one under its centre
  // (rows alike).  Pixels whose source lies outside this picture are left
  // alone.  Empty, inverted or wider than 2^30 rectangles draw nothing.
  void NearesStretch(TARGB8888& dest, int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2, int32_t sx1, int32_t sy1,
                     int32_t sx2, int32_t sy2, int32_t sl, int32_t el) const;
  // Reduction by nearness: every dest pixel takes the average (per channel,
  // alpha included, truncated) of the source pixels whose centres fall into
  // it, counting only those inside this picture; where none does (an
  // enlargement) it takes NearesStretch's pixel.  The same pixels as
  // NearesStretch are touched.
  void NearReduction(TARGB8888& dest, int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2, int32_t sx1, int32_t sy1,
                     int32_t sx2, int32_t sy2, int32_t sl, int32_t el) const;
  // The quick reduction: one source pixel per dest pixel, the one under its
  // centre (NearesStretch's mapping).
  void NearReductionFast(TARGB8888& dest, int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2, int32_t sx1,
                         int32_t sy1, int32_t sx2, int32_t sy2, int32_t sl, int32_t el) const;

  // Copies sx1 <= x < sx2, sy1 <= y < sy2 to (dx, dy), every pixel OR-ed
  // with orMask, correctly also when dest is this picture and the
  // rectangles overlap (as through a temporary).  Bands of one in-place
  // copy must run one after another, the band farthest in the direction of
  // the move first (bottom first when moving down); copies between two
  // pictures may run their bands in any order or at once.
  void MultiSafeCopy(TARGB8888& dest, int32_t dx, int32_t dy, int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2,
                     uint32_t orMask, int32_t sl, int32_t el) const;

  // Motion blur: the source rectangle averaged into dest at (dx, dy), every
  // byte d := ((s * weight) >> 8) + ((d * (256 - weight)) >> 8), weight
  // 0..256 (limited) the share of this picture.  Weight 128 is the frame
  // composer's blur, (s >> 1) + (d >> 1); weight 0 draws nothing.
  void MotionBlur(TARGB8888& dest, int32_t dx, int32_t dy, int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2,
                  int32_t weight, int32_t sl, int32_t el) const;

  // The rule fade: the source rectangle put at (dx, dy) where this
  // picture's alpha is the rule r.  alp (0..255) is the fade's progress,
  // level's low 4 bits (7 at most) its hardness L; the direction is
  // reversed when exactly one of oldRuleFadeMode and level's bit 7 is set.
  // With step = 2^L, c = 256 div step, the threshold thr = ((255 - alp) *
  // (c + 255)) div 255 - c (reversed: (alp * (c + 255)) div 255 - c), the
  // weight w = (e >> 1) + (e >> 7) of e = clamp((r - thr) * step, 0, 255),
  // every channel becomes d + (((s - d) * w) >> 7) (reversed: s + (((d - s)
  // * w) >> 7)).  At alp 255 the source covers everything, at 0 nothing.
  void AlphaFadeBlend(TARGB8888& dest, int32_t dx, int32_t dy, int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2,
                      int32_t alp, int32_t level, bool oldRuleFadeMode, int32_t sl, int32_t el) const;

  // The mosaic fade: the pixels dx1 <= x < dx2, dy1 <= y < dy2 of dest
  // blended (alp, blend) with this picture seen as square blocks of side
  // 2^(1 + level * 9 div 255) (level limited to 0..255; 0 draws nothing),
  // laid from (0, 0) of both pictures: every pixel of a block takes the
  // source pixel at the block's top-left corner (clamped into this
  // picture).  dest may be this picture (pixelating what is there); then
  // one call reads the blocks as they were before it, and bands drawn top
  // first give the same picture as one call whenever a pixel blended over
  // itself stays unchanged (alAlpha or alPut at alp 255).
  void MosicFadeBlend(TARGB8888& dest, int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2, int32_t level, int32_t alp,
                      int32_t blend, int32_t sl, int32_t el) const;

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

  // ---- files (loading by extension, the containers, saving)
  // Implemented in ARGB8888Files.cpp; the codecs and containers themselves
  // are BmpCodec, JpegCodec, PngCodec, DpngContainer and ArgbContainer.
  //
  // Every load works on the owned image: it first detaches an attached
  // bitmap (not freed: its owner keeps it), so that the picture afterwards
  // shows what was loaded, or nothing.  A load that succeeds replaces the
  // owned image as a whole (bordered), refreshes the alpha flag and the
  // alpha scan lines and takes a new change number.  One that fails leaves
  // the picture empty (as Init, also with a new change number) and returns
  // false with the reason in error.  pool, when given, decodes ".dpng" bands
  // and ".argb" halves in parallel and scans large pictures' alpha.
  //
  // Stream forms read from the stream's position to its end and leave the
  // position at the end; save forms write at the position.

  // The file at filename (a path, UTF-16), by its extension as
  // LoadFromStream.  error: the name followed by "の読み込みに失敗しました"
  // and the reason in parentheses.
  bool LoadFromFile(std::u16string_view filename, std::string& error, TMultiCoreThreadManager* pool = nullptr);
  // size bytes at data, decoded by the lower-cased extension of filename:
  // ".bmp"; ".jpg" or ".jpeg"; ".png" or ".dpng" (a PNG file or a banded
  // container, whichever the first four bytes say); ".argb".  Any other
  // extension loads nothing and fails.  error as LoadFromFile's.
  bool LoadFromStream(const uint8_t* data, std::size_t size, std::u16string_view filename, std::string& error,
                      TMultiCoreThreadManager* pool = nullptr);
  bool LoadFromStream(TMemoryStream& ss, std::u16string_view filename, std::string& error,
                      TMultiCoreThreadManager* pool = nullptr);
  // One format each, whatever the name; error is the decoder's reason.
  // LoadPngFromStream also takes a banded container (".dpng").
  bool LoadBmpFromStream(TMemoryStream& ss, std::string& error);
  bool LoadJpegFromStream(TMemoryStream& ss, std::string& error);
  bool LoadPngFromStream(TMemoryStream& ss, std::string& error, TMultiCoreThreadManager* pool = nullptr);
  bool LoadArgbFromStream(TMemoryStream& ss, std::string& error, TMultiCoreThreadManager* pool = nullptr);

  // Saving the bitmap drawing uses (attached or owned).  False, nothing
  // written, for a picture without pixels or a bad argument.
  // pf: bits per pixel, 24 (opaque) or 32 (with alpha).
  bool SaveBmpToStream(TMemoryStream& ss, int32_t pf, std::string& error) const;
  // Level: quality 1..100.  Alpha is dropped.
  bool SaveJpegToStream(TMemoryStream& ss, int32_t Level, std::string& error) const;
  // Level: compression 0..9.  With AlphaOptimize a picture whose pixels are
  // all opaque is written as RGB, else RGBA; without it always RGBA.
  bool SavePngToStream(TMemoryStream& ss, int32_t Level, bool AlphaOptimize, std::string& error) const;
  // SaveType: a TARGBSaveType (stBMP .. stPNG_JPEG).
  bool SaveArgbToStream(TMemoryStream& ss, int32_t SaveType, int32_t JPEGLevel, int32_t PNGLevel,
                        std::string& error) const;

  // SHA-256 of the pixels as 64 lower-case hexadecimal digits: over the
  // width and height (int32, little-endian) and then every pixel of every
  // row (B, G, R, A bytes), margin excluded, so equal pictures give equal
  // codes.  Empty for a picture without a bitmap.
  std::u16string GetSHA256Code() const;

  // Change number: a new one whenever the pixels changed for observers.
  uint64_t ID = 0;
  void* UserPtr = nullptr;

 private:
  // Puts a decoded (bordered, alpha checked) bitmap in place when ok, else
  // empties the picture; returns ok.
  bool FinishLoad(bool ok, TALSGBitmap& decoded);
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
