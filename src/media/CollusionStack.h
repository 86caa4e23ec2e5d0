// TCollusionStack: the hit areas an animation recorded while it drew.
//
// While an animation draws with a collision stack, each of its hit-area
// layers pushes its quad as it lands on the screen (corners after
// projection, in screen pixels with pixel centres at integers).  The stack
// is emptied before every draw, so it always describes the last frame; the
// image object that owns the animation then asks which areas lie under the
// mouse.
//
// Which points an entry contains:
//   - without a picture: the point lies strictly inside the bounding box of
//     the corners and inside the quadrilateral, a point on an edge counting
//     as inside (so an axis-aligned rectangle excludes its border, a turned
//     one only its extreme corners); a quad whose corners share one x or one
//     y contains nothing.  Either corner order works, and concave or
//     crossed quads too (a crossed quad holds its two triangles).
//   - with a picture: the row of the point crosses the quad's edges and the
//     point lies between the leftmost and rightmost crossing (both included);
//     there the texture coordinate is interpolated along each crossed edge,
//     then across between the two crossings, from corner coordinates first
//     moved by +0.5 and limited to 0 .. width - 0.5 (0 .. height - 0.5).
//     The texel read is the one whose cell holds that coordinate (its whole
//     part, which the limits keep on the picture); it must have alpha 128 or
//     more.  On an unscaled quad pixel k of the left half reads texel k.
// An entry with a corner (or, with a picture, a texture corner) that is not a
// finite number contains nothing.
//
// The capacity is fixed when the stack is made; Push and Init never
// allocate, so the stack can be filled every frame.  Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/ARGB8888.h"

namespace kel {

// One recorded hit area.
struct TCollusionData {
  float x[4]{}, y[4]{};                          // corners in screen pixels, in drawing order
  float tx[4]{}, ty[4]{};                        // texture corners in source texels (with src)
  const TARGB8888* src = nullptr;                // picture whose alpha shapes the area; null: the whole quad
  float z = 0;                                   // depth priority: higher lies in front
  int32_t MotionNo = 0, LayerNo = 0, KeyNo = 0;  // where in the animation the area came from
  const void* Self = nullptr;                    // the animation that pushed it
  void* Owner = nullptr;                         // what the drawer was given as owner
  void* UserPtr = nullptr;                       // and as user data
};

class TCollusionStack {
 public:
  static constexpr int32_t DefaultCapacity = 256;

  // Create(n): room for n entries (a negative n gives none).
  explicit TCollusionStack(int32_t n = DefaultCapacity);

  // Empties the stack; the room stays.
  void Init() { FCount = 0; }
  // Appends d.  False, and nothing stored, when the stack is full.
  bool Push(const TCollusionData& d);
  // Removes the last entry; false when there was none.
  bool Pop();

  int32_t Count() const { return FCount; }
  int32_t Capacity() const { return static_cast<int32_t>(FData.size()); }
  // Entry i in push order; throws std::out_of_range outside 0 .. Count - 1.
  const TCollusionData& At(int32_t i) const;

  // The entries containing (x, y), highest z first, entries of equal z in
  // push order (a z that is not a number sorts last).  The pointers stay
  // valid as long as the stack; what they show changes with Init and Push.
  std::vector<const TCollusionData*> GetHitList(float x, float y) const;
  // True when some entry contains (x, y).
  bool Hit(float x, float y) const;

  // Whether d contains (x, y), by the rules at the top of this file.
  static bool Contains(const TCollusionData& d, float x, float y);

 private:
  std::vector<TCollusionData> FData;  // sized once: FData.size() is the capacity
  int32_t FCount = 0;
};

}  // namespace kel
