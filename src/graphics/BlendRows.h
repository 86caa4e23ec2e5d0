// Whole-row forms of the commonest blends, for the polygon drawer's fast
// paths.  Each gives exactly what the per-pixel pipeline gives.  Three
// forms exist: scalar, SSE2 (four pixels at a time) and AVX2 (eight); the
// best one the processor has is chosen once, at the first call, and
// AlphaBlendRow and PipelineBlendRow go through it.
#pragma once

#include <cstdint>

#include "graphics/BlendModes.h"

namespace kel {

// d[i] := d + (((s - d) * ar) >> 7) per lane, ar = (s.A + 1) >> 1: the
// alpha blend of an unchanged texel.
void AlphaBlendRow(uint32_t* d, const uint32_t* s, int32_t n);

// Whether PipelineBlendRow has a vector form for mode.
bool PipelineRowMode(TALSGBlendMode mode);
// d[i] := the blend of s[i] after the colour stage (no mask), for the
// modes PipelineRowMode accepts (others go pixel by pixel).
void PipelineBlendRow(uint32_t* d, const uint32_t* s, int32_t n, const TColorStage& c, TALSGBlendMode mode);

// ---- the forms one by one (tests and benchmarks compare them)
enum TBlendRowForm : uint8_t { brScalar, brSse2, brAvx2 };
// Whether this build and this processor can run form.
bool BlendRowFormSupported(TBlendRowForm form);
// The form AlphaBlendRow and PipelineBlendRow use.
TBlendRowForm BlendRowForm();
// Makes them use form; false, nothing changed, when it is not supported.
// Not to be called while rows are being drawn.
bool SetBlendRowForm(TBlendRowForm form);

void AlphaBlendRowScalar(uint32_t* d, const uint32_t* s, int32_t n);
void PipelineBlendRowScalar(uint32_t* d, const uint32_t* s, int32_t n, const TColorStage& c, TALSGBlendMode mode);
// The vector forms may only be called when BlendRowFormSupported says so.
void AlphaBlendRowSse2(uint32_t* d, const uint32_t* s, int32_t n);
void PipelineBlendRowSse2(uint32_t* d, const uint32_t* s, int32_t n, const TColorStage& c, TALSGBlendMode mode);
void AlphaBlendRowAvx2(uint32_t* d, const uint32_t* s, int32_t n);
void PipelineBlendRowAvx2(uint32_t* d, const uint32_t* s, int32_t n, const TColorStage& c, TALSGBlendMode mode);

// The AVX2 unit's kernels (BlendRowsAvx2.cpp, built for AVX2).  That unit
// is kept free of inline functions shared with the rest of the program, so
// no AVX2 copy of one can be linked in where the processor lacks it: it
// takes the colour stage as plain numbers and leaves the tail of a row
// (fewer than eight pixels) to the caller.
namespace avx2 {
struct TRowStage {
  int16_t Mul[4], Add[4];  // per lane, as TColorStage
  bool DoMul, DoAdd;
};
// Both return the number of pixels done, a multiple of eight.
int32_t AlphaBlendRows(uint32_t* d, const uint32_t* s, int32_t n);
int32_t PipelineRows(uint32_t* d, const uint32_t* s, int32_t n, const TRowStage& c, TALSGBlendMode mode);
}  // namespace avx2

}  // namespace kel
