/*
 * Supplies the per-channel colour helpers, the test of whether a draw entry hides what lies under
 * it, the test of whether a polygon covers a rectangle, and the perspective projection with face
 * culling applied to log entries.
 */
#include "graphics/DrawLog.h"

#include <algorithm>

#include "graphics/ARGB8888.h"

namespace kel {

namespace {
// Point 3 means a triangle; any other value is treated as a quad.
int Corners(const T3DPolygonData& p) { return p.Point == 3 ? 3 : 4; }
}  // namespace

uint32_t AddColorChannels(uint32_t a, uint32_t b) {
  uint32_t r = 0;
  // Each channel saturates, e.g. 200 plus 100 gives 255; the alpha byte is left 0.
  for (int sh = 0; sh < 24; sh += 8) r |= std::min<uint32_t>(255, ((a >> sh) & 0xFF) + ((b >> sh) & 0xFF)) << sh;
  return r;
}

uint32_t MulColorChannels(uint32_t a, uint32_t b) {
  uint32_t r = 0;
  for (int sh = 0; sh < 24; sh += 8) r |= (((a >> sh) & 0xFF) * ((b >> sh) & 0xFF) / 255) << sh;
  return r;
}

TEntryEffect ClassifyEntry(const TDrawLogCmpData& e, bool srcHasAlpha) {
  if (e.Alpha == 0) return eeNone;
  if (e.Method != alPolygon) return eeNormal;
  enum { gA, gB, gC, gOther } group = gOther;
  switch (e.BlendMode) {
    case alPass:
    case alPut:
    case alAlpha: group = gA; break;
    case alScreen:
    case alHigh:
    case alAdd:
    case alSub: group = gB; break;
    case alModulate:
    case alLow: group = gC; break;
    default: break;
  }
  if (group == gOther || e.Alpha < 255) return eeNormal;
  if (!e.src1) {
    // A fill: its colour is MulColor plus AddColor.
    const uint32_t c = AddColorChannels(e.MulColor, e.AddColor);
    // c carries no alpha byte, so group B counts as opaque only for white and group C only for
    // black.
    const bool opaque = group == gA || (group == gB && c == 0xFFFFFF) || (group == gC && c == 0);
    return opaque ? eeOpaque : eeNormal;
  }
  if (srcHasAlpha) return eeNormal;
  const uint32_t add = e.AddColor & 0xFFFFFF, mul = e.MulColor & 0xFFFFFF;
  const bool opaque = group == gA || (group == gB && add == 0xFFFFFF) || (group == gC && mul == 0 && add == 0);
  return opaque ? eeOpaque : eeNormal;
}

bool CoversRect(const T3DPolygonData& p, float x1, float y1, float x2, float y2) {
  const int n = Corners(p);
  float minX = p.x[0], maxX = p.x[0], minY = p.y[0], maxY = p.y[0];
  for (int i = 1; i < n; ++i) {
    minX = std::min(minX, p.x[i]), maxX = std::max(maxX, p.x[i]);
    minY = std::min(minY, p.y[i]), maxY = std::max(maxY, p.y[i]);
  }
  // A polygon whose extent on either axis is under 80% of the rectangle's cannot cover it, e.g. 79
  // rows against 100, so it is rejected before the edge tests.
  if (maxY - minY < 0.8f * (y2 - y1) || maxX - minX < 0.8f * (x2 - x1)) return false;
  const float px[4] = {x1, x2, x2, x1}, py[4] = {y1, y1, y2, y2};
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < n; ++i) {
      const int j = (i + n - 1) % n;
      const double side = (double(p.y[i]) - p.y[j]) * (double(px[k]) - p.x[i]) +
                          (double(p.x[j]) - p.x[i]) * (double(py[k]) - p.y[i]);
      // Every rectangle corner must lie on the inner side of every edge, from corner j to corner
      // i; the negated test also rejects NaN.
      if (!(side <= 0)) return false;
    }
  return true;
}

bool Transform3Dto2D(T3DPolygonData& p, int32_t hiddenMode, float cx, float cy) {
  const int n = Corners(p);
  int behind = 0;
  for (int i = 0; i < n; ++i) {
    if (p.z[i] == NeutralZ) continue;
    double g;
    // A corner with z under 10 counts as behind the viewer and gets a fixed factor of 100.
    if (p.z[i] < 10) {
      g = 100;
      ++behind;
    } else {
      // A corner nearer than 1000 moves away from the centre, e.g. z 500 doubles its offset from
      // (cx, cy).
      g = 1000.0 / p.z[i];
    }
    p.x[i] = float(cx + (double(p.x[i]) - cx) * g);
    p.y[i] = float(cy + (double(p.y[i]) - cy) * g);
  }
  if (behind == n) return false;
  if (hiddenMode == 1 || hiddenMode == 2) {
    const double a = (double(p.x[1]) - p.x[0]) * (double(p.y[2]) - p.y[0]) -
                     (double(p.y[1]) - p.y[0]) * (double(p.x[2]) - p.x[0]);
    const double b = n == 4 ? (double(p.x[2]) - p.x[0]) * (double(p.y[3]) - p.y[0]) -
                                  (double(p.y[2]) - p.y[0]) * (double(p.x[3]) - p.x[0])
                            : 0;
    // For a quad both triangles, 0-1-2 and 0-2-3, must pass; for a triangle b is 0 and only a
    // decides.
    if (hiddenMode == 1 && (a < 0 || b < 0)) return false;
    if (hiddenMode == 2 && (a > 0 || b > 0)) return false;
  }
  return true;
}

}  // namespace kel
