/*
 * Records drawing requests (textured and filled polygons, two-source blends, mosaics, fades,
 * screen-mask fills and transform markers) into a log during a frame, then composes them into
 * horizontal bands of CellHeight rows. At Rendering the log is view-transformed, sorted and walked
 * once by PrepareLog, which hands each visible entry to a callback that files it into every band
 * its rows touch. Each band's new log is compared with the previous frame's, and only bands that
 * changed, were marked for refresh, or are still blurring are redrawn, in parallel when a thread
 * pool allows. RenderingCallback instead draws every entry straight onto the whole surface. The
 * expected order is recording calls, then Rendering or RenderingCallback, then GetBltRect or
 * BltToCallback to copy out the rows that were redrawn.
 */
#include "graphics/ARGB8888CellDraw.h"

#include <algorithm>
#include <cmath>

#include "graphics/MultiCoreThreadManager.h"

namespace kel {

namespace {

// The mask methods form one contiguous range of the method enumeration, so this test holds only
// while that ordering is kept.
bool IsMaskMethod(uint32_t m) { return m >= alMaskPolygon && m <= alMask2Overlap; }

// All four corners are copied even for a triangle, and any Point other than 3 becomes 4; z is not
// set here.
T3DPolygonData From2D(const TALSGPolyData& pd) {
  T3DPolygonData p;
  p.Point = pd.Point == 3 ? 3 : 4;
  for (int i = 0; i < 4; ++i) {
    p.x[i] = pd.x[i], p.y[i] = pd.y[i], p.tx[i] = pd.tx[i], p.ty[i] = pd.ty[i];
    p.tx2[i] = pd.tx2[i], p.ty2[i] = pd.ty2[i];
  }
  return p;
}

// shiftY moves the polygon into the rows of a band-sized surface: with shiftY 64 a corner at y 70
// lands on local row 6.
TALSGPolyData To2D(const T3DPolygonData& p, float shiftY) {
  TALSGPolyData pd;
  pd.Point = p.Point == 3 ? 3 : 4;
  for (int i = 0; i < 4; ++i) {
    pd.x[i] = p.x[i], pd.y[i] = p.y[i] - shiftY, pd.tx[i] = p.tx[i], pd.ty[i] = p.ty[i];
    pd.tx2[i] = p.tx2[i], pd.ty2[i] = p.ty2[i];
  }
  return pd;
}

// Depth is kept as an integer in 1/128 steps, so 1.5 becomes 192 and -0.01 truncates to -1; the
// clamp stops a huge posZ such as 1e8 (1.28e10 after scaling) from overflowing int32.
int32_t PosZOf(double posZ) { return int32_t(std::trunc(std::clamp(posZ * 128.0, -2e9, 2e9))); }

// Plain and masked two-source methods map to the same blend kind; al2Blend, alMask2Blend and any
// other value give mbBlend.
TALSGMultiBlend MultiOf(uint32_t method) {
  switch (method) {
    case al2Fade:
    case alMask2Fade: return mbFade;
    case al2Mask:
    case alMask2Mask: return mbMask;
    case al2Overlap:
    case alMask2Overlap: return mbOverlap;
    default: return mbBlend;
  }
}

// A drawing entry as every polygon request starts it.
TDrawLog PolygonEntry(uint32_t method, const T3DPolygonData& poly, int32_t priZ, double posZ, const TARGB8888* src,
                      uint32_t alpha, uint32_t addColor, uint32_t mulColor, int32_t blend, int32_t filter) {
  TDrawLog r;
  r.Cmp.Method = method;
  r.Cmp.BlendMode = uint32_t(blend), r.Cmp.TexFilter1 = uint32_t(filter);
  r.Cmp.src1 = src;
  r.Cmp.poly = poly;
  r.Cmp.PriZ = priZ, r.Cmp.PosZ = PosZOf(posZ);
  r.Cmp.Alpha = alpha, r.Cmp.AddColor = addColor, r.Cmp.MulColor = mulColor;
  return r;
}

}  // namespace

// SetSize runs here so the band vectors exist before anything is recorded; the pool may be null,
// and Rendering checks it before use.
TARGB8888CellDraw::TARGB8888CellDraw(TMultiCoreThreadManager* pool) : FMultiCoreManager(pool) { SetSize(128, 128); }

TARGB8888CellDraw::~TARGB8888CellDraw() = default;

void TARGB8888CellDraw::SetSize(int32_t w, int32_t h) {
  // Sizes below 1 are raised to 1, which keeps FCellCount at least 1 so every later clamp to
  // FCellCount - 1 has a valid range.
  w = std::max(w, 1), h = std::max(h, 1);
  FWidth = w, FHeight = h;
  FSurface.SetSize(w, h, 0xFF000000);
  FMaskSurface.SetSize(w, h, 0xFFFFFFFF);
  // Rounds up: a height of 100 with a band height of 32 gives 4 bands, the last covering only rows
  // 96 to 99.
  FCellCount = (h + CellHeight - 1) / CellHeight;
  FCellSurface.clear(), FCellMaskSurface.clear(), PreCell.clear(), NowCell.clear();
  for (int32_t k = 0; k < FCellCount; ++k) {
    FCellSurface.push_back(std::make_unique<TARGB8888>());
    FCellSurface.back()->SetSize(w, CellHeight, 0xFF000000);
    FCellMaskSurface.push_back(std::make_unique<TARGB8888>());
    FCellMaskSurface.back()->SetSize(w, CellHeight, 0xFFFFFFFF);
    // Each band has two logs: NowCell is filled this frame, PreCell holds what was drawn last
    // frame, and Rendering swaps them at its end.
    PreCell.push_back(std::make_unique<TDrawLogStack>(64, LogCapacity, LogCompaction));
    NowCell.push_back(std::make_unique<TDrawLogStack>(64, LogCapacity, LogCompaction));
  }
  RefreshCell.assign(size_t(FCellCount), 1);
  CellBlurCount.assign(size_t(FCellCount), 0);
  CellReDrawCount.assign(size_t(FCellCount), 0);
  FRedrawn.assign(size_t(FCellCount), 0);
  FTransStack.SetSize(w, h);
  FLog.Init();
}

// Drops recorded entries and the current band logs but keeps PreCell, so the next frame is still
// compared with the last one drawn.
void TARGB8888CellDraw::LogInit() {
  FLog.Init();
  for (auto& c : NowCell) c->Init();
}

// ---------------------------------------------------------------- recording

void TARGB8888CellDraw::Record(TDrawLog& r, bool check2D) {
  // Entries with alpha 0 draw nothing and are dropped, but mask fills and transform markers change
  // state even at alpha 0 and are always kept.
  TDrawLogCmpData& e = r.Cmp;
  const bool control = e.Method == alMaskFill || (e.Method >= alTransformReset && e.Method <= alTransformReturn);
  if (e.Alpha == 0 && !control) return;
  // A Point below 3 is treated as a quad.
  if (e.poly.Point < 3) e.poly.Point = 4;
  // The flat test applies only to 2D quads of drawing methods below alMaskFill; 3D pieces come
  // with check2D false and are kept even when flat.
  if (check2D && e.poly.Point == 4 && e.Method < alMaskFill) {
    // A rectangle without width or height shows nothing.
    const bool flat = (e.poly.x[0] == e.poly.x[1] && e.poly.x[0] == e.poly.x[2] && e.poly.x[0] == e.poly.x[3]) ||
                      (e.poly.y[0] == e.poly.y[1] && e.poly.y[0] == e.poly.y[2] && e.poly.y[0] == e.poly.y[3]);
    if (flat) return;
  }
  // IdxZ is the entry's position in the log at the moment it is added, that is its arrival order.
  e.IdxZ = FLog.Count();
  // A missing source is stored as ID 0.
  e.Src1ID = e.src1 ? e.src1->ID : 0;
  e.Src2ID = e.src2 ? e.src2->ID : 0;
  FLog.Add(r);
}

void TARGB8888CellDraw::Polygon(const TALSGPolyData& pd, int32_t priZ, double posZ, const TARGB8888* src,
                                uint32_t alpha, uint32_t addColor, uint32_t mulColor, int32_t blend, int32_t filter,
                                bool screenMask) {
  TDrawLog r = PolygonEntry(screenMask ? alMaskPolygon : alPolygon, From2D(pd), priZ, posZ, src, alpha, addColor,
                            mulColor, blend, filter);
  Record(r, true);
}

// A quad is cut into xDiv by yDiv pieces only when that makes 2 to 16 pieces; triangles, 1 piece,
// 17 or more, or a divisor below 1 record it whole. The product is taken in 64 bits so huge
// divisors cannot wrap, and -2 by -2 (product 4) is still caught by the divisor checks.
void TARGB8888CellDraw::Record3D(TDrawLog& r, int32_t xDiv, int32_t yDiv) {
  const int64_t parts = int64_t(xDiv) * yDiv;
  if (r.Cmp.poly.Point == 3 || parts <= 1 || parts >= 17 || xDiv < 1 || yDiv < 1) {
    Record(r, false);
    return;
  }
  // Corners 0, 1, 2, 3 run round the quad: 0 - 1 is the top edge, 3 - 2
  // the bottom one.  Every value is interpolated bilinearly.
  const T3DPolygonData q = r.Cmp.poly;
  // Bilinear value at (u, w): with v = {0, 10, 10, 0} and u 0.25 both top and bottom are 2.5, so
  // the result is 2.5 for any w.
  const auto at = [&q](const float (&v)[4], float u, float w) {
    const float top = v[0] + (v[1] - v[0]) * u, bottom = v[3] + (v[2] - v[3]) * u;
    return top + (bottom - top) * w;
  };
  const auto corner = [&](T3DPolygonData& out, int c, float u, float w) {
    out.x[c] = at(q.x, u, w), out.y[c] = at(q.y, u, w), out.z[c] = at(q.z, u, w);
    out.tx[c] = at(q.tx, u, w), out.ty[c] = at(q.ty, u, w);
    out.tx2[c] = at(q.tx2, u, w), out.ty2[c] = at(q.ty2, u, w);
  };
  // With xDiv 2 and yDiv 1 this records two pieces, u 0 to 0.5 and 0.5 to 1, each full height;
  // every piece copies all other fields of r and gets its own IdxZ.
  for (int32_t j = 0; j < yDiv; ++j)
    for (int32_t i = 0; i < xDiv; ++i) {
      const float u1 = float(i) / float(xDiv), u2 = float(i + 1) / float(xDiv);
      const float w1 = float(j) / float(yDiv), w2 = float(j + 1) / float(yDiv);
      TDrawLog part = r;
      part.Cmp.poly.Point = 4;
      corner(part.Cmp.poly, 0, u1, w1);
      corner(part.Cmp.poly, 1, u2, w1);
      corner(part.Cmp.poly, 2, u2, w2);
      corner(part.Cmp.poly, 3, u1, w2);
      Record(part, false);
    }
}

// hiddenMode is applied later by Transform3Dto2D; areaCheckSkip keeps the entry in PrepareLog even
// when it is flat, off screen or judged to have no effect.
void TARGB8888CellDraw::Polygon3D(const T3DPolygonData& pd, int32_t priZ, double posZ, const TARGB8888* src,
                                  uint32_t alpha, uint32_t addColor, uint32_t mulColor, int32_t blend, int32_t filter,
                                  int32_t hiddenMode, int32_t xDiv, int32_t yDiv, bool areaCheckSkip,
                                  bool screenMask) {
  TDrawLog r = PolygonEntry(screenMask ? alMaskPolygon : alPolygon, pd, priZ, posZ, src, alpha, addColor, mulColor,
                            blend, filter);
  r.Cmp.HiddenMode = hiddenMode;
  r.AreaCheckSkip = areaCheckSkip ? 1 : 0;
  Record3D(r, xDiv, yDiv);
}

void TARGB8888CellDraw::PolygonMosaic3D(const T3DPolygonData& pd, int32_t priZ, double posZ, const TARGB8888* src,
                                        uint32_t alpha, uint32_t addColor, uint32_t mulColor, int32_t boxSize,
                                        int32_t blend, int32_t filter, int32_t hiddenMode, int32_t xDiv, int32_t yDiv,
                                        bool screenMask) {
  TDrawLog r = PolygonEntry(screenMask ? alMaskPolygonMosaic : alPolygonMosaic, pd, priZ, posZ, src, alpha, addColor,
                            mulColor, blend, filter);
  r.Cmp.HiddenMode = hiddenMode;
  // boxSize is used by DrawEntry as both the width and the height of a mosaic block.
  r.Cmp.Option1 = boxSize;
  Record3D(r, xDiv, yDiv);
}

void TARGB8888CellDraw::Polygon2_3D(TARGB8888Method method, const T3DPolygonData& pd, int32_t priZ, double posZ,
                                    const TARGB8888* src, const TARGB8888* src2, uint32_t alpha, int32_t alpha2,
                                    int32_t alpha3, uint32_t addColor, uint32_t mulColor, int32_t blend,
                                    int32_t filter, int32_t hiddenMode, int32_t xDiv, int32_t yDiv, bool screenMask) {
  // Only the four two-source methods are accepted; others are ignored.
  if (method < al2Blend || method > al2Overlap) return;
  // The masked variant is found by adding the fixed distance alMaskPolygon - alPolygon, so masked
  // methods must mirror the plain order; DrawEntry subtracts the same distance.
  TDrawLog r = PolygonEntry(screenMask ? uint32_t(method) + (alMaskPolygon - alPolygon) : uint32_t(method), pd, priZ,
                            posZ, src, alpha, addColor, mulColor, blend, filter);
  r.Cmp.src2 = src2;
  r.Cmp.Option1 = alpha2, r.Cmp.Option2 = alpha3;
  r.Cmp.HiddenMode = hiddenMode;
  Record3D(r, xDiv, yDiv);
}

void TARGB8888CellDraw::Polygon2(TARGB8888Method method, const TALSGPolyData& pd, int32_t priZ, double posZ,
                                 const TARGB8888* src, const TARGB8888* src2, uint32_t alpha, int32_t alpha2,
                                 int32_t alpha3, uint32_t addColor, uint32_t mulColor, int32_t blend, int32_t filter,
                                 bool screenMask) {
  if (method < al2Blend || method > al2Overlap) return;
  TDrawLog r = PolygonEntry(screenMask ? uint32_t(method) + (alMaskPolygon - alPolygon) : uint32_t(method),
                            From2D(pd), priZ, posZ, src, alpha, addColor, mulColor, blend, filter);
  r.Cmp.src2 = src2;
  r.Cmp.Option1 = alpha2, r.Cmp.Option2 = alpha3;
  Record(r, true);
}

void TARGB8888CellDraw::PolygonMosaic(const TALSGPolyData& pd, int32_t priZ, double posZ, const TARGB8888* src,
                                      uint32_t alpha, uint32_t addColor, uint32_t mulColor, int32_t boxSize,
                                      int32_t blend, int32_t filter, bool screenMask) {
  TDrawLog r = PolygonEntry(screenMask ? alMaskPolygonMosaic : alPolygonMosaic, From2D(pd), priZ, posZ, src, alpha,
                            addColor, mulColor, blend, filter);
  r.Cmp.Option1 = boxSize;
  Record(r, true);
}

void TARGB8888CellDraw::Blend(int32_t dx, int32_t dy, int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2,
                              int32_t priZ, const TARGB8888* src, uint32_t alpha, uint32_t addColor,
                              uint32_t mulColor, int32_t blend) {
  // The source rectangle is placed at (dx, dy) at its own size: sx 10 to 42 at dx 100 covers 100
  // to 132.
  StrBlend(dx, dy, double(dx) + (sx2 - sx1), double(dy) + (sy2 - sy1), sx1, sy1, sx2, sy2, priZ, src, alpha, addColor,
           mulColor, blend, alTexPoint);
}

void TARGB8888CellDraw::StrBlend(double dx1, double dy1, double dx2, double dy2, double sx1, double sy1, double sx2,
                                 double sy2, int32_t priZ, const TARGB8888* src, uint32_t alpha, uint32_t addColor,
                                 uint32_t mulColor, int32_t blend, int32_t filter) {
  // A null or empty source is ignored, which also keeps the divisions below from dividing by zero.
  if (!src || src->Width() < 1 || src->Height() < 1) return;
  const double w = src->Width(), h = src->Height();
  // Texture coordinates are normalised by the source size: with a 256-wide source, sx1 64 becomes
  // 0.25.
  Polygon(PixelRectPolygon(dx1, dy1, dx2, dy2, sx1 / w, sy1 / h, sx2 / w, sy2 / h), priZ, 0, src, alpha, addColor,
          mulColor, blend, filter);
}

void TARGB8888CellDraw::RectBlend(int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2, int32_t priZ, uint32_t col,
                                  int32_t blend) {
  // The alpha comes from the top byte of col and the colour from the low 24 bits, passed as the
  // multiply colour: 0x80FF0000 gives alpha 0x80 and colour 0xFF0000.
  Polygon(PixelRectPolygon(dx1, dy1, dx2, dy2, 0, 0, 0, 0), priZ, 0, nullptr, col >> 24, 0, col & 0xFFFFFF, blend,
          alTexPoint);
}

void TARGB8888CellDraw::AlphaFadeBlend(int32_t priZ, double posZ, const TARGB8888* src, uint32_t alpha, int32_t level,
                                       int32_t blend) {
  if (!src || src->Width() < 1 || src->Height() < 1) return;
  // The entry covers the source's own size from the origin, not the surface; the alpha is capped
  // at 255 and level travels in Option1.
  TDrawLog r = PolygonEntry(alAlphaFadeBlend,
                            From2D(PixelRectPolygon(0, 0, src->Width(), src->Height(), 0, 0, 1, 1)), priZ, posZ, src,
                            std::min<uint32_t>(alpha, 255), 0, 0xFFFFFF, blend, alTexPoint);
  r.Cmp.Option1 = level;
  Record(r, false);  // at progress 0 nothing of src shows: not recorded
}

void TARGB8888CellDraw::MosicFadeBlend(int32_t priZ, double posZ, uint32_t alpha, int32_t level, int32_t blend) {
  // A level of 0 or less, or alpha 0, records nothing; otherwise the entry covers the whole
  // surface and the level is capped at 255.
  if (level <= 0 || alpha == 0) return;
  TDrawLog r = PolygonEntry(alMosicFadeBlend, From2D(PixelRectPolygon(0, 0, FWidth, FHeight, 0, 0, 0, 0)), priZ,
                            posZ, nullptr, std::min<uint32_t>(alpha, 255), 0, 0xFFFFFF, blend, alTexPoint);
  r.Cmp.Option1 = std::min(level, 255);
  Record(r, false);
}

void TARGB8888CellDraw::ScreenMaskFill(int32_t priZ, double posZ, uint32_t alp) {
  TDrawLog r;
  r.Cmp.Method = alMaskFill;
  r.Cmp.PriZ = priZ, r.Cmp.PosZ = PosZOf(posZ);
  // The alpha becomes the mask level when the log is walked, so it is capped at 255.
  r.Cmp.Alpha = std::min<uint32_t>(alp, 255);
  Record(r, false);
}

void TARGB8888CellDraw::Transform(int32_t priZ, double posZ, float ax, float ay, float az, float sx, float sy, float sz,
                                  float rz, uint32_t alpha, uint32_t addColor, uint32_t mulColor, int32_t blend,
                                  int32_t filter) {
  TDrawLog r;
  r.Cmp.Method = alTransform;
  r.Cmp.PriZ = priZ, r.Cmp.PosZ = PosZOf(posZ);
  // The transform parameters travel through the log in the polygon fields: corner 0 holds the
  // offset, corner 1 the scale, x[2] the rotation.
  T3DPolygonData& p = r.Cmp.poly;
  p.x[0] = ax, p.y[0] = ay, p.z[0] = az;
  p.x[1] = sx, p.y[1] = sy, p.z[1] = sz;
  p.x[2] = rz;
  r.Cmp.Alpha = alpha, r.Cmp.AddColor = addColor, r.Cmp.MulColor = mulColor;
  r.Cmp.BlendMode = uint32_t(blend), r.Cmp.TexFilter1 = uint32_t(filter);
  Record(r, false);
}

// Marks where the transform stack is popped during PrepareLog's walk.
void TARGB8888CellDraw::TransformReturn(int32_t priZ, double posZ) {
  TDrawLog r;
  r.Cmp.Method = alTransformReturn;
  r.Cmp.PriZ = priZ, r.Cmp.PosZ = PosZOf(posZ);
  Record(r, false);
}

// Marks where the transform stack is emptied during PrepareLog's walk.
void TARGB8888CellDraw::TransformReset(int32_t priZ, double posZ) {
  TDrawLog r;
  r.Cmp.Method = alTransformReset;
  r.Cmp.PriZ = priZ, r.Cmp.PosZ = PosZOf(posZ);
  Record(r, false);
}

// ---------------------------------------------------------------- frame control

void TARGB8888CellDraw::RefreshRect(int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2) {
  (void)dx1, (void)dx2;
  // Bands span the full width, so only rows matter: dy1 10 and dy2 70 with a band height of 32
  // mark bands 0 to 2; rows outside the surface clamp to the first or last band.
  const int32_t k1 = std::clamp(dy1 / CellHeight, 0, FCellCount - 1);
  const int32_t k2 = std::clamp(dy2 / CellHeight, 0, FCellCount - 1);
  for (int32_t k = k1; k <= k2; ++k) RefreshCell[size_t(k)] = 1;
}

void TARGB8888CellDraw::AllRefresh() { std::fill(RefreshCell.begin(), RefreshCell.end(), 1); }

// ---------------------------------------------------------------- composing

void TARGB8888CellDraw::PrepareLog(uint32_t bgColor, double ax, double ay, double sw, double sh, int32_t texFilter,
                                   int32_t drawZ, double cx, double cy,
                                   const std::function<void(const TDrawLog&, TEntryEffect, int32_t)>& place) {
  // Each frame's transforms start from an empty stack.
  FTransStack.Reset();

  // The view moves and scales everything drawn.
  if (!(sw == 1 && sh == 1 && ax == 0 && ay == 0)) {
    // Centre selects the middle of the surface; the view scales about that point, so with cx0 160,
    // sw 2 and ax 0, x 170 moves to 180.
    const double cx0 = cx == Centre ? FWidth / 2.0 : cx, cy0 = cy == Centre ? FHeight / 2.0 : cy;
    for (int32_t i = 0; i < FLog.Count(); ++i) {
      TDrawLogCmpData& e = FLog.Get(i).Cmp;
      // Entries with methods at or above alTransformReset are not moved. FLog is changed in place
      // before the background is added, so the background stays screen-aligned.
      if (e.Method >= alTransformReset) continue;
      for (int c = 0; c < 4; ++c) {
        e.poly.x[c] = float(cx0 + sw * (e.poly.x[c] + ax - cx0));
        e.poly.y[c] = float(cy0 + sh * (e.poly.y[c] + ay - cy0));
      }
    }
  }
  // A background with a zero top byte adds no entry.
  if ((bgColor >> 24) != 0) RectBlend(0, 0, FWidth, FHeight, BackgroundPriZ, bgColor, alAlpha);
  // Sorting happens only after every entry, background included, is in the log.
  FLog.Sort();

  // Every entry in depth order; mask fills and masked drawing keep the
  // mask level (255: no mask, 4095: painted by mask entries).
  int32_t maskLevel = 255;
  TDrawLog fill;
  fill.Cmp.Method = alMaskFill;
  for (int32_t i = 0; i < FLog.Count(); ++i) {
    TDrawLog r = FLog.Get(i);
    TDrawLogCmpData& e = r.Cmp;
    // Entries at or above drawZ are left out of this frame.
    if (e.PriZ >= drawZ) continue;
    switch (e.Method) {
      case alMaskFill:
        // A fill passes on only its alpha; its depth and other fields are dropped.
        maskLevel = int32_t(e.Alpha);
        fill.Cmp.Alpha = e.Alpha;
        place(fill, eeNormal, maskLevel);
        continue;
      case alTransformReset: FTransStack.Reset(); continue;
      case alTransform: FTransStack.Push(e); continue;
      case alTransformReturn: FTransStack.Pop(); continue;
      default: break;
    }
    const bool mask = IsMaskMethod(e.Method);
    if (mask) {
      // The first masked entry while no mask is active clears the mask to 0 first, and 4095 then
      // marks the mask as painted by entries, outside the 0 to 255 range of fills.
      if (maskLevel == 255) {
        fill.Cmp.Alpha = 0;
        place(fill, eeNormal, 0);
      }
      maskLevel = 4095;
    }
    // Fade entries cover a fixed screen rectangle, so transforms do not move them.
    if (e.Method != alAlphaFadeBlend && e.Method != alMosicFadeBlend) FTransStack.Apply(e);
    // alTexPass keeps each entry's own filter; any other value overrides all of them.
    if (texFilter != alTexPass) e.TexFilter1 = uint32_t(texFilter);
    // Entries that Transform3Dto2D rejects are dropped.
    if (!Transform3Dto2D(e.poly, e.HiddenMode, FWidth / 2.0f, FHeight / 2.0f)) continue;
    const int n = e.poly.Point == 3 ? 3 : 4;
    float minX = e.poly.x[0], maxX = minX, minY = e.poly.y[0], maxY = minY;
    for (int c = 1; c < n; ++c) {
      minX = std::min(minX, e.poly.x[c]), maxX = std::max(maxX, e.poly.x[c]);
      minY = std::min(minY, e.poly.y[c]), maxY = std::max(maxY, e.poly.y[c]);
    }
    // Bounds that are NaN or infinite drop the entry.
    if (!std::isfinite(minX) || !std::isfinite(maxX) || !std::isfinite(minY) || !std::isfinite(maxY)) continue;
    const TEntryEffect effect = ClassifyEntry(e, e.src1 && e.src1->AlphaFlag());
    const bool degenerate = maxX - minX <= 0 || maxY - minY <= 0;
    // One pixel of slack above and to the left: an entry whose maxX is -0.5 still counts as
    // touching.
    const bool touches = maxX >= -1 && minX <= FWidth && maxY >= -1 && minY <= FHeight;
    // Masked entries and entries with AreaCheckSkip are always placed; others must have area,
    // touch the surface and have an effect other than eeNone.
    if (!(mask || r.AreaCheckSkip || (!degenerate && touches && effect != eeNone))) continue;
    place(r, effect, maskLevel);
  }
}

void TARGB8888CellDraw::Rendering(uint32_t bgColor, bool interlace, double ax, double ay, double sw, double sh,
                                  int32_t texFilter, int32_t drawZ, double cx, double cy) {
  // The parity flips on each interlaced frame, so the two row parities alternate.
  if (interlace) FInterlaceParity ^= 1;
  FRendInterlace = interlace;
  TALSGBitmap::SetAlerts(FAlertLinear, FAlertJaggy);
  // A motion-blur request applies to this frame only and is cleared at once.
  const bool blurRequest = FMotionBlurFlag;
  FMotionBlurFlag = false;
  for (auto& c : NowCell) c->Clear();

  bool mosaic = false;
  PrepareLog(bgColor, ax, ay, sw, sh, texFilter, drawZ, cx, cy,
             [this, &mosaic](const TDrawLog& r, TEntryEffect effect, int32_t maskLevel) {
               const TDrawLogCmpData& e = r.Cmp;
               if (e.Method == alMosicFadeBlend) mosaic = true;
               TDrawLog banded = r;
               // Depth and index have served their purpose once the log is sorted, so they are
               // zeroed before the entry goes into band logs.
               banded.Cmp.PriZ = banded.Cmp.PosZ = banded.Cmp.IdxZ = 0;
               if (e.Method == alMaskFill) {
                 // A mask fill sets the mask of every row, so every band gets it.
                 for (auto& c : NowCell) c->Add(banded);
                 return;
               }
               const int n = e.poly.Point == 3 ? 3 : 4;
               float minY = e.poly.y[0], maxY = minY;
               for (int c = 1; c < n; ++c) minY = std::min(minY, e.poly.y[c]), maxY = std::max(maxY, e.poly.y[c]);
               // minY is clamped to plus or minus 1e6 before the integer cast so the cast cannot
               // overflow; minY -40 gives -40 / 32 = -1, clamped to band 0.
               const int32_t k1 =
                   std::clamp(int32_t(std::clamp(minY, -1e6f, 1e6f)) / CellHeight, 0, FCellCount - 1);
               const int32_t k2 =
                   std::clamp(int32_t(std::clamp(maxY, -1e6f, 1e6f)) / CellHeight, 0, FCellCount - 1);
               const bool mask = IsMaskMethod(e.Method);
               for (int32_t k = k1; k <= k2; ++k) {
                 // An opaque cover of the whole band hides everything before it.
                 if (effect == eeOpaque && !mask && maskLevel == 255 &&
                     CoversRect(e.poly, 0, float(k * CellHeight), float(FWidth - 1),
                                float(std::min((k + 1) * CellHeight, FHeight) - 1)))
                   NowCell[size_t(k)]->Clear();
                 NowCell[size_t(k)]->Add(banded);
               }
             });

  // Bands whose share changed, or that must be redrawn, are drawn again.
  struct TJob {
    TARGB8888CellDraw* Self;
    int32_t Band;
    bool Blur;
  };
  std::vector<TJob> jobs;
  FCellRefreshCount = 0;
  // A block of the mosaic takes its colour from the band it starts in, so
  // a change in one band reaches others: the whole frame is drawn, band
  // after band from the top.
  if (mosaic) AllRefresh();
  for (int32_t k = 0; k < FCellCount; ++k) {
    FRedrawn[size_t(k)] = 0;
    // A band counts as changed when it was marked for refresh, is still blurring, or its new log
    // differs from last frame's.
    const bool changed =
        RefreshCell[size_t(k)] || CellBlurCount[size_t(k)] > 0 || !NowCell[size_t(k)]->SameAs(*PreCell[size_t(k)]);
    // An interlaced band is drawn on two frames so both row parities receive the new content.
    if (changed) CellReDrawCount[size_t(k)] = interlace ? 2 : 1;
    RefreshCell[size_t(k)] = 0;
    if (CellReDrawCount[size_t(k)] <= 0) continue;
    --CellReDrawCount[size_t(k)];
    int32_t& blur = CellBlurCount[size_t(k)];
    if (blur > 0) --blur;
    // A blur request restarts the countdown for each band drawn this frame; while the count is
    // above 0 the band is treated as changed on later frames.
    if (blurRequest) blur = FMotionBlurFrame;
    jobs.push_back({this, k, blur > 0 && !FResetMotionBlur && !FForceDisableMotionBlur});
    FRedrawn[size_t(k)] = 1;
    ++FCellRefreshCount;
  }
  const int32_t skip = interlace ? (FInterlaceParity ^ 1) : -1;
  FSurface.BMP()->SetInterlaceIndex(skip);
  for (auto& c : FCellSurface) c->BMP()->SetInterlaceIndex(skip);
  // Bands run in parallel only with a pool of more than one thread, at least two jobs and no
  // mosaic entry, since mosaic bands must be drawn in order from the top.
  if (FMultiCoreManager && FMultiCoreManager->ThreadCount() > 1 && jobs.size() > 1 && !mosaic) {
    for (TJob& j : jobs)
      FMultiCoreManager->Add(
          [](void* p) {
            auto* job = static_cast<TJob*>(p);
            job->Self->DrawBand(job->Band, job->Blur);
          },
          &j);
    FMultiCoreManager->Start(false);
    FMultiCoreManager->Sync();
  } else {
    for (const TJob& j : jobs) DrawBand(j.Band, j.Blur);
  }
  FSurface.BMP()->SetInterlaceIndex(-1);
  if (FDrawRefreshArea) DrawRefreshMarkers();
  // The surface ID is refreshed only when some band was drawn.
  if (!jobs.empty()) FSurface.IDRefresh();

  // This frame's band logs become the reference for the next frame, and the old reference is
  // emptied for reuse.
  std::swap(PreCell, NowCell);
  for (auto& c : NowCell) c->Init();
  FLog.Init();
  FResetMotionBlur = false;
}

void TARGB8888CellDraw::RenderingCallback(const std::function<void()>& func, uint32_t bgColor, double ax, double ay,
                                          double sw, double sh, int32_t texFilter, int32_t drawZ, double cx,
                                          double cy) {
  TALSGBitmap::SetAlerts(FAlertLinear, FAlertJaggy);
  FMotionBlurFlag = false;
  FRendInterlace = false;
  int32_t maskLevel = 255;
  PrepareLog(bgColor, ax, ay, sw, sh, texFilter, drawZ, cx, cy,
             [&](const TDrawLog& r, TEntryEffect, int32_t) {
               // Entries are drawn in walk order over all rows with no band logs, and func runs
               // after each one.
               DrawEntry(r.Cmp, FSurface, FMaskSurface, maskLevel, 0, 0, FHeight);
               if (func) func();
             });
  // A mask used during the walk is reset to white afterwards.
  if (maskLevel != 255) FMaskSurface.BMP()->StorePixels(0, 0, FWidth, FHeight, 0xFFFFFFFF);
  // The frame no longer matches any band log: every band is new to the
  // device now and is drawn afresh by the next banded frame.
  std::fill(FRedrawn.begin(), FRedrawn.end(), 1);
  FCellRefreshCount = FCellCount;
  AllRefresh();
  for (auto& c : PreCell) c->Init();
  for (auto& c : NowCell) c->Init();
  FLog.Init();
  FSurface.IDRefresh();
  FResetMotionBlur = false;
}

void TARGB8888CellDraw::DrawRefreshMarkers() {
  static constexpr uint32_t Cycle[6] = {0xFFFF4040, 0xFFFFC040, 0xFF40FF40, 0xFF40FFFF, 0xFF4060FF, 0xFFFF40FF};
  // The colour changes every 4 calls and cycles through 6 colours.
  const uint32_t colour = Cycle[(FMarkerPhase++ / 4) % 6];
  TALSGBitmap& b = *FSurface.BMP();
  for (int32_t k = 0; k < FCellCount; ++k) {
    const int32_t top = k * CellHeight, bottom = std::min(top + 6, FHeight);
    // The overlay owns its strip: a band that was not redrawn shows its
    // bar track empty, so no bar of an earlier frame stays behind.
    const int32_t steps = FRedrawn[size_t(k)] ? std::clamp(NowCell[size_t(k)]->Count(), 1, 8) : 0;
    const int32_t barEnd = std::min(6 + steps * 12, FWidth), trackEnd = std::min(6 + 8 * 12, FWidth);
    // Each strip is 6 rows high: 4 white columns, 2 black, the coloured bar, then a dark track up
    // to column 102.
    b.StorePixels(0, top, std::min(4, FWidth), bottom, 0xFFFFFFFF);
    b.StorePixels(std::min(4, FWidth), top, std::min(6, FWidth), bottom, 0xFF000000);
    b.StorePixels(std::min(6, FWidth), top, barEnd, bottom, colour);
    b.StorePixels(barEnd, top, trackEnd, bottom, 0xFF303030);
  }
}

void TARGB8888CellDraw::DrawBand(int32_t k, bool blur) {
  const int32_t top = k * CellHeight, bottom = std::min(top + CellHeight, FHeight);
  // A blurred band is drawn into its own band-height surface in local rows (shift = top);
  // otherwise it is drawn straight into the main surface in frame rows.
  TARGB8888& target = blur ? *FCellSurface[size_t(k)] : FSurface;
  TARGB8888& mask = blur ? *FCellMaskSurface[size_t(k)] : FMaskSurface;
  const int32_t shift = blur ? top : 0;
  // For band 3 with a band height of 32 and blur on, top 96 gives sl 0 and el 32; without blur, sl
  // 96 and el 128.
  const int32_t sl = top - shift, el = bottom - shift;
  // Each band starts with no mask, since its log begins at a mask fill or at the first entry to
  // touch it.
  int32_t maskLevel = 255;
  const TDrawLogStack& log = *NowCell[size_t(k)];
  for (int32_t i = 0; i < log.Count(); ++i) DrawEntry(log.Get(i).Cmp, target, mask, maskLevel, shift, sl, el);
  // Only this band's rows of the mask are reset to white.
  if (maskLevel != 255) mask.BMP()->StorePixels(0, sl, FWidth, el, 0xFFFFFFFF);
  // The new band averaged with what the frame showed; rows of the frame's
  // interlace parity that were not drawn stay as they were.
  if (blur) target.MotionBlur(FSurface, 0, top, 0, 0, FWidth, bottom - top, 128, top, bottom);
}

void TARGB8888CellDraw::DrawEntry(const TDrawLogCmpData& e, TARGB8888& target, TARGB8888& mask, int32_t& maskLevel,
                                  int32_t shiftY, int32_t sl, int32_t el) {
  if (e.Method == alMaskFill) {
    maskLevel = int32_t(e.Alpha);
    // The mask is written as grey at the level: alpha 128 gives 0xFF808080.
    const uint32_t g = uint32_t(std::clamp(maskLevel, 0, 255));
    mask.BMP()->StorePixels(0, sl, FWidth, el, 0xFF000000u | g << 16 | g << 8 | g);
    return;
  }
  const bool toMask = IsMaskMethod(e.Method);
  TARGB8888& into = toMask ? mask : target;
  // The mask is read only when its level is not 255, that is when no-mask is not in force.
  const TARGB8888* useMask = !toMask && maskLevel != 255 ? &mask : nullptr;
  const TALSGPolyData p = To2D(e.poly, float(shiftY));
  // A masked method is mapped back to its plain method by subtracting the same offset that
  // recording added.
  const uint32_t method = toMask ? e.Method - (alMaskPolygon - alPolygon) : e.Method;
  const int32_t blend = int32_t(e.BlendMode), filter = int32_t(e.TexFilter1);
  switch (method) {
    case alPolygon:
      if (e.src1)
        e.src1->DrawPolygon(into, p, e.AddColor, e.MulColor, int32_t(e.Alpha), blend, filter, useMask, sl, el);
      else
        into.DrawPolygonFill(p, e.AddColor, e.MulColor, int32_t(e.Alpha), blend, useMask, sl, el);
      break;
    case alPolygonMosaic:
      // A mosaic without a source draws nothing; Option1 is passed for both block width and block
      // height.
      if (e.src1)
        e.src1->DrawPolygonMosaic(into, p, e.AddColor, e.MulColor, int32_t(e.Alpha), e.Option1, e.Option1, blend,
                                  filter, useMask, sl, el);
      break;
    case al2Blend:
    case al2Fade:
    case al2Mask:
    case al2Overlap:
      if (e.src1 && e.src2)
        e.src1->DrawPolygonMulti(into, *e.src2, p, e.AddColor, e.MulColor, int32_t(e.Alpha), e.Option1, e.Option2,
                                 blend, MultiOf(method), filter, useMask, sl, el);
      break;
    case alAlphaFadeBlend:
      if (e.src1)
        e.src1->AlphaFadeBlend(into, 0, -shiftY, 0, 0, e.src1->Width(), e.src1->Height(), int32_t(e.Alpha), e.Option1,
                               FOldRuleFadeMode, sl, el);
      break;
    case alMosicFadeBlend:
      // The mosaic reads from and writes to the same surface.
      into.MosicFadeBlend(into, 0, 0, FWidth, FHeight, e.Option1, int32_t(e.Alpha), blend, sl, el);
      break;
    default: break;
  }
}

// ---------------------------------------------------------------- files

bool TARGB8888CellDraw::SaveBMPToStream(TMemoryStream& ss, std::string& error) {
  // The alpha of the whole surface is set to 255 before encoding, and it stays changed afterwards.
  FSurface.FillAlpha(0, 0, FWidth, FHeight, 255);
  return FSurface.SaveBmpToStream(ss, 24, error);
}

bool TARGB8888CellDraw::SaveJPGToStream(TMemoryStream& ss, int32_t level, std::string& error) {
  FSurface.FillAlpha(0, 0, FWidth, FHeight, 255);
  return FSurface.SaveJpegToStream(ss, level, error);
}

bool TARGB8888CellDraw::SavePNGToStream(TMemoryStream& ss, int32_t level, std::string& error) {
  FSurface.FillAlpha(0, 0, FWidth, FHeight, 255);
  return FSurface.SavePngToStream(ss, level, true, error);
}

bool TARGB8888CellDraw::TakeFrame(const TARGB8888& picture, bool ok) {
  if (!ok) return false;
  // Only the overlapping region is copied: an 800 by 600 picture into a 640 by 480 surface fills
  // it from the top left.
  const int32_t w = std::min(picture.Width(), FWidth), h = std::min(picture.Height(), FHeight);
  FSurface.BMP()->Copy(*picture.BMP(), 0, 0, 0, 0, w, h, 0);
  FSurface.IDRefresh();
  // Every band is redrawn by the next frame.
  AllRefresh();
  return true;
}

bool TARGB8888CellDraw::LoadBMPFromStream(TMemoryStream& ss, std::string& error) {
  TARGB8888 p;
  return TakeFrame(p, p.LoadBmpFromStream(ss, error));
}

bool TARGB8888CellDraw::LoadJPGFromStream(TMemoryStream& ss, std::string& error) {
  TARGB8888 p;
  return TakeFrame(p, p.LoadJpegFromStream(ss, error));
}

bool TARGB8888CellDraw::LoadPNGFromStream(TMemoryStream& ss, std::string& error) {
  TARGB8888 p;
  // The PNG loader is also given the thread pool.
  return TakeFrame(p, p.LoadPngFromStream(ss, error, FMultiCoreManager));
}

// ---------------------------------------------------------------- output

void TARGB8888CellDraw::GetBltRect(bool allRefresh, int32_t& y1, int32_t& y2) const {
  if (allRefresh) {
    y1 = 0, y2 = FHeight;
    return;
  }
  // With no band redrawn the range stays 0 to 0, so GetBltSkip reports true.
  y1 = y2 = 0;
  int32_t first = -1, last = -1;
  for (int32_t k = 0; k < FCellCount; ++k)
    if (FRedrawn[size_t(k)]) {
      if (first < 0) first = k;
      last = k;
    }
  if (first < 0) return;
  // The range runs from the first to the last redrawn band, including unchanged bands between
  // them: bands 1 and 3 with a band height of 32 give 32 to 128.
  y1 = first * CellHeight;
  y2 = std::min((last + 1) * CellHeight, FHeight);
}

bool TARGB8888CellDraw::GetBltSkip(bool allRefresh) const {
  int32_t y1, y2;
  GetBltRect(allRefresh, y1, y2);
  return y1 >= y2;
}

void TARGB8888CellDraw::BltToCallback(const std::function<void(int32_t, const uint32_t*, int32_t)>& row,
                                      bool allRefresh, bool interlace) const {
  int32_t y1, y2;
  GetBltRect(allRefresh, y1, y2);
  const TALSGBitmap* b = FSurface.BMP();
  for (int32_t y = y1; y < y2; ++y) {
    // With interlace only rows of the current parity are passed to the callback.
    if (interlace && (y & 1) != FInterlaceParity) continue;
    row(y, b->ScanLine(y), FWidth);
  }
}

}  // namespace kel
