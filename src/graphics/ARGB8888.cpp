/*
 * Wraps a raster bitmap that is either owned or attached, hands out change numbers whenever that
 * bitmap is replaced, and routes every drawing call to the raster layer's polygon routines. Blend
 * and StrBlend build a pixel-rectangle polygon whose texture coordinates are divided by the
 * picture's reported size. The polygon forms then map those coordinates into the bitmap's own
 * space with ToBitmapSpace before drawing. Blend and filter numbers are translated into raster
 * modes on each call, and pictures made with addList are tracked in a function-local list that the
 * destructor prunes.
 */
#include "graphics/ARGB8888.h"

#include <algorithm>
#include <cmath>

namespace kel {

namespace {

// A function-local static is built on first use, so constructing a listed picture during static
// initialisation still finds a valid list.
std::vector<TARGB8888*>& InstanceList() {
  static std::vector<TARGB8888*> list;
  return list;
}

}  // namespace

// Corners run (x1,y1), (x2,y1), (x2,y2), (x1,y2). Subtracting 0.5 turns pixel indices into pixel
// edges: x1 = 0, x2 = 4 gives -0.5 .. 3.5, exactly the four pixels whose centres are 0..3.
TALSGPolyData PixelRectPolygon(double x1, double y1, double x2, double y2, double u1, double v1, double u2, double v2) {
  TALSGPolyData p;
  const double xs[4] = {x1, x2, x2, x1}, ys[4] = {y1, y1, y2, y2};
  const double us[4] = {u1, u2, u2, u1}, vs[4] = {v1, v1, v2, v2};
  for (int i = 0; i < 4; ++i) {
    p.x[i] = float(xs[i] - 0.5);
    p.y[i] = float(ys[i] - 0.5);
    p.tx[i] = p.tx2[i] = float(us[i]);
    p.ty[i] = p.ty2[i] = float(vs[i]);
  }
  return p;
}

// alNoneBlend and alPut copy without alpha, alPass and alAlpha blend by alpha, and alScreen ..
// alPinlight are passed on as the same number cast to TALSGBlendMode. Anything else falls back to
// alpha blending.
TALSGBlendMode RasterBlendMode(int32_t blend) {
  switch (blend) {
    case alNoneBlend:
    case alPut: return bmNoAlpha;
    case alPass:
    case alAlpha: return bmAlpha;
    default: return blend >= alScreen && blend <= alPinlight ? TALSGBlendMode(blend) : bmAlpha;
  }
}

// alTexPass, alTexPoint and any unknown value all end up as point sampling.
TALSGTextureFilter RasterFilter(int32_t filter) {
  switch (filter) {
    case alTexLinear: return tfLinear;
    case alTexLinearPoint: return tfLinearPoint;
    case alTexPointLinear: return tfPointLinear;
    default: return tfPoint;
  }
}

TARGB8888::TARGB8888(bool addList) : ID(NextID()), FListed(addList) {
  if (addList) InstanceList().push_back(this);
}

// Only listed pictures search the list; erase-remove drops every entry equal to this.
TARGB8888::~TARGB8888() {
  if (!FListed) return;
  auto& list = InstanceList();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

const std::vector<TARGB8888*>& TARGB8888::Instances() { return InstanceList(); }

uint64_t TARGB8888::NextID() {
  // 64 bits never wrap in practice, so two states of a picture never share
  // a number.
  static uint64_t counter = 0;
  return counter++;
}

// The flag is refreshed after the reset, so it follows an attached bitmap if there is one, else
// becomes true.
void TARGB8888::Init() {
  FImage.reset();
  AlphaFlagRefresh();
  IDRefresh();
}

// The old image is dropped before the new one is tried, so on failure FImage stays empty; the new
// ID still marks the change.
bool TARGB8888::SetSize(int32_t w, int32_t h, uint32_t bgcolor) {
  FImage.reset();
  auto image = std::make_unique<TALSGBitmap>();
  const bool ok = image->SetSize(w, h);
  if (ok) {
    image->FillPixel(0, 0, w, h, bgcolor);
    image->MakeBorder();
    FImage = std::move(image);
  }
  AlphaFlagRefresh();
  IDRefresh();
  return ok;
}

// Copies from whichever bitmap src draws from, attached or owned; a src with no bitmap empties
// this picture.
void TARGB8888::Assign(const TARGB8888& src) {
  if (&src == this) return;
  const TALSGBitmap* b = src.BMP();
  if (b) {
    Assign(*b);
  } else {
    Init();
  }
}

// The copy is finished in a fresh bitmap before it replaces FImage. FAttach is not cleared, so
// while a bitmap is attached BMP() keeps returning it rather than the copy.
void TARGB8888::Assign(const TALSGBitmap& src) {
  auto image = std::make_unique<TALSGBitmap>();
  image->Assign(src);
  FImage = std::move(image);
  AlphaFlagRefresh();
  IDRefresh();
}

// b is not owned: whoever owns it must keep it alive until it is detached with nullptr.
void TARGB8888::AttachBitmap(TALSGBitmap* b) {
  FAttach = b;
  AlphaFlagRefresh();
  IDRefresh();
}

void TARGB8888::AlphaFlagRefresh() {
  // The flag describes the bitmap drawing uses, attached or owned.
  const TALSGBitmap* b = BMP();
  // A missing bitmap counts as having alpha.
  FAlphaFlag = !b || b->AlphaFlag() != afNoAlpha;
}

void TARGB8888::MakeAlphaScanline(TMultiCoreThreadManager* pool) {
  if (TALSGBitmap* b = BMP()) b->AlphaCheck(pool);
  AlphaFlagRefresh();
}

void TARGB8888::MakeBorder() {
  if (TALSGBitmap* b = BMP()) b->MakeBorder();
}

// A width event overrides the bitmap's width; ToBitmapSpace uses the gap between the two.
int32_t TARGB8888::Width() const {
  if (FWidthEvent) return FWidthEvent();
  const TALSGBitmap* b = BMP();
  return b ? b->Width() : 0;
}

int32_t TARGB8888::Height() const {
  if (FHeightEvent) return FHeightEvent();
  const TALSGBitmap* b = BMP();
  return b ? b->Height() : 0;
}

// BMP() must be non-null here, since it is dereferenced; every caller checks first. Example:
// reported width 100, bitmap width 128, FOffsetX 8, u 0.5 gives (50 + 8) / 128 ≈ 0.453. Only the
// chosen set (tx/ty or tx2/ty2) changes.
TALSGPolyData TARGB8888::ToBitmapSpace(const TALSGPolyData& poly, bool second) const {
  TALSGPolyData p = poly;
  const TALSGBitmap* b = BMP();
  const double bw = b->Width(), bh = b->Height();
  const double w = Width(), h = Height();
  if (FOffsetX == 0 && FOffsetY == 0 && w == bw && h == bh) return p;
  for (int i = 0; i < 4; ++i) {
    float& u = second ? p.tx2[i] : p.tx[i];
    float& v = second ? p.ty2[i] : p.ty[i];
    u = float((double(u) * w + FOffsetX) / bw);
    v = float((double(v) * h + FOffsetY) / bh);
  }
  return p;
}

void TARGB8888::Blend(TARGB8888& dest, int32_t dx1, int32_t dy1, int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2,
                      uint32_t addCol, uint32_t mulCol, int32_t alp, int32_t blend, int32_t sl, int32_t el) const {
  // The destination span equals the source span, so there is no scaling, and point filtering keeps
  // texels on pixels.
  const double w = Width(), h = Height();
  if (w < 1 || h < 1) return;
  StrBlend(dest, dx1, dy1, double(dx1) + (sx2 - sx1), double(dy1) + (sy2 - sy1), sx1, sy1, sx2, sy2, addCol, mulCol,
           alp, blend, alTexPoint, sl, el);
}

void TARGB8888::StrBlend(TARGB8888& dest, double dx1, double dy1, double dx2, double dy2, double sx1, double sy1,
                         double sx2, double sy2, uint32_t addCol, uint32_t mulCol, int32_t alp, int32_t blend,
                         int32_t filter, int32_t sl, int32_t el) const {
  const double w = Width(), h = Height();
  if (w < 1 || h < 1) return;
  // Source pixels become 0..1 through the reported size (sx1 10 of width 100 gives 0.1);
  // DrawPolygon maps them back into bitmap space.
  DrawPolygon(dest, PixelRectPolygon(dx1, dy1, dx2, dy2, sx1 / w, sy1 / h, sx2 / w, sy2 / h), addCol, mulCol, alp, blend,
              filter, nullptr, sl, el);
}

void TARGB8888::DrawPolygon(TARGB8888& dest, const TALSGPolyData& poly, uint32_t addCol, uint32_t mulCol,
                            int32_t alp, int32_t blend, int32_t filter, const TARGB8888* mask, int32_t sl,
                            int32_t el) const {
  const TALSGBitmap* src = BMP();
  TALSGBitmap* dst = dest.BMP();
  // A zero alpha or a missing bitmap on either side draws nothing.
  if (!src || !dst || alp == 0) return;
  dst->DrawPolygon(ToBitmapSpace(poly, false), src, alp, mulCol, addCol, RasterBlendMode(blend), RasterFilter(filter),
                   mask ? mask->BMP() : nullptr, sl, el);
}

void TARGB8888::DrawPolygonMosaic(TARGB8888& dest, const TALSGPolyData& poly, uint32_t addCol, uint32_t mulCol,
                                  int32_t alp, int32_t boxX, int32_t boxY, int32_t blend, int32_t filter,
                                  const TARGB8888* mask, int32_t sl, int32_t el) const {
  const TALSGBitmap* src = BMP();
  TALSGBitmap* dst = dest.BMP();
  if (!src || !dst || alp == 0) return;
  dst->DrawPolygonMosaic(ToBitmapSpace(poly, false), src, alp, mulCol, addCol, boxX, boxY, RasterBlendMode(blend),
                         RasterFilter(filter), mask ? mask->BMP() : nullptr, sl, el);
}

void TARGB8888::DrawPolygonMulti(TARGB8888& dest, const TARGB8888& src2, const TALSGPolyData& poly, uint32_t addCol,
                                 uint32_t mulCol, int32_t alp, int32_t alp2, int32_t alp3, int32_t blend,
                                 TALSGMultiBlend multi, int32_t filter, const TARGB8888* mask, int32_t sl,
                                 int32_t el) const {
  const TALSGBitmap* src = BMP();
  const TALSGBitmap* second = src2.BMP();
  TALSGBitmap* dst = dest.BMP();
  if (!src || !second || !dst || alp == 0) return;
  // Each picture maps its own coordinate set: the first through this picture, the second through
  // src2. Only src2's tx2/ty2 are then copied into p.
  TALSGPolyData p = ToBitmapSpace(poly, false);
  const TALSGPolyData p2 = src2.ToBitmapSpace(poly, true);
  for (int i = 0; i < 4; ++i) p.tx2[i] = p2.tx2[i], p.ty2[i] = p2.ty2[i];
  dst->DrawPolygonMulti(p, src, second, alp, alp2, alp3, mulCol, addCol, RasterBlendMode(blend), multi,
                        RasterFilter(filter), mask ? mask->BMP() : nullptr, sl, el);
}

void TARGB8888::RectBlend(int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2, uint32_t col, int32_t blend, int32_t sl,
                          int32_t el) {
  // col 0x80FF0000 becomes alp 128 and mulCol 0xFF0000, with addCol 0.
  RectBlend(dx1, dy1, dx2, dy2, 0, col & 0xFFFFFF, int32_t(col >> 24), blend, sl, el);
}

void TARGB8888::RectBlend(int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2, uint32_t addCol, uint32_t mulCol,
                          int32_t alp, int32_t blend, int32_t sl, int32_t el) {
  // Texture coordinates are zero because a fill samples no texture.
  DrawPolygonFill(PixelRectPolygon(dx1, dy1, dx2, dy2, 0, 0, 0, 0), addCol, mulCol, alp, blend, nullptr, sl, el);
}

void TARGB8888::DrawPolygonFill(const TALSGPolyData& poly, uint32_t addCol, uint32_t mulCol, int32_t alp,
                                int32_t blend, const TARGB8888* mask, int32_t sl, int32_t el) {
  TALSGBitmap* dst = BMP();
  if (!dst || alp == 0) return;
  dst->DrawPolygonFill(poly, alp, mulCol, addCol, RasterBlendMode(blend), mask ? mask->BMP() : nullptr, sl, el);
}

void TARGB8888::FillPixel(int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2, uint32_t c) {
  TALSGBitmap* b = BMP();
  if (!b) return;
  // The offset is added to all four edges before filling.
  b->FillPixel(dx1 + FOffsetX, dy1 + FOffsetY, dx2 + FOffsetX, dy2 + FOffsetY, c);
  AlphaFlagRefresh();
}

void TARGB8888::FillAlpha(int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2, int32_t alpha) {
  TALSGBitmap* b = BMP();
  if (!b) return;
  const int32_t x1 = std::max(dx1, 0), y1 = std::max(dy1, 0);
  const int32_t x2 = std::min(dx2, b->Width()), y2 = std::min(dy2, b->Height());
  if (x1 >= x2 || y1 >= y2) return;
  // The alpha is clamped into 0..255 (300 becomes 255) and moved to the top byte.
  const uint32_t a = uint32_t(std::clamp(alpha, 0, 255)) << 24;
  for (int32_t y = y1; y < y2; ++y) {
    uint32_t* row = b->ScanLine(y);
    for (int32_t x = x1; x < x2; ++x) row[x] = (row[x] & 0xFFFFFF) | a;
  }
  // Scan lines no longer describe the rows; opaque only if it was and stays.
  if (b->AlphaFlag() != afNoAlpha || a != 0xFF000000u) b->SetAlphaFlag(afAlpha);
  AlphaFlagRefresh();
}

uint32_t TARGB8888::GetPixel(double x, double y) const {
  // NaN or infinite coordinates read as 0 without touching the bitmap.
  if (!std::isfinite(x) || !std::isfinite(y)) return 0;
  // Pixel centres are at integers: the nearest is the one x rounds to.
  const auto nearest = [](double v) { return int32_t(std::floor(std::clamp(v, -1e9, 1e9) + 0.5)); };
  // Clamping to ±1e9 keeps the int32 conversion in range; 2.5 rounds to 3 and -0.5 to 0.
  return GetPixel(nearest(x), nearest(y));
}

uint32_t TARGB8888::GetPixelWrap(int32_t x, int32_t y, TARGB8888Wrap mode) const {
  const TALSGBitmap* b = BMP();
  // The wrap mode is applied by the raster layer; a picture without a bitmap reads 0.
  return b ? b->PixelWrap(x, y, mode) : 0;
}

uint32_t TARGB8888::GetPixelLinearWrap(double x, double y, TARGB8888Wrap mode) const {
  const TALSGBitmap* b = BMP();
  return b ? b->PixelLinearWrap(x, y, mode) : 0;
}

}  // namespace kel
