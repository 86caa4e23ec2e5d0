// TKeyStack: how the layers of a motion inherit from the layers above them.
//
// Layers are visited in layer order.  A layer of type atAdd or atComposite
// opens a group: its evaluated state is pushed as a level, and the layers
// below it add their values to the top level until an atRelease layer
// closes the group (composes with the top level, then pops it).
//
// Composing an output o with a level l:
//   dx1 dy1 dz1 pri1 drX drY drZ sx1 sy1 SeekTime1 SeekTime2  add;
//   dx2 dy2 dz2 ZPers                                           multiply;
//   AddColor: per channel sum saturating at 255; MulColor: per channel
//   a * b div 255; Alpha: a * b div 255;
//   layers read from a version above 11 also add sx2..sy4, ImageNo1,
//   ImageNo2, MotionNo1, MotionNo2 and multiply Alpha2 (div 255);
//   a level with a parent matrix hands it to o.
// A pushed level whose method draws a sized rectangle (amRect, amStrBlend,
// amCollusionRect, amScreenMaskRect, amParticleBox, amParticleSphere) has
// its size reset to 1 so that it does not scale the group.  An atComposite
// level also turns its transform into a matrix,
//   S(dx2, dy2, dz2) * R(drX, drY, drZ in RotateCalc order) * S(1, 1, ZPers)
//     * T(dx1, dy1, dz1) * (the matrix of the level below, if any),
// stored as its parentmatrix (row-vector convention, row-major: a point is
// a row multiplied from the left; R by t turns about an axis uses rows
// (cos, sin) and (-sin, cos) of that axis's plane, as TMatrix4::RotateZ),
// and its own translation, scale, rotation and ZPers become neutral, so
// the group inherits them through the matrix only.  At most MaxLevels
// levels are held; a push onto a full stack stores nothing.  A layer type
// this version does not know is treated as atNormal.
#pragma once

#include <array>
#include <cstdint>

#include "media/CelMotionPlay.h"

namespace kel {

struct TKeyStack {
  static constexpr int32_t MaxLevels = 31;
  std::array<TCMOTOutputKey, 32> FData{};
  int32_t FCount = 0;

  void Init() { FCount = 0; }
  // Applies the layer type to the evaluated output o of a layer whose
  // stored version is loadVersion: o is composed (and levels pushed or
  // popped) as the type says.
  void Apply(TCMOTLayerType type, int32_t loadVersion, TCMOTOutputKey& o);
  // o composed with level l.
  static void Compose(TCMOTOutputKey& o, const TCMOTOutputKey& l, int32_t loadVersion);
};

// The matrix of a composite level, S * R * S(1, 1, ZPers) * T, before the
// level below is applied.
std::array<float, 16> CompositeMatrix(const TCMOTOutputKey& o);
std::array<float, 16> MatrixMultiply(const std::array<float, 16>& a, const std::array<float, 16>& b);

// Layer LNo of the playing motion evaluated and passed through the stack.
// An atNormal layer is evaluated only when a key is in force and its method
// is not amNone (false then, the stack unchanged); a layer of another type
// without a key in force takes part with an all-zero state.  True when out
// holds a state to draw (out is scratch space otherwise).  T >= 0 evaluates the layer at that time instead of
// its own clock.
bool KeyStackEvaluate(const TCelMotionPlay& play, int32_t LNo, TKeyStack& stack, TCMOTOutputKey& out,
                      double T = -1.0);

// The rotation by drX, drY, drZ turns about X, Y and Z in the order
// RotateCalc names: 0 X Y Z, 1 X Z Y, 2 Y X Z, 3 Y Z X, 4 Z X Y, 5 Z Y X,
// any other value as 0.
std::array<float, 16> RotationMatrix(double drX, double drY, double drZ, int32_t RotateCalc);

}  // namespace kel
