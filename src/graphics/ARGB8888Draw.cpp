// TARGB8888: the drawing operations beyond the polygon forms, with this
// picture as the source.
//
// RotBlend builds a polygon and goes through DrawPolygon.  The others work
// on pixels directly: a nearest stretch and two reductions, an overlap-safe
// copy, the motion blur's average, the rule fade and the mosaic fade.  All
// of them clip to both pictures and to the band sl .. el - 1 of destination
// rows, skip the rows of the destination's interlace parity and read this
// picture through its offset.
//
// Index:
//   helpers            source window, band rows, alpha flag, index maps
//   RotBlend
//   NearesStretch, NearReduction, NearReductionFast
//   MultiSafeCopy
//   MotionBlur
//   AlphaFadeBlend
//   MosicFadeBlend
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "graphics/ARGB8888.h"

namespace kel {

namespace {

// ---------------------------------------------------------------- helpers

// The part of a picture that can be read as a source: picture pixel (x, y)
// is bitmap pixel (x + OffX, y + OffY); X1 <= x < X2, Y1 <= y < Y2 are
// inside both the picture and its bitmap.
struct TSourceWindow {
  const TALSGBitmap* Bmp = nullptr;
  int32_t OffX = 0, OffY = 0;
  int32_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  bool Empty() const { return !Bmp || X1 >= X2 || Y1 >= Y2; }
  const uint32_t* Row(int32_t y) const { return Bmp->ScanLine(y + OffY) + OffX; }
};

TSourceWindow MakeWindow(const TALSGBitmap* b, int32_t w, int32_t h, int32_t offX, int32_t offY) {
  TSourceWindow s;
  if (!b) return s;
  s.Bmp = b;
  s.OffX = offX, s.OffY = offY;
  s.X1 = int32_t(std::max<int64_t>(0, -int64_t(offX)));
  s.Y1 = int32_t(std::max<int64_t>(0, -int64_t(offY)));
  s.X2 = int32_t(std::clamp<int64_t>(std::min<int64_t>(w, int64_t(b->Width()) - offX), 0, INT32_MAX));
  s.Y2 = int32_t(std::clamp<int64_t>(std::min<int64_t>(h, int64_t(b->Height()) - offY), 0, INT32_MAX));
  return s;
}

// A draw whose destination is its own source reads a copy of the source
// taken before it (keep holds the copy).
TSourceWindow Detached(TSourceWindow s, const TALSGBitmap* d, std::unique_ptr<TALSGBitmap>& keep) {
  if (!d || s.Bmp != d) return s;
  keep = std::make_unique<TALSGBitmap>();
  keep->Assign(*d);
  s.Bmp = keep.get();
  return s;
}

// Destination rows a call may write: the band within the picture.
struct TRows {
  int32_t Y1, Y2;
};
TRows BandRows(const TALSGBitmap& d, int32_t sl, int32_t el) {
  return {std::max(sl, 0), std::min(el, d.Height())};
}

bool SkipRow(const TALSGBitmap& d, int32_t y) { return d.InterlaceIndex() >= 0 && (y & 1) == d.InterlaceIndex(); }

// After pixels were copied into dest: scan lines no longer describe its
// rows, and copied translucency makes an opaque picture one with alpha.
// The flag is written only when it changes, so opaque bands copied into an
// opaque picture at once never touch it.  (Blends leave the flag alone, as
// the polygon drawer does.)
void NoteStored(TARGB8888& dest, bool translucent) {
  TALSGBitmap* b = dest.BMP();
  const TALSGAlphaFlag was = b->AlphaFlag();
  TALSGAlphaFlag now = was;
  if (was == afAlphaScanLine || (was == afNoAlpha && translucent)) now = afAlpha;
  if (now == was) return;
  b->SetAlphaFlag(now);
  dest.AlphaFlagRefresh();
}

bool Translucent(const uint32_t* p, int32_t n) {
  uint32_t all = 0xFF000000u;
  for (int32_t i = 0; i < n; ++i) all &= p[i];
  return (all >> 24) != 0xFF;
}

// An unscaled rectangle clipped: source sx .. sx + w - 1 (rows sy ..) onto
// dest dx .. (rows dy ..), inside the source window, the destination and
// the band.
struct TRectClip {
  int32_t sx, sy, dx, dy, w, h;
};
bool ClipRect(const TSourceWindow& src, const TALSGBitmap& d, const TRows& rows, int32_t dx, int32_t dy, int32_t sx1,
              int32_t sy1, int32_t sx2, int32_t sy2, TRectClip& c) {
  if (src.Empty()) return false;
  int64_t x1 = std::max(sx1, src.X1), y1 = std::max(sy1, src.Y1);
  int64_t x2 = std::min(sx2, src.X2), y2 = std::min(sy2, src.Y2);
  // Where the clipped source's corner lands, then clipped to the
  // destination and the band.
  int64_t ox = int64_t(dx) + (x1 - sx1), oy = int64_t(dy) + (y1 - sy1);
  if (ox < 0) x1 -= ox, ox = 0;
  if (oy < rows.Y1) y1 += rows.Y1 - oy, oy = rows.Y1;
  x2 = std::min<int64_t>(x2, x1 + (int64_t(d.Width()) - ox));
  y2 = std::min<int64_t>(y2, y1 + (int64_t(rows.Y2) - oy));
  if (x1 >= x2 || y1 >= y2) return false;
  c = {int32_t(x1), int32_t(y1), int32_t(ox), int32_t(oy), int32_t(x2 - x1), int32_t(y2 - y1)};
  return true;
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Rectangles this large are refused, which keeps the index arithmetic
// below within 64 bits.
constexpr int64_t kMaxSpan = int64_t(1) << 30;

// For destination indices i = 0 .. count - 1 of a span of dn pixels
// showing sn source pixels from s0: the source index under the centre of
// each, or -1 when it lies outside lo .. hi - 1.
std::vector<int32_t> NearestMap(int64_t first, int64_t count, int64_t dn, int64_t s0, int64_t sn, int32_t lo,
                                int32_t hi) {
  std::vector<int32_t> map(size_t(std::max<int64_t>(count, 0)));
  for (int64_t k = 0; k < count; ++k) {
    const int64_t i = first + k;
    const int64_t s = s0 + FloorDiv((2 * i + 1) * sn, 2 * dn);
    map[size_t(k)] = s >= lo && s < hi ? int32_t(s) : -1;
  }
  return map;
}

// The source pixels whose centres fall into destination pixel i: source
// index j belongs when i <= (j - s0 + 0.5) * dn / sn < i + 1.  Empty for
// enlargements.
void CentreCell(int64_t i, int64_t dn, int64_t s0, int64_t sn, int64_t& from, int64_t& to) {
  // j - s0 >= i * sn / dn - 0.5, i.e. j - s0 = ceil((2 i sn - dn) / (2 dn)).
  const auto ceilDiv = [](int64_t a, int64_t b) { return -FloorDiv(-a, b); };
  from = s0 + ceilDiv(2 * i * sn - dn, 2 * dn);
  to = s0 + ceilDiv(2 * (i + 1) * sn - dn, 2 * dn);
}

// The stretch geometry shared by the three nearest operations.
struct TStretch {
  int64_t dw, dh, sw, sh;
  int32_t x1, x2;  // destination columns written (clipped)
  std::vector<int32_t> cols;
};

enum TStretchKind : uint8_t { skNearest, skAverage };

void Stretch(TSourceWindow src, TARGB8888& dest, int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2,
             int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2, int32_t sl, int32_t el, TStretchKind kind) {
  TALSGBitmap* d = dest.BMP();
  if (!d || src.Empty()) return;
  const int64_t dw = int64_t(dx2) - dx1, dh = int64_t(dy2) - dy1;
  const int64_t sw = int64_t(sx2) - sx1, sh = int64_t(sy2) - sy1;
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || dw > kMaxSpan || dh > kMaxSpan || sw > kMaxSpan ||
      sh > kMaxSpan)
    return;
  const TRows rows = BandRows(*d, sl, el);
  const int64_t x1 = std::max<int64_t>(dx1, 0), x2 = std::min<int64_t>(dx2, d->Width());
  const int64_t y1 = std::max<int64_t>(dy1, rows.Y1), y2 = std::min<int64_t>(dy2, rows.Y2);
  if (x1 >= x2 || y1 >= y2) return;
  std::unique_ptr<TALSGBitmap> keep;
  src = Detached(src, d, keep);
  const std::vector<int32_t> cols = NearestMap(x1 - dx1, x2 - x1, dw, sx1, sw, src.X1, src.X2);
  const std::vector<int32_t> srcRows = NearestMap(y1 - dy1, y2 - y1, dh, sy1, sh, src.Y1, src.Y2);
  bool translucent = false;
  for (int64_t y = y1; y < y2; ++y) {
    const int32_t sy = srcRows[size_t(y - y1)];
    if (sy < 0 || SkipRow(*d, int32_t(y))) continue;
    uint32_t* out = d->ScanLine(int32_t(y)) + x1;
    // Row cell of this destination row (for the average).
    int64_t ry1 = sy, ry2 = sy + 1;
    if (kind == skAverage) {
      CentreCell(y - dy1, dh, sy1, sh, ry1, ry2);
      ry1 = std::max<int64_t>(ry1, src.Y1), ry2 = std::min<int64_t>(ry2, src.Y2);
      if (ry1 >= ry2) ry1 = sy, ry2 = sy + 1;
    }
    uint32_t all = 0xFF000000u;
    for (int64_t x = x1; x < x2; ++x) {
      const int32_t sx = cols[size_t(x - x1)];
      if (sx < 0) continue;
      if (kind == skNearest) {
        all &= out[x - x1] = src.Row(sy)[sx];
        continue;
      }
      int64_t cx1, cx2;
      CentreCell(x - dx1, dw, sx1, sw, cx1, cx2);
      cx1 = std::max<int64_t>(cx1, src.X1), cx2 = std::min<int64_t>(cx2, src.X2);
      if (cx1 >= cx2) cx1 = sx, cx2 = sx + 1;
      uint64_t sum[4] = {0, 0, 0, 0};
      for (int64_t j = ry1; j < ry2; ++j) {
        const uint32_t* r = src.Row(int32_t(j));
        for (int64_t i = cx1; i < cx2; ++i)
          for (int c = 0; c < 4; ++c) sum[c] += (r[i] >> (8 * c)) & 0xFF;
      }
      const uint64_t count = uint64_t((ry2 - ry1) * (cx2 - cx1));
      uint32_t p = 0;
      for (int c = 0; c < 4; ++c) p |= uint32_t(sum[c] / count) << (8 * c);
      all &= out[x - x1] = p;
    }
    translucent = translucent || (all >> 24) != 0xFF;
  }
  NoteStored(dest, translucent);
}

}  // namespace

// ---------------------------------------------------------------- RotBlend

void TARGB8888::RotBlend(TARGB8888& dest, double dx1, double dy1, double dw1, double dh1, double dr1, double sx1,
                         double sy1, double sx2, double sy2, uint32_t addCol, uint32_t mulCol, int32_t alp,
                         int32_t blend, int32_t filter, int32_t sl, int32_t el) const {
  const double w = Width(), h = Height();
  if (!BMP() || !dest.BMP() || alp == 0 || w < 1 || h < 1) return;
  for (const double v : {dx1, dy1, dw1, dh1, dr1, sx1, sy1, sx2, sy2})
    if (!std::isfinite(v)) return;
  const double ww = (sx2 - sx1) * dw1, hh = (sy2 - sy1) * dh1;
  const auto odd = [](double v) { return std::fmod(std::floor(std::fabs(v) + 0.5), 2.0) == 1.0; };
  const double cx = dx1 - (odd(ww) ? 0.5 : 0.0), cy = dy1 - (odd(hh) ? 0.5 : 0.0);
  // The turn keeps the engine's value of pi.
  const double angle = dr1 * 2 * 3.1415;
  const double c = std::cos(angle), s = std::sin(angle);
  const double lx[4] = {-ww / 2, ww / 2, ww / 2, -ww / 2}, ly[4] = {-hh / 2, -hh / 2, hh / 2, hh / 2};
  const double us[4] = {sx1 / w, sx2 / w, sx2 / w, sx1 / w}, vs[4] = {sy1 / h, sy1 / h, sy2 / h, sy2 / h};
  TALSGPolyData p;
  for (int i = 0; i < 4; ++i) {
    // Pixel-edge coordinates to pixel centres, as PixelRectPolygon.
    p.x[i] = float(cx + lx[i] * c - ly[i] * s - 0.5);
    p.y[i] = float(cy + lx[i] * s + ly[i] * c - 0.5);
    p.tx[i] = p.tx2[i] = float(us[i]);
    p.ty[i] = p.ty2[i] = float(vs[i]);
  }
  // Into itself: the texture is a copy taken before the draw.
  const TALSGBitmap* texture = BMP();
  std::unique_ptr<TALSGBitmap> keep;
  if (texture == dest.BMP()) {
    keep = std::make_unique<TALSGBitmap>();
    keep->Assign(*texture);
    texture = keep.get();
  }
  dest.BMP()->DrawPolygon(ToBitmapSpace(p, false), texture, alp, mulCol, addCol, RasterBlendMode(blend),
                          RasterFilter(filter), nullptr, sl, el);
}

// ---------------------------------------------------------------- nearest stretch and reductions

void TARGB8888::NearesStretch(TARGB8888& dest, int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2, int32_t sx1,
                              int32_t sy1, int32_t sx2, int32_t sy2, int32_t sl, int32_t el) const {
  Stretch(MakeWindow(BMP(), Width(), Height(), FOffsetX, FOffsetY), dest, dx1, dy1, dx2, dy2, sx1, sy1, sx2, sy2, sl,
          el, skNearest);
}

void TARGB8888::NearReduction(TARGB8888& dest, int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2, int32_t sx1,
                              int32_t sy1, int32_t sx2, int32_t sy2, int32_t sl, int32_t el) const {
  Stretch(MakeWindow(BMP(), Width(), Height(), FOffsetX, FOffsetY), dest, dx1, dy1, dx2, dy2, sx1, sy1, sx2, sy2, sl,
          el, skAverage);
}

void TARGB8888::NearReductionFast(TARGB8888& dest, int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2, int32_t sx1,
                                  int32_t sy1, int32_t sx2, int32_t sy2, int32_t sl, int32_t el) const {
  NearesStretch(dest, dx1, dy1, dx2, dy2, sx1, sy1, sx2, sy2, sl, el);
}

// ---------------------------------------------------------------- MultiSafeCopy

void TARGB8888::MultiSafeCopy(TARGB8888& dest, int32_t dx, int32_t dy, int32_t sx1, int32_t sy1, int32_t sx2,
                              int32_t sy2, uint32_t orMask, int32_t sl, int32_t el) const {
  TALSGBitmap* d = dest.BMP();
  const TSourceWindow src = MakeWindow(BMP(), Width(), Height(), FOffsetX, FOffsetY);
  if (!d) return;
  TRectClip c;
  if (!ClipRect(src, *d, BandRows(*d, sl, el), dx, dy, sx1, sy1, sx2, sy2, c)) return;
  // In place, rows are taken in the order that reads every source row
  // before it is overwritten; memmove covers overlap within a row.
  const bool bottomFirst = src.Bmp == d && c.dy > c.sy + src.OffY;
  bool translucent = false;
  for (int32_t k = 0; k < c.h; ++k) {
    const int32_t i = bottomFirst ? c.h - 1 - k : k;
    if (SkipRow(*d, c.dy + i)) continue;
    uint32_t* out = d->ScanLine(c.dy + i) + c.dx;
    std::memmove(out, src.Row(c.sy + i) + c.sx, size_t(c.w) * sizeof(uint32_t));
    if (orMask != 0)
      for (int32_t x = 0; x < c.w; ++x) out[x] |= orMask;
    translucent = translucent || Translucent(out, c.w);
  }
  NoteStored(dest, translucent);
}

// ---------------------------------------------------------------- MotionBlur

void TARGB8888::MotionBlur(TARGB8888& dest, int32_t dx, int32_t dy, int32_t sx1, int32_t sy1, int32_t sx2,
                           int32_t sy2, int32_t weight, int32_t sl, int32_t el) const {
  TALSGBitmap* d = dest.BMP();
  TSourceWindow src = MakeWindow(BMP(), Width(), Height(), FOffsetX, FOffsetY);
  weight = std::clamp(weight, 0, 256);
  if (!d || weight == 0) return;
  TRectClip c;
  if (!ClipRect(src, *d, BandRows(*d, sl, el), dx, dy, sx1, sy1, sx2, sy2, c)) return;
  std::unique_ptr<TALSGBitmap> keep;
  src = Detached(src, d, keep);
  const bool half = weight == 128;
  const uint32_t ws = uint32_t(weight), wd = 256 - ws;
  for (int32_t i = 0; i < c.h; ++i) {
    if (SkipRow(*d, c.dy + i)) continue;
    uint32_t* out = d->ScanLine(c.dy + i) + c.dx;
    const uint32_t* in = src.Row(c.sy + i) + c.sx;
    for (int32_t x = 0; x < c.w; ++x) {
      const uint32_t s = in[x], o = out[x];
      if (half) {
        out[x] = ((s >> 1) & 0x7F7F7F7Fu) + ((o >> 1) & 0x7F7F7F7Fu);
        continue;
      }
      uint32_t p = 0;
      for (int sh = 0; sh < 32; sh += 8)
        p |= ((((s >> sh) & 0xFF) * ws >> 8) + (((o >> sh) & 0xFF) * wd >> 8)) << sh;
      out[x] = p;
    }
  }
}

// ---------------------------------------------------------------- AlphaFadeBlend

void TARGB8888::AlphaFadeBlend(TARGB8888& dest, int32_t dx, int32_t dy, int32_t sx1, int32_t sy1, int32_t sx2,
                               int32_t sy2, int32_t alp, int32_t level, bool oldRuleFadeMode, int32_t sl,
                               int32_t el) const {
  TALSGBitmap* d = dest.BMP();
  TSourceWindow src = MakeWindow(BMP(), Width(), Height(), FOffsetX, FOffsetY);
  if (!d || alp == 0) return;
  TRectClip c;
  if (!ClipRect(src, *d, BandRows(*d, sl, el), dx, dy, sx1, sy1, sx2, sy2, c)) return;
  std::unique_ptr<TALSGBitmap> keep;
  src = Detached(src, d, keep);
  const int32_t a = std::clamp(alp, 0, 255);
  const int32_t L = std::min(level & 15, 7), step = 1 << L, cut = 256 / step;
  const bool reversed = oldRuleFadeMode != ((level & 0x80) != 0);
  const int32_t thr = ((reversed ? a : 255 - a) * (cut + 255)) / 255 - cut;
  // The weight of every rule value.
  int32_t weight[256];
  for (int32_t r = 0; r < 256; ++r) {
    const int32_t e = std::clamp((r - thr) * step, 0, 255);
    weight[r] = (e >> 1) + (e >> 7);
  }
  for (int32_t i = 0; i < c.h; ++i) {
    if (SkipRow(*d, c.dy + i)) continue;
    uint32_t* out = d->ScanLine(c.dy + i) + c.dx;
    const uint32_t* in = src.Row(c.sy + i) + c.sx;
    for (int32_t x = 0; x < c.w; ++x) {
      const uint32_t s = in[x], o = out[x];
      const int32_t w = weight[s >> 24];
      uint32_t p = 0;
      for (int sh = 0; sh < 32; sh += 8) {
        const int32_t sv = int32_t((s >> sh) & 0xFF), dv = int32_t((o >> sh) & 0xFF);
        const int32_t v = reversed ? sv + (((dv - sv) * w) >> 7) : dv + (((sv - dv) * w) >> 7);
        p |= uint32_t(std::clamp(v, 0, 255)) << sh;
      }
      out[x] = p;
    }
  }
}

// ---------------------------------------------------------------- MosicFadeBlend

void TARGB8888::MosicFadeBlend(TARGB8888& dest, int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2, int32_t level,
                               int32_t alp, int32_t blend, int32_t sl, int32_t el) const {
  TALSGBitmap* d = dest.BMP();
  const TSourceWindow src = MakeWindow(BMP(), Width(), Height(), FOffsetX, FOffsetY);
  level = std::clamp(level, 0, 255);
  if (!d || src.Empty() || alp == 0 || level == 0) return;
  const int32_t shift = 1 + level * 9 / 255;  // blocks of 1 << shift
  const TRows rows = BandRows(*d, sl, el);
  const int32_t x1 = std::max(dx1, 0), x2 = std::min(dx2, d->Width());
  const int32_t y1 = std::max(dy1, rows.Y1), y2 = std::min(dy2, rows.Y2);
  if (x1 >= x2 || y1 >= y2) return;
  const TColorStage stage(0xFFFFFF, 0, alp);
  const TALSGBlendMode mode = RasterBlendMode(blend);
  // The samples of the current row of blocks, read before any of its rows
  // is written.
  const int32_t bx1 = x1 >> shift, bx2 = ((x2 - 1) >> shift) + 1;
  std::vector<uint32_t> samples(size_t(bx2 - bx1));
  int32_t sampleRow = -1;
  for (int32_t y = y1; y < y2; ++y) {
    if (SkipRow(*d, y)) continue;
    const int32_t by = (y >> shift) << shift;
    if (by != sampleRow) {
      sampleRow = by;
      const uint32_t* r = src.Row(std::clamp(by, src.Y1, src.Y2 - 1));
      for (int32_t b = bx1; b < bx2; ++b) samples[size_t(b - bx1)] = r[std::clamp(b << shift, src.X1, src.X2 - 1)];
    }
    uint32_t* out = d->ScanLine(y);
    for (int32_t x = x1; x < x2; ++x) {
      TLanes t = Unpack(samples[size_t((x >> shift) - bx1)]);
      ApplyPipeline(t, -1, stage);
      out[x] = BlendLanes(mode, t, out[x]);
    }
  }
}

}  // namespace kel
