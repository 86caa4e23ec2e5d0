// The draw log of the frame composer: what one draw request records, how
// requests are told apart between frames, and the geometry the composer
// applies to them (projection, culling, covering a band).
#pragma once

#include <cstdint>

namespace kel {

class TARGB8888;

// The kind of a log entry.  alMaskPolygon .. alMask2Overlap are alPolygon
// .. al2Overlap drawn into the screen mask instead of the frame.
enum TARGB8888Method : uint32_t {
  alPolygon,
  alPolygonMosaic,
  al2Blend,
  al2Fade,
  al2Mask,
  al2Overlap,
  alMaskFill,
  alMaskPolygon,
  alMaskPolygonMosaic,
  alMask2Blend,
  alMask2Fade,
  alMask2Mask,
  alMask2Overlap,
  alTransformReset,
  alTransform,
  alTransformReturn,
  alAlphaFadeBlend,
  alMosicFadeBlend
};

// z of a corner that sits on the screen plane.
inline constexpr float NeutralZ = 1000.0f;

struct T3DPolygonData {
  float x[4]{}, y[4]{}, z[4]{NeutralZ, NeutralZ, NeutralZ, NeutralZ};
  float tx[4]{}, ty[4]{}, tx2[4]{}, ty2[4]{};
  int32_t Point = 4;
  bool operator==(const T3DPolygonData&) const = default;
};

// The part of an entry compared between frames.  Field by field, so that
// padding never makes equal entries differ; the sources' change numbers are
// kept whole, so that a changed picture is never taken for an unchanged one.
struct TDrawLogCmpData {
  uint32_t Method = alPolygon;
  uint32_t BlendMode = 0;   // TARGB8888Blend
  uint32_t TexFilter1 = 0;  // TARGB8888Filter
  const TARGB8888* src1 = nullptr;
  const TARGB8888* src2 = nullptr;
  T3DPolygonData poly;
  int32_t HiddenMode = 0;  // 0 none, 1 hide clockwise, 2 hide counter-clockwise
  int32_t PriZ = 0;
  int32_t PosZ = 0;  // trunc(position z * 128)
  int32_t IdxZ = 0;  // insertion index in the frame log
  uint32_t Alpha = 0;
  uint32_t AddColor = 0;
  uint32_t MulColor = 0;
  uint64_t Src1ID = 0, Src2ID = 0;  // change numbers of the sources (0: none)
  int32_t Option1 = 0, Option2 = 0;
  bool operator==(const TDrawLogCmpData&) const = default;
};

struct TDrawLog {
  TDrawLogCmpData Cmp;
  uint32_t AreaCheckSkip = 0;  // non-zero: put into every band it reaches, untested
};

// Red, green and blue of a and b added, each limited to 255 (alpha 0).
uint32_t AddColorChannels(uint32_t a, uint32_t b);
// Red, green and blue of a and b multiplied, each product div 255 (alpha 0).
uint32_t MulColorChannels(uint32_t a, uint32_t b);

// What an entry does to what lies under it.
enum TEntryEffect : uint8_t { eeNone, eeNormal, eeOpaque };
// srcHasAlpha: src1 exists and has alpha.
TEntryEffect ClassifyEntry(const TDrawLogCmpData& e, bool srcHasAlpha);

// Whether the polygon (screen coordinates, clockwise on screen) covers the
// rectangle x1..x2, y1..y2 entirely.
bool CoversRect(const T3DPolygonData& p, float x1, float y1, float x2, float y2);

// Projects the corners towards the screen centre (cx, cy) from the focal
// depth 1000 and culls by hiddenMode.  False: nothing to draw (every corner
// behind the viewer, or the face hidden).
bool Transform3Dto2D(T3DPolygonData& p, int32_t hiddenMode, float cx, float cy);

}  // namespace kel
