// Whole-row forms of the commonest blends, for the polygon drawer's fast
// paths.  Each gives exactly what the per-pixel pipeline gives; SSE2 does
// four pixels at a time where the processor has it.
#pragma once

#include <cstdint>

#include "graphics/BlendModes.h"

namespace kel {

// d[i] := d + (((s - d) * ar) >> 7) per lane, ar = (s.A + 1) >> 1: the
// alpha blend of an unchanged texel.
void AlphaBlendRow(uint32_t* d, const uint32_t* s, int32_t n);
// The scalar form, kept for comparison.
void AlphaBlendRowScalar(uint32_t* d, const uint32_t* s, int32_t n);

// Whether PipelineBlendRow has a vector form for mode.
bool PipelineRowMode(TALSGBlendMode mode);
// d[i] := the blend of s[i] after the colour stage (no mask), for the
// modes PipelineRowMode accepts (others go pixel by pixel).
void PipelineBlendRow(uint32_t* d, const uint32_t* s, int32_t n, const TColorStage& c, TALSGBlendMode mode);
void PipelineBlendRowScalar(uint32_t* d, const uint32_t* s, int32_t n, const TColorStage& c, TALSGBlendMode mode);

}  // namespace kel
