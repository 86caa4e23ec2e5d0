// What the sound benchmarks share: one rendering half of the mixer and the
// filter chain that uses every kind of filter.
#pragma once

#include <cstdint>

namespace kel::bench {

constexpr int32_t kHalfFrames = 2048;
constexpr double kHalfSeconds = kHalfFrames / 44100.0;

const char16_t* const kFullChain =
    u"3bandeq,low:120,mid:80,high:110\\noise,amount:5,blend:add\\mono,amount:20\\echo,delay:120"
    u"\\reverb,delay:300,decay:40\\chorus\\volume,vol:90,pan:40\\distortion,range:300,vol:100"
    u"\\pitchshift,pitch:120,wet:30,dry:100\\timescale,pitch:100\\agc";

}  // namespace kel::bench
