#include "media/CollusionStack.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace kel {

namespace {

bool Finite4(const float* v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]) && std::isfinite(v[3]);
}

// The quad without a picture.  Coordinates are taken to double, where the
// differences and products of single-precision corners are exact, so a
// point on an edge is recognised exactly.
bool ContainsQuad(const TCollusionData& d, double px, double py) {
  const auto [minX, maxX] = std::minmax({d.x[0], d.x[1], d.x[2], d.x[3]});
  const auto [minY, maxY] = std::minmax({d.y[0], d.y[1], d.y[2], d.y[3]});
  // Strictly inside the bounding box; a flat quad has an empty one.
  if (!(minX < px && px < maxX && minY < py && py < maxY)) return false;

  int winding = 0;
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) & 3;
    const double ax = d.x[i], ay = d.y[i], bx = d.x[j], by = d.y[j];
    // The sign says on which side of a -> b the point lies; 0 on its line.
    const double cross = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
    if (cross == 0 && std::min(ax, bx) <= px && px <= std::max(ax, bx) && std::min(ay, by) <= py &&
        py <= std::max(ay, by))
      return true;  // on the edge
    // Winding number: edges going up through the point's row count +1 when
    // the point is on their left, edges going down -1 when on their right.
    if (ay <= py) {
      if (by > py && cross > 0) ++winding;
    } else if (by <= py && cross < 0) {
      --winding;
    }
  }
  return winding != 0;
}

// The quad shaped by its picture's alpha.
bool ContainsPicture(const TCollusionData& d, double px, double py) {
  const TARGB8888& pic = *d.src;
  const int32_t w = pic.Width(), h = pic.Height();
  if (w <= 0 || h <= 0) return false;

  // Texture corners moved to the texel centres and kept on the picture.
  double u[4], v[4];
  for (int i = 0; i < 4; ++i) {
    u[i] = std::clamp(double(d.tx[i]) + 0.5, 0.0, w - 0.5);
    v[i] = std::clamp(double(d.ty[i]) + 0.5, 0.0, h - 0.5);
  }

  // The leftmost and rightmost crossing of the point's row with the edges.
  // A level edge is skipped: its ends are crossings of its neighbours.
  bool found = false;
  double xl = 0, ul = 0, vl = 0, xr = 0, ur = 0, vr = 0;
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) & 3;
    const double ay = d.y[i], by = d.y[j];
    if (ay == by || py < std::min(ay, by) || py > std::max(ay, by)) continue;
    const double t = (py - ay) / (by - ay);
    const double cx = d.x[i] + (double(d.x[j]) - d.x[i]) * t;
    const double cu = u[i] + (u[j] - u[i]) * t, cv = v[i] + (v[j] - v[i]) * t;
    if (!found || cx < xl) xl = cx, ul = cu, vl = cv;
    if (!found || cx > xr) xr = cx, ur = cu, vr = cv;
    found = true;
  }
  if (!found || px < xl || px > xr) return false;

  const double s = xr > xl ? (px - xl) / (xr - xl) : 0.0;
  const double tu = ul + (ur - ul) * s, tv = vl + (vr - vl) * s;
  const int32_t col = std::clamp(int32_t(std::floor(tu)), 0, w - 1);
  const int32_t row = std::clamp(int32_t(std::floor(tv)), 0, h - 1);
  return (pic.GetPixel(col, row) >> 24) >= 128;
}

// Higher z first; a z that is not a number after every other.
bool InFront(const TCollusionData* a, const TCollusionData* b) {
  if (std::isnan(a->z)) return false;
  if (std::isnan(b->z)) return true;
  return a->z > b->z;
}

}  // namespace

TCollusionStack::TCollusionStack(int32_t n) : FData(static_cast<size_t>(std::max(n, 0))) {}

bool TCollusionStack::Push(const TCollusionData& d) {
  if (FCount >= Capacity()) return false;
  FData[static_cast<size_t>(FCount++)] = d;
  return true;
}

bool TCollusionStack::Pop() {
  if (FCount == 0) return false;
  --FCount;
  return true;
}

const TCollusionData& TCollusionStack::At(int32_t i) const {
  if (i < 0 || i >= FCount)
    throw std::out_of_range("TCollusionStack::At: index " + std::to_string(i) + " outside 0.." +
                            std::to_string(FCount - 1));
  return FData[static_cast<size_t>(i)];
}

bool TCollusionStack::Contains(const TCollusionData& d, float x, float y) {
  if (!std::isfinite(x) || !std::isfinite(y) || !Finite4(d.x) || !Finite4(d.y)) return false;
  if (!d.src) return ContainsQuad(d, x, y);
  if (!Finite4(d.tx) || !Finite4(d.ty)) return false;
  return ContainsPicture(d, x, y);
}

std::vector<const TCollusionData*> TCollusionStack::GetHitList(float x, float y) const {
  std::vector<const TCollusionData*> hits;
  for (int32_t i = 0; i < FCount; ++i)
    if (Contains(FData[static_cast<size_t>(i)], x, y)) hits.push_back(&FData[static_cast<size_t>(i)]);
  std::stable_sort(hits.begin(), hits.end(), InFront);
  return hits;
}

bool TCollusionStack::Hit(float x, float y) const {
  for (int32_t i = 0; i < FCount; ++i)
    if (Contains(FData[static_cast<size_t>(i)], x, y)) return true;
  return false;
}

}  // namespace kel
