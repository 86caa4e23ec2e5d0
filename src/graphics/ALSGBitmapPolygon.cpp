// The polygon drawer of TALSGBitmap: scan conversion into the span records,
// then per row a span of pixels sampled from the texture(s) in 16.16 fixed
// point and put through the colour pipeline and the blend.
#include <algorithm>
#include <cmath>

#include "graphics/ALSGBitmap.h"
#include "graphics/BlendRows.h"

namespace kel {

struct TALSGBitmap::TDraw {
  // What every kind of draw has.
  TDraw(int32_t alp, uint32_t mulCol, uint32_t addCol, TALSGBlendMode mode, const TALSGBitmap* mask, int32_t maskY1,
        int32_t maskY2)
      : Alp(alp), MulCol(mulCol), AddCol(addCol), Mode(mode), Mask(mask), MaskY1(maskY1), MaskY2(maskY2) {}

  const TALSGBitmap* Src = nullptr;
  const TALSGBitmap* Src2 = nullptr;  // two-texture draws
  bool Fill = false;
  int32_t Alp = 255, Alp2 = 0, Alp3 = 0;
  uint32_t MulCol = 0xFFFFFF, AddCol = 0;
  TALSGBlendMode Mode = bmAlpha;
  TALSGMultiBlend Multi = mbNone;
  TALSGTextureFilter Filter = tfPoint;
  const TALSGBitmap* Mask = nullptr;
  int32_t MaskY1 = 0, MaskY2 = 65535;
  int32_t BoxX = 0, BoxY = 0;  // mosaic cells in texels; 0: none
};

namespace {

bool gAlertLinear = false, gAlertJaggy = false;
bool gFastPaths = true;

constexpr double kCeil = 0.99999237;  // "just below 1": rounds a crossing up to the next pixel centre
constexpr double kThin = 0.001;

// trunc(v) limited to lo .. hi, for any v (huge and negative ones too).
int32_t TruncClamp(double v, int32_t lo, int32_t hi) {
  if (!(v > lo)) return lo;
  if (!(v < hi)) return hi;
  return std::clamp(int32_t(std::trunc(v)), lo, hi);
}

double Snap(double v) { return std::floor(v * 1024.0 + 0.5) / 1024.0; }

int64_t Fixed(double v) {
  // Far beyond any picture: kept in range so that stepping cannot overflow.
  return int64_t(std::floor(std::clamp(v, -1e9, 1e9) * 65536.0 + 0.5));
}

double Frac(double v) { return v - std::floor(v); }

bool AlignedQuad(const float* x, const float* y) { return x[0] == x[3] && x[1] == x[2] && y[0] == y[1] && y[3] == y[2]; }

bool OneToOne(const TALSGPolyData& p, const float* tx, const float* ty) {
  const double dw = double(p.x[2]) - p.x[0], dh = double(p.y[2]) - p.y[0];
  const double tw = double(tx[2]) - tx[0], th = double(ty[2]) - ty[0];
  return dw >= 0 && dh >= 0 && tw >= 0 && th >= 0 && std::fabs(dw - tw) < 1.0 / 8192 && std::fabs(dh - th) < 1.0 / 8192;
}

// The texel nearest (u, v) in 16.16, limited to the image.
inline uint32_t SampleNearest(const TALSGBitmap& t, int64_t u, int64_t v) {
  const int32_t x = int32_t(std::clamp<int64_t>(u >> 16, 0, t.Width() - 1));
  const int32_t y = int32_t(std::clamp<int64_t>(v >> 16, 0, t.Height() - 1));
  return t.Pixel(x, y);
}

// Bilinear: the 2 x 2 texels at (u - 0.5, v - 0.5) with 7-bit fractions;
// the border ring supplies the texels just outside, and reads never go
// further out than it.
inline TLanes SampleLinear(const TALSGBitmap& t, int64_t u, int64_t v) {
  const int64_t uu = u - 32768, vv = v - 32768;
  const int32_t x = int32_t(std::clamp<int64_t>(uu >> 16, -1, t.Width() - 1));
  const int32_t y = int32_t(std::clamp<int64_t>(vv >> 16, -1, t.Height() - 1));
  const int32_t fx = int32_t((uu & 0xFFFF) >> 9), fy = int32_t((vv & 0xFFFF) >> 9);
  const uint32_t* r0 = t.ScanLine(y);
  const uint32_t* r1 = t.ScanLine(y + 1);
  const TLanes t00 = Unpack(r0[x]), t10 = Unpack(r0[x + 1]), t01 = Unpack(r1[x]), t11 = Unpack(r1[x + 1]);
  TLanes out{};
  for (size_t i = 0; i < 4; ++i) {
    const int32_t top = t00[i] + (((t10[i] - t00[i]) * fx) >> 7);
    const int32_t bottom = t01[i] + (((t11[i] - t01[i]) * fx) >> 7);
    out[i] = top + (((bottom - top) * fy) >> 7);
  }
  return out;
}

inline TLanes Sample(const TALSGBitmap& t, int64_t u, int64_t v, bool linear) {
  return linear ? SampleLinear(t, u, v) : Unpack(SampleNearest(t, u, v));
}

// A mosaic box: a power of two from 2 to 2048 (rounded down), or 0.
int32_t MosaicBox(int32_t b) {
  if (b < 2) return 0;
  int32_t p = 2;
  while (p * 2 <= std::min(b, 2048)) p *= 2;
  return p;
}

// The centre of the cell holding (u, v).
inline int64_t CellCentre(int64_t u, int32_t box) {
  if (box == 0) return u;
  return (((u >> 16) & ~int64_t(box - 1)) << 16) + 32768;
}

// What the pixel loop of one draw needs, the same for every row.
struct TDrawContext {
  const TALSGBitmap* Src;
  const TALSGBitmap* Src2;
  bool Fill, Multi, Linear1, Linear2;
  uint32_t FillColour;
  int32_t BoxX, BoxY;
  TALSGMultiBlend MultiMode;
  int32_t Alp2, Alp3;
  const TColorStage* Stage;
};

// One row's span: pixels x0 .. x1 with their texture positions and steps,
// and the source columns kept (KeepLo INT32_MIN: all).
struct TRowJob {
  uint32_t* Row;
  const uint32_t* MaskRow;
  int32_t X0, X1;
  int64_t U, V, U2, V2, SU, SV, SU2, SV2;
  int32_t KeepLo, KeepHi;
};

// Sample, pipeline and blend along a span, the blend mode fixed.
template <TALSGBlendMode M>
void PixelRow(const TDrawContext& c, TRowJob j) {
  for (int32_t x = j.X0; x <= j.X1; ++x, j.U += j.SU, j.V += j.SV, j.U2 += j.SU2, j.V2 += j.SV2) {
    TLanes t;
    if (c.Fill) {
      t = Unpack(c.FillColour);
    } else {
      const int64_t cu = CellCentre(j.U, c.BoxX), cv = CellCentre(j.V, c.BoxY);
      if (j.KeepLo != INT32_MIN) {
        const int64_t column = cu >> 16;
        if (column < j.KeepLo || column >= j.KeepHi) continue;
      }
      t = Sample(*c.Src, cu, cv, c.Linear1);
      if (c.Multi) t = CombineTexels(c.MultiMode, t, Sample(*c.Src2, j.U2, j.V2, c.Linear2), c.Alp2, c.Alp3);
    }
    ApplyPipeline(t, j.MaskRow ? int32_t(j.MaskRow[x] & 0xFF) : -1, *c.Stage);
    j.Row[x] = BlendT<M>(t, j.Row[x]);
  }
}

using TPixelRow = void (*)(const TDrawContext&, TRowJob);

TPixelRow PixelRowFor(TALSGBlendMode m) {
  static constexpr TPixelRow kRows[BlendModeCount] = {
      &PixelRow<bmNoAlpha>,  &PixelRow<bmAlpha>,    &PixelRow<bmLuminanceAlpha>, &PixelRow<bmCopyAlpha>,
      &PixelRow<bmScreen>,   &PixelRow<bmModulate>, &PixelRow<bmAbs>,            &PixelRow<bmHigh>,
      &PixelRow<bmLow>,      &PixelRow<bmAdd>,      &PixelRow<bmSub>,            &PixelRow<bmSubNot>,
      &PixelRow<bmOverlay>,  &PixelRow<bmHardlight>, &PixelRow<bmExclusion>,     &PixelRow<bmLinearlight>,
      &PixelRow<bmPinLight>};
  return kRows[m < BlendModeCount ? m : bmAlpha];
}

}  // namespace

void TALSGBitmap::SetFastPaths(bool on) { gFastPaths = on; }

void TALSGBitmap::SetAlerts(bool linear, bool jaggy) {
  gAlertLinear = linear;
  gAlertJaggy = jaggy;
}

void TALSGBitmap::DrawPolygon(const TALSGPolyData& poly, const TALSGBitmap* src, int32_t alp, uint32_t mulCol,
                              uint32_t addCol, TALSGBlendMode mode, TALSGTextureFilter filter,
                              const TALSGBitmap* mask, int32_t maskY1, int32_t maskY2) {
  TDraw d(alp, mulCol, addCol, mode, mask, maskY1, maskY2);
  d.Src = src;
  d.Filter = filter;
  DrawCore(poly, d);
}

void TALSGBitmap::DrawPolygonFill(const TALSGPolyData& poly, int32_t alp, uint32_t mulCol, uint32_t addCol,
                                  TALSGBlendMode mode, const TALSGBitmap* mask, int32_t maskY1, int32_t maskY2) {
  TDraw d(alp, mulCol, addCol, mode, mask, maskY1, maskY2);
  d.Fill = true;
  DrawCore(poly, d);
}

void TALSGBitmap::DrawPolygonMulti(const TALSGPolyData& poly, const TALSGBitmap* src, const TALSGBitmap* src2,
                                   int32_t alp, int32_t alp2, int32_t alp3, uint32_t mulCol, uint32_t addCol,
                                   TALSGBlendMode mode, TALSGMultiBlend multi, TALSGTextureFilter filter,
                                   const TALSGBitmap* mask, int32_t maskY1, int32_t maskY2) {
  TDraw d(alp, mulCol, addCol, mode, mask, maskY1, maskY2);
  d.Src = src;
  d.Src2 = multi == mbNone ? nullptr : src2;
  d.Alp2 = alp2;
  d.Alp3 = alp3;
  d.Multi = multi;
  d.Filter = filter;
  if (multi != mbNone && (!src2 || src2->Width() < 1 || src2->Height() < 1)) return;
  DrawCore(poly, d);
}

void TALSGBitmap::DrawPolygonMosaic(const TALSGPolyData& poly, const TALSGBitmap* src, int32_t alp, uint32_t mulCol,
                                    uint32_t addCol, int32_t boxX, int32_t boxY, TALSGBlendMode mode,
                                    TALSGTextureFilter filter, const TALSGBitmap* mask, int32_t maskY1,
                                    int32_t maskY2) {
  TDraw d(alp, mulCol, addCol, mode, mask, maskY1, maskY2);
  d.Src = src;
  d.Filter = filter;
  d.BoxX = MosaicBox(boxX);
  d.BoxY = MosaicBox(boxY);
  DrawCore(poly, d);
}

void TALSGBitmap::DrawCore(const TALSGPolyData& poly, const TDraw& draw) {
  if (draw.Alp <= 0 || FWidth < 1 || FHeight < 1) return;
  const TALSGBitmap* src = draw.Src;
  const TALSGBitmap* src2 = draw.Src2;
  if (!draw.Fill && (!src || src->Width() < 1 || src->Height() < 1)) return;
  const bool multi = src2 != nullptr;
  const int n = poly.Point == 3 ? 3 : 4;

  // Corners: texture coordinates clamped to 0..1 and scaled to texels, then
  // everything snapped to 1/1024.
  TALSGPolyData p = poly;
  for (int i = 0; i < n; ++i) {
    for (const float v : {p.x[i], p.y[i], p.tx[i], p.ty[i], p.tx2[i], p.ty2[i]})
      if (!std::isfinite(v)) return;
    if (draw.Fill) {
      p.tx[i] = p.ty[i] = 0;
    } else {
      p.tx[i] = float(Snap(std::clamp(double(p.tx[i]), 0.0, 1.0) * src->Width()));
      p.ty[i] = float(Snap(std::clamp(double(p.ty[i]), 0.0, 1.0) * src->Height()));
    }
    if (multi) {
      p.tx2[i] = float(Snap(std::clamp(double(p.tx2[i]), 0.0, 1.0) * src2->Width()));
      p.ty2[i] = float(Snap(std::clamp(double(p.ty2[i]), 0.0, 1.0) * src2->Height()));
    } else {
      p.tx2[i] = p.ty2[i] = 0;
    }
    p.x[i] = float(Snap(std::clamp(double(p.x[i]), -1e8, 1e8)));
    p.y[i] = float(Snap(std::clamp(double(p.y[i]), -1e8, 1e8)));
  }

  // The shape decides how spans step.
  const bool aligned = n == 4 && AlignedQuad(p.x, p.y) && (draw.Fill || AlignedQuad(p.tx, p.ty)) &&
                       (!multi || AlignedQuad(p.tx2, p.ty2));
  const bool one = aligned && !draw.Fill && OneToOne(p, p.tx, p.ty) && (!multi || OneToOne(p, p.tx2, p.ty2));
  const bool general = !aligned;

  bool linear1, linear2;
  if (multi) {
    linear1 = draw.Filter == tfLinear || draw.Filter == tfLinearPoint;
    linear2 = draw.Filter == tfLinear || draw.Filter == tfPointLinear;
  } else {
    linear1 = linear2 = draw.Filter == tfLinear || draw.Filter == tfLinearPoint;
  }
  if (one && (linear1 || linear2)) {
    // Samples that land on texel centres need no blending.
    const auto centred = [](double v) { return v > 0.49609375 && v < 0.50390625; };
    const auto onTexel = [](double v) { return Frac(v) <= 0.00390625 || Frac(v) >= 1 - 0.00390625; };
    bool hit = centred(Frac(p.x[0])) && centred(Frac(p.y[0])) && onTexel(p.tx[0]) && onTexel(p.ty[0]);
    if (multi) hit = hit && onTexel(p.tx2[0]) && onTexel(p.ty2[0]);
    if (hit) linear1 = linear2 = false;
  }
  if (!multi) linear2 = false;

  uint32_t mulCol = draw.MulCol, addCol = draw.AddCol;
  if (!draw.Fill && ((gAlertLinear && (linear1 || linear2)) || (gAlertJaggy && !linear1 && !linear2 && !one))) {
    mulCol = 0x444444;
    addCol = 0x6666FF;
  }
  // A solid fill is its colour; only the add stage applies to it.
  const TColorStage stage = draw.Fill ? TColorStage(0xFFFFFF, addCol, 255) : TColorStage(mulCol, addCol, draw.Alp);
  const uint32_t fillColour = (draw.MulCol & 0xFFFFFF) | (uint32_t(std::min(draw.Alp, 255)) << 24);

  // Rows to consider.
  double ymin = p.y[0], ymax = p.y[0];
  for (int i = 1; i < n; ++i) ymin = std::min(ymin, double(p.y[i])), ymax = std::max(ymax, double(p.y[i]));
  const int32_t lo = std::max(std::max(draw.MaskY1, 0), TruncClamp(ymin - 2, 0, FHeight - 1));
  const int32_t hi = std::min(std::min(draw.MaskY2 - 1, FHeight - 1), TruncClamp(ymax + 2, 0, FHeight - 1));
  if (lo > hi) return;
  InitScanData(lo, hi);
  const auto skipRow = [this](int32_t y) { return FInterlaceIndex >= 0 && (y & 1) == FInterlaceIndex; };

  // Scan conversion: every edge, running downward, crosses the rows it
  // covers; each row keeps its leftmost and rightmost crossing.
  for (int i = 0; i < n; ++i) {
    int a = i, b = (i + 1) % n;
    if (p.y[a] > p.y[b]) std::swap(a, b);
    const double ytop = p.y[a], ybot = p.y[b], dy = ybot - ytop;
    if (dy < kThin || ybot < lo || ytop > hi) continue;
    const int32_t e1 = std::max(lo, TruncClamp(ytop + kCeil, lo, hi));
    const int32_t e2 = std::min(hi, TruncClamp(ybot, lo, hi));
    const double sx = (double(p.x[b]) - p.x[a]) / dy;
    const double stx = (double(p.tx[b]) - p.tx[a]) / dy, sty = (double(p.ty[b]) - p.ty[a]) / dy;
    const double stx2 = (double(p.tx2[b]) - p.tx2[a]) / dy, sty2 = (double(p.ty2[b]) - p.ty2[a]) / dy;
    for (int32_t y = e1; y <= e2; ++y) {
      if (skipRow(y)) continue;
      const double t = std::max(0.0, y - ytop);
      const float x = float(p.x[a] + t * sx);
      TALSGScanData& s = FScanData[size_t(y)];
      if (x < s.minX) {
        s.minX = x;
        s.minTx = float(p.tx[a] + t * stx);
        s.minTy = float(p.ty[a] + t * sty);
        s.minTx2 = float(p.tx2[a] + t * stx2);
        s.minTy2 = float(p.ty2[a] + t * sty2);
      }
      if (x > s.maxX) {
        s.maxX = x;
        s.maxTx = float(p.tx[a] + t * stx);
        s.maxTy = float(p.ty[a] + t * sty);
        s.maxTx2 = float(p.tx2[a] + t * stx2);
        s.maxTy2 = float(p.ty2[a] + t * sty2);
      }
    }
  }

  const bool useMask = draw.Mask && draw.Mask->Width() == FWidth && draw.Mask->Height() == FHeight;
  const bool alphaSkip = (aligned || one) && !draw.Fill && !multi && src->AlphaFlag() == afAlphaScanLine &&
                         draw.Mode != bmLuminanceAlpha && draw.Mode != bmCopyAlpha;

  // 1:1 nearest draws without a mask go by whole rows for the commonest
  // blends.
  const bool copyRows = gFastPaths && one && !linear1 && !multi && !useMask && draw.BoxX == 0 && draw.BoxY == 0 &&
                        PipelineRowMode(draw.Mode);
  const bool plain = stage.MulAll128 && stage.AddNone;

  const TDrawContext ctx{src,       src2,       draw.Fill, multi,     linear1, linear2, fillColour,
                         draw.BoxX, draw.BoxY, draw.Multi, draw.Alp2, draw.Alp3, &stage};
  const TPixelRow pixelRow = PixelRowFor(draw.Mode);

  for (int32_t y = lo; y <= hi; ++y) {
    if (skipRow(y)) continue;
    const TALSGScanData& s = FScanData[size_t(y)];
    if (!(s.maxX >= 0 && s.minX <= FWidth - 1)) continue;
    const double width = double(s.maxX) - s.minX;
    if (general ? width < 0 : width < kThin) continue;
    const int32_t x0 = TruncClamp(double(s.minX) + kCeil, 0, FWidth - 1);
    const int32_t x1 = TruncClamp(s.maxX, 0, FWidth - 1);
    if (x0 > x1) continue;
    const double span = std::max(width, 1.0);
    const double off = std::max(0.0, x0 - double(s.minX));
    // Texture steps per pixel; aligned shapes keep v for the whole row.
    const double du = (double(s.maxTx) - s.minTx) / span, dv = general ? (double(s.maxTy) - s.minTy) / span : 0;
    const double du2 = (double(s.maxTx2) - s.minTx2) / span, dv2 = general ? (double(s.maxTy2) - s.minTy2) / span : 0;
    int64_t u = Fixed(s.minTx + du * off), v = Fixed(general ? s.minTy + dv * off : double(s.minTy));
    int64_t u2 = Fixed(s.minTx2 + du2 * off), v2 = Fixed(general ? s.minTy2 + dv2 * off : double(s.minTy2));
    if (!draw.Fill && (u < -65536 || v < -65536)) continue;
    if (multi && (u2 < -65536 || v2 < -65536)) continue;
    const int64_t su = one ? 65536 : Fixed(du), sv = Fixed(dv);
    const int64_t su2 = one ? 65536 : Fixed(du2), sv2 = Fixed(dv2);

    // Transparent runs of the source row are left alone.
    int32_t keepLo = INT32_MIN, keepHi = INT32_MAX;
    if (alphaSkip && x1 - x0 + 1 >= 32) {
      const int32_t sy = int32_t(std::clamp<int64_t>((v - 32768) / 65536, 0, src->Height() - 1));
      const TALSGAlphaScanLine& r = src->AlphaScanLine(sy);
      if (r.minX != 65536 || r.maxX != 65536) {
        if (r.minX >= r.maxX) continue;
        keepLo = r.minX;
        keepHi = r.maxX;
      }
    }

    uint32_t* row = ScanLine(y);
    if (copyRows) {
      // One texel per pixel: whole runs at once, limited to the source's
      // non-transparent columns.
      const int64_t c0 = u >> 16;
      const int64_t a = std::max<int64_t>(x0, keepLo == INT32_MIN ? x0 : x0 + (keepLo - c0));
      const int64_t b = std::min<int64_t>(x1, keepLo == INT32_MIN ? x1 : x0 + (keepHi - c0) - 1);
      // Columns outside the texture (edge cases of rounding) take the
      // per-pixel way, which clamps them.
      const int64_t first = std::max<int64_t>(a, x0 - c0), last = std::min<int64_t>(b, x0 + (src->Width() - 1 - c0));
      const bool whole = first <= last ? first == a && last == b : a > b;
      if (whole && first <= last) {
        const uint32_t* texels = src->ScanLine(int32_t(std::clamp<int64_t>(v >> 16, 0, src->Height() - 1)));
        const uint32_t* from = texels + (c0 + (first - x0));
        const int32_t count = int32_t(last - first + 1);
        if (plain && draw.Mode == bmNoAlpha)
          std::copy(from, from + count, row + first);
        else if (plain && draw.Mode == bmAlpha)
          AlphaBlendRow(row + first, from, count);
        else
          PipelineBlendRow(row + first, from, count, stage, draw.Mode);
      }
      if (whole) continue;
    }
    TRowJob job{row, useMask ? draw.Mask->ScanLine(y) : nullptr, x0, x1, u, v, u2, v2, su, sv, su2, sv2,
                keepLo, keepHi};
    pixelRow(ctx, job);
  }
}

}  // namespace kel
