/*
 * Implements TALSGBitmap's storage and pixel work: allocation with the margin, border filling,
 * alpha analysis, rectangle fills and copies, and wrapped point and bilinear reads. The
 * constructor, Init and SetSize all go through Allocate, which sets the stride and resets the span
 * records and alpha scan lines. AlphaCheck scans rows through ScanAlphaRows, in bands on a worker
 * pool for large pictures, then widens the per-row ranges that the polygon drawer uses to skip
 * transparent runs. FillPixel and Copy only ever set afNoAlpha or afAlpha, so after either one the
 * scan lines are no longer trusted.
 */
#include "graphics/ALSGBitmap.h"

#include <algorithm>
#include <cmath>

#include "graphics/MultiCoreThreadManager.h"

namespace kel {

namespace {

// Sentinels for a row with no alpha pixels: min above max marks the range empty, and min/max
// merging lets any real neighbour range win.
constexpr int32_t kEmptyMin = 65536, kEmptyMax = -65536;

// A coordinate outside 0 .. n - 1 brought inside by the wrap rule (awClip
// and awBorder take the nearest edge; for awClip the caller clears alpha).
int32_t WrapCoordinate(int32_t v, int32_t n, TARGB8888Wrap mode) {
  if (v >= 0 && v < n) return v;
  switch (mode) {
    case awWrap: {
      // C++ % keeps the sign of v, so for v = -1, n = 5 this gives m = -1 and then 4.
      const int32_t m = v % n;
      return m < 0 ? m + n : m;
    }
    case awMirror: {
      // Mirrored about -0.5 as about n - 0.5: -1 reads column 0, as n reads
      // column n - 1.
      const int64_t period = 2 * int64_t(n);
      // int64 keeps 2n and -v from overflowing. For n = 3: v = -1 gives 0; v = 3 gives 6 - 3 - 1 =
      // 2; v = 5 gives 0.
      int64_t i = (v < 0 ? -int64_t(v) - 1 : int64_t(v)) % period;
      if (i >= n) i = period - i - 1;
      return int32_t(i);
    }
    default: return std::clamp(v, 0, n - 1);
  }
}

}  // namespace

TALSGBitmap::TALSGBitmap() { Allocate(2, 2); }

void TALSGBitmap::Init() {
  // Keeps the buffer when it is already 2 x 2, then zeroes every pixel, margin included.
  if (FWidth != 2 || FHeight != 2) Allocate(2, 2);
  std::fill(FBits.begin(), FBits.end(), 0u);
  FAlphaFlag = afNoAlpha;
  FInterlaceIndex = -1;
}

bool TALSGBitmap::SetSize(int32_t w, int32_t h) {
  if (w < 0 || h < 0 || w > MaxSide || h > MaxSide || int64_t(w) * h > MaxPixels) return false;
  // At the same size the pixels and the alpha flag are left untouched.
  if (w == FWidth && h == FHeight) return true;
  Allocate(w, h);
  return true;
}

void TALSGBitmap::Allocate(int32_t w, int32_t h) {
  FWidth = w;
  FHeight = h;
  // Example: w = 10 gives (10 + 4 + 3) / 4 * 4 = 16 pixels per row.
  FStride = (w + 2 * Margin + 3) / 4 * 4;
  FBits.assign(size_t(FStride) * size_t(h + 2 * Margin), 0u);
  FScanData.assign(size_t(h), TALSGScanData{});
  InitScanData(0, h - 1);
  FAlphaScanLine.assign(size_t(h), TALSGAlphaScanLine{kEmptyMin, kEmptyMax});
  FAlphaFlag = afNoAlpha;
}

void TALSGBitmap::Assign(const TALSGBitmap& src) {
  if (this == &src) return;
  FWidth = src.FWidth;
  FHeight = src.FHeight;
  FStride = src.FStride;
  FInterlaceIndex = src.FInterlaceIndex;
  FAlphaFlag = src.FAlphaFlag;
  FBits = src.FBits;
  // Span records are per-draw scratch, so they are reset rather than copied.
  FScanData.assign(src.FScanData.size(), TALSGScanData{});
  InitScanData(0, FHeight - 1);
  FAlphaScanLine = src.FAlphaScanLine;
}

void TALSGBitmap::MakeBorder() {
  // With no pixels the clamp below would read row -1.
  if (FWidth < 1 || FHeight < 1) return;
  // Every pixel of the ring takes the nearest image pixel; the corners the
  // corner pixels.
  for (int32_t y = -1; y <= FHeight; ++y) {
    const uint32_t* from = ScanLine(std::clamp(y, 0, FHeight - 1));
    uint32_t* row = ScanLine(y);
    // Only the inner ring (rows -1 and height) is filled. Margin rows copy the nearest image row,
    // and their side pixels come from that same row, which gives the corners the corner pixels.
    if (y < 0 || y >= FHeight) std::copy(from, from + FWidth, row);
    row[-1] = from[0];
    row[FWidth] = from[FWidth - 1];
  }
}

void TALSGBitmap::InitScanData(int32_t n1, int32_t n2) {
  // Out-of-range bounds are clamped, so callers may pass rows outside the picture.
  n1 = std::max(n1, 0);
  n2 = std::min(n2, FHeight - 1);
  for (int32_t y = n1; y <= n2; ++y) {
    TALSGScanData& s = FScanData[size_t(y)];
    s = TALSGScanData{};
    // min starts huge and max very negative, so the first crossing replaces both.
    s.minX = ScanMinReset;
    s.maxX = -ScanMinReset;
  }
}

void TALSGBitmap::ScanAlphaRows(int32_t y1, int32_t y2, bool* translucent) {
  bool any = false;
  for (int32_t y = y1; y < y2; ++y) {
    const uint32_t* row = ScanLine(y);
    int32_t first = kEmptyMin, last = kEmptyMax;
    for (int32_t x = 0; x < FWidth; ++x) {
      const uint32_t p = row[x];
      if ((p >> 24) != 255) any = true;
      // True exactly when alpha is 2 or more. For example, 0x01FFFFFF (alpha 1) is excluded and
      // 0x02000000 is included.
      if (p > 0x01FFFFFFu) {
        if (first == kEmptyMin) first = x;
        last = x + 1;
      }
    }
    FAlphaScanLine[size_t(y)] = {first, last};
  }
  *translucent = any;
}

void TALSGBitmap::AlphaCheck(TMultiCoreThreadManager* pool) {
  if (FHeight < 1 || FWidth < 1) {
    FAlphaFlag = afNoAlpha;
    return;
  }
  // Each worker gets its own flag and TBand, so no thread writes shared state.
  const int32_t workers = pool ? pool->ThreadCount() : 1;
  std::vector<char> translucent(size_t(std::max(workers, 1)), 0);
  if (pool && FHeight >= PoolMinRows && int64_t(FWidth) * FHeight >= PoolMinPixels) {
    struct TBand {
      TALSGBitmap* Self;
      int32_t Y1, Y2;
      bool Translucent;
    };
    std::vector<TBand> bands(static_cast<size_t>(workers));
    for (int32_t i = 0; i < workers; ++i) {
      // For FHeight 100 and 3 workers the bands are 0..33, 33..66 and 66..100. int64 keeps the
      // product from overflowing.
      bands[size_t(i)] = {this, int32_t(int64_t(FHeight) * i / workers), int32_t(int64_t(FHeight) * (i + 1) / workers),
                          false};
      pool->Add(
          [](void* p) {
            auto* b = static_cast<TBand*>(p);
            b->Self->ScanAlphaRows(b->Y1, b->Y2, &b->Translucent);
          },
          &bands[size_t(i)]);
    }
    // The bands live on this stack frame, so Sync must finish before the function returns or reads
    // them.
    pool->Start(false);
    pool->Sync();
    for (int32_t i = 0; i < workers; ++i) translucent[size_t(i)] = bands[size_t(i)].Translucent;
  } else {
    bool t = false;
    ScanAlphaRows(0, FHeight, &t);
    translucent[0] = t;
  }
  const bool any = std::any_of(translucent.begin(), translucent.end(), [](char c) { return c != 0; });
  FAlphaFlag = any ? afAlphaScanLine : afNoAlpha;

  // Widen every range by its neighbours' and two pixels each side.
  const std::vector<TALSGAlphaScanLine> raw = FAlphaScanLine;
  // Widening reads the saved raw ranges, so one row's widening never feeds into the next row's.
  for (int32_t y = 0; y < FHeight; ++y) {
    int32_t lo = raw[size_t(y)].minX, hi = raw[size_t(y)].maxX;
    for (const int32_t n : {y - 1, y + 1}) {
      if (n < 0 || n >= FHeight) continue;
      lo = std::min(lo, raw[size_t(n)].minX);
      hi = std::max(hi, raw[size_t(n)].maxX);
    }
    // An empty row with empty neighbours clamps to lo = width, hi = 0, so it stays empty.
    lo = std::clamp(lo - 2, 0, FWidth);
    hi = std::clamp(hi + 2, 0, FWidth);
    // A range covering the whole width is stored as {65536, 65536}, which the polygon drawer reads
    // as "keep every column".
    FAlphaScanLine[size_t(y)] = lo == 0 && hi == FWidth ? TALSGAlphaScanLine{kEmptyMin, kEmptyMin}
                                                         : TALSGAlphaScanLine{lo, hi};
  }
}

void TALSGBitmap::StorePixels(int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2, uint32_t c) {
  const int32_t x1 = std::max(dx1, 0), y1 = std::max(dy1, 0);
  const int32_t x2 = std::min(dx2, FWidth), y2 = std::min(dy2, FHeight);
  for (int32_t y = y1; y < y2; ++y)
    if (x1 < x2) std::fill(ScanLine(y) + x1, ScanLine(y) + x2, c);
}

void TALSGBitmap::FillPixel(int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2, uint32_t c) {
  const int32_t x1 = std::max(dx1, 0), y1 = std::max(dy1, 0);
  const int32_t x2 = std::min(dx2, FWidth), y2 = std::min(dy2, FHeight);
  // An empty clipped rectangle stores nothing and leaves the flag unchanged.
  if (x1 >= x2 || y1 >= y2) return;
  StorePixels(x1, y1, x2, y2, c);
  // Part of a picture filled opaque leaves the rest as it was.
  const bool whole = x1 == 0 && y1 == 0 && x2 == FWidth && y2 == FHeight;
  // An opaque fill keeps afNoAlpha, or sets it when the whole picture is covered; any other case
  // becomes afAlpha.
  if ((c >> 24) == 255)
    FAlphaFlag = whole || FAlphaFlag == afNoAlpha ? afNoAlpha : afAlpha;
  else
    FAlphaFlag = afAlpha;
}

void TALSGBitmap::Copy(const TALSGBitmap& src, int32_t dx, int32_t dy, int32_t sx1, int32_t sy1, int32_t sx2,
                       int32_t sy2, uint32_t orMask) {
  // Clip the source rectangle to the source, then to the destination.
  int64_t x1 = std::max(sx1, 0), y1 = std::max(sy1, 0);
  int64_t x2 = std::min(sx2, src.FWidth), y2 = std::min(sy2, src.FHeight);
  // ox and oy are where the first kept source pixel lands. For example, sx1 = -3 and dx = 10 give
  // x1 = 0 and ox = 13.
  int64_t ox = int64_t(dx) + (x1 - sx1), oy = int64_t(dy) + (y1 - sy1);
  // A negative destination offset moves the source start right or down by the same amount.
  if (ox < 0) x1 -= ox, ox = 0;
  if (oy < 0) y1 -= oy, oy = 0;
  x2 = std::min<int64_t>(x2, x1 + (FWidth - ox));
  y2 = std::min<int64_t>(y2, y1 + (FHeight - oy));
  if (x1 >= x2 || y1 >= y2) return;
  for (int64_t y = y1; y < y2; ++y) {
    const uint32_t* s = src.ScanLine(int32_t(y)) + x1;
    uint32_t* d = ScanLine(int32_t(oy + (y - y1))) + ox;
    // For example, orMask 0xFF000000 forces every copied pixel opaque.
    for (int64_t i = 0; i < x2 - x1; ++i) d[i] = s[i] | orMask;
  }
  // Copied translucency shows; and scan lines no longer describe the rows.
  const bool opaque = (orMask >> 24) == 255 || src.FAlphaFlag == afNoAlpha;
  if (!opaque || FAlphaFlag == afAlphaScanLine) FAlphaFlag = FAlphaFlag == afNoAlpha && opaque ? afNoAlpha : afAlpha;
}

uint32_t TALSGBitmap::PixelWrap(int32_t x, int32_t y, TARGB8888Wrap mode) const {
  if (FWidth < 1 || FHeight < 1) return 0;
  const bool outside = x < 0 || y < 0 || x >= FWidth || y >= FHeight;
  const uint32_t p = Pixel(WrapCoordinate(x, FWidth, mode), WrapCoordinate(y, FHeight, mode));
  // awClip reads the edge pixel's colour with alpha 0.
  return mode == awClip && outside ? p & 0xFFFFFFu : p;
}

uint32_t TALSGBitmap::PixelLinearWrap(double x, double y, TARGB8888Wrap mode) const {
  if (FWidth < 1 || FHeight < 1 || !std::isfinite(x) || !std::isfinite(y)) return 0;
  // 16.16 fixed point as the polygon drawer samples, centred on texels.
  const double limit = 1e9;
  // Clamping keeps the fixed-point value inside int64. Subtracting half a texel makes x = 2.5 give
  // u = 131072, so x0 = 2 with fx = 0, reading pixel 2 alone.
  const int64_t u = int64_t(std::floor(std::clamp(x, -limit, limit) * 65536.0 + 0.5)) - 32768;
  const int64_t v = int64_t(std::floor(std::clamp(y, -limit, limit) * 65536.0 + 0.5)) - 32768;
  const int32_t x0 = int32_t(u >> 16), y0 = int32_t(v >> 16);
  // The top 7 bits of the fraction (0..127) are the weight; the >> 7 below divides by 128.
  const int32_t fx = int32_t((u & 0xFFFF) >> 9), fy = int32_t((v & 0xFFFF) >> 9);
  const TLanes t00 = Unpack(PixelWrap(x0, y0, mode)), t10 = Unpack(PixelWrap(x0 + 1, y0, mode));
  const TLanes t01 = Unpack(PixelWrap(x0, y0 + 1, mode)), t11 = Unpack(PixelWrap(x0 + 1, y0 + 1, mode));
  TLanes r{};
  for (size_t i = 0; i < 4; ++i) {
    const int32_t top = t00[i] + (((t10[i] - t00[i]) * fx) >> 7);
    const int32_t bottom = t01[i] + (((t11[i] - t01[i]) * fx) >> 7);
    r[i] = top + (((bottom - top) * fy) >> 7);
  }
  return Pack(r);
}

}  // namespace kel
