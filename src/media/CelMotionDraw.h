// Drawing a playing layered animation into the frame composer.
//
// CelMotionRun visits the layers of the playing motion in layer order.
// Every visible layer is evaluated at its time (its own clock, or one time
// for all layers when the draw asks for it), passed through the key stack
// (group layers hand their transform, colours and alpha down), its pictures
// are resolved from the image slots, and its drawing method turns it into
// requests for the composer:
//
//   quad methods      a W x H quad through
//                       T(-ax - OffsetX, -ay - OffsetY, OffsetZ) * S(scale)
//                       * R(drX, drY, drZ in RotateCalc order) * S(1, 1, ZPers)
//                       * T(dx1, dy1, -dz1) * P * mat * S(1, 1, Zperspec)
//                     (row vectors; ax, ay the alignment within the quad,
//                     P the parent matrix of a composite group, mat the
//                     caller's), each corner recorded with z = 1000 - z;
//   nested animations the slot's animation drawn by a recursive run under
//                     the layer's matrix, at the key's seek time folded
//                     into its loop;
//   particles         a box or sphere field of copies of the slot's picture
//                     or animation, placed from the shared random table;
//   hit areas         amCollusionRect / amCollusionStrRot quads pushed onto
//                     the caller's hit stack after projection;
//   others            motion blur, screen-mask fill, transforms.
//
// Limits: nested animations are drawn at most MaxNestDepth deep and a
// particle layer draws at most MaxParticles particles, so that a damaged or
// hostile file cannot make one frame run without end.
//
// Nothing is allocated per frame: the key stack lives on the call stack;
// the players of nested animations and their rendering textures are made
// the first time they are drawn and kept with the top-level player.
#pragma once

#include <array>
#include <cstdint>

#include "media/CelMotionPlay.h"

namespace kel {

class TARGB8888CellDraw;
class TCollusionStack;
class TCMOTImageData10;

using TCMOTMatrix = std::array<float, 16>;
inline constexpr TCMOTMatrix CMOTIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

struct TCelMotionDrawParams {
  TCMOTMatrix Matrix = CMOTIdentity;  // mat: the caller's transform
  float Zperspec = 1.0f;              // depth scale applied last
  float Dz = 0.0f;                    // depth (priority) of the whole animation
  int32_t Alpha = 255;
  uint32_t MulColor = 0xFFFFFF;  // RGB multiplied into every layer's
  uint32_t AddColor = 0;         // RGB added to every layer's
  int32_t BlendMode = 0;         // a TCMOTBlendMode10 replacing the keys' (0: none)
  int32_t TexFilter = 0;         // a TCMOTTextureFilter10 replacing the keys' (0: none)
  int32_t ZSort = -1;            // a TCMOTZSort10 replacing the keys' (-1: none)
  int32_t Divide = -1;           // a TCMOTPolyDivide10 replacing the keys' (-1: none)
  float TexU = 0.0f, TexV = 0.0f;  // source offset handed down by enclosing layers
  bool ScreenMask = false;         // draw into the screen mask
  // Each layer at this time (ms) instead of its own clock (< 0: own clocks).
  double Time = -1.0;
  // Hit areas go here when set.
  TCollusionStack* Hits = nullptr;
  void* Owner = nullptr;
  void* UserPtr = nullptr;
  // Replacement images for "link" parameters, handed down by an enclosing
  // animation.
  std::array<const TCMOTImageData10*, 4> RepImage{};
  int32_t Depth = 0;  // nesting level
};

inline constexpr int32_t MaxNestDepth = 8;
inline constexpr int32_t MaxParticles = 4096;

// The four message alphas (process-wide, 255 at start); layers named for
// the message window multiply their alpha by them.
void SetMessageAlpha(int32_t n, int32_t alpha);
int32_t GetMessageAlpha(int32_t n);

// Draws the playing motion of play's animation.  dest may be null (only hit
// areas are collected then).
void CelMotionRun(TARGB8888CellDraw* dest, TCelMotionPlay& play, const TCelMotionDrawParams& p);

// Draw at (dx, dy) with depth dz: Run under a translation, with Zperspec 1
// and no hit areas.  seektime >= 0 shows every layer at that time.
void CelMotionDraw(TARGB8888CellDraw* dest, TCelMotionPlay& play, float dx, float dy, float dz, int32_t alpha,
                   uint32_t mulColor = 0xFFFFFF, uint32_t addColor = 0, int32_t blendMode = 0, int32_t texFilter = 0,
                   double seektime = -1.0);

// Advances play by tt ms (or seeks to tt), then, unless dest and hits are
// both null, empties hits and draws with p.  Returns the time moved.
double CelMotionTimeMove(TARGB8888CellDraw* dest, TCelMotionPlay& play, double tt, bool seekMode,
                         const TCelMotionDrawParams& p);

// The transform of a layer's quad of size w x h with scale (sx, sy, sz) and
// the alignment rounding switch, under mat and zperspec (see the top of
// this file).
TCMOTMatrix CelMotionQuadMatrix(const TCMOTOutputKey& o, float w, float h, float sx, float sy, float sz,
                                bool rounding, const TCMOTMatrix& mat, float zperspec);

}  // namespace kel
