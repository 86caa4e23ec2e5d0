// TCellDrawTransformStack: the transforms that move, turn, scale and tint a
// group of draw requests together.  Each level combines with the one below
// it; the top applies to the requests drawn while it is in force.
//
// A transform entry carries its translation in corner 0 of its polygon
// (x, y, z), its scale in corner 1 and its rotation, in full turns, in
// x[2]; rotation and scaling are about the screen centre.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/DrawLog.h"

namespace kel {

class TCellDrawTransformStack {
 public:
  static constexpr int32_t Capacity = 256;

  // The screen size (its centre is the pivot).
  void SetSize(int32_t width, int32_t height) { Width = width, Height = height; }
  // Empties the stack.
  void Reset() { FCount = 0; }
  // Pushes t combined with the top; ignored when the stack is full.
  void Push(const TDrawLogCmpData& t);
  // Pops the top; nothing when empty.
  void Pop() {
    if (FCount > 0) --FCount;
  }
  int32_t Depth() const { return FCount; }
  // Applies the top to entry e (nothing when the stack is empty).
  void Apply(TDrawLogCmpData& e) const;

  int32_t Width = 0, Height = 0;

 private:
  // Alpha, colours, blend and filter of b combined into a.
  static void CombineLook(TDrawLogCmpData& a, const TDrawLogCmpData& b);

  std::vector<TDrawLogCmpData> FLog = std::vector<TDrawLogCmpData>(Capacity);
  int32_t FCount = 0;
};

}  // namespace kel
