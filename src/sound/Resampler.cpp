// The two rate converters of the sound subsystem.
#include "sound/Resampler.h"

#include <algorithm>
#include <cstring>

namespace kel {

// Source frames to read for outFrames output frames: the output bytes times k48kReadRatio,
// rounded, then cut to whole frames, with at least 1. Any non-positive argument gives 0.
int32_t Resample48kRequestFrames(int32_t outFrames, int32_t frameBytes) {
  if (outFrames <= 0 || frameBytes <= 0) return 0;
  const double b = double(outFrames) * frameBytes;
  const int64_t d = int64_t(b * k48kReadRatio + 0.5);
  return int32_t(std::max<int64_t>(d / frameBytes, 1));
}

// A short read cuts the output in proportion, rounded in bytes and never above outFrames. For
// example, 1000 out with 1088 requested and 544 got gives 500.
int32_t Resample48kOutputFrames(int32_t outFrames, int32_t requested, int32_t got, int32_t frameBytes) {
  if (outFrames <= 0 || requested <= 0 || got <= 0 || frameBytes <= 0) return 0;
  if (got >= requested) return outFrames;
  const double b = double(outFrames) * frameBytes;
  const double d = double(requested) * frameBytes, e = double(got) * frameBytes;
  int64_t bytes = int64_t(b / d * e + 0.5);
  bytes = std::min<int64_t>(bytes, int64_t(b));
  return int32_t(bytes / frameBytes);
}

// src needs room for two frames past srcFrames; the last frame is copied there so that index i + 1
// stays readable at the end. Output is always stereo, and a mono source is duplicated into both
// channels.
void Resample48k(int16_t* src, int32_t srcFrames, int32_t channels, int16_t* dst, int32_t dstFrames) {
  if (srcFrames <= 0 || dstFrames <= 0 || (channels != 1 && channels != 2)) return;
  const int32_t c = channels;
  for (int32_t g = 0; g < 2; ++g)
    for (int32_t ch = 0; ch < c; ++ch) src[(srcFrames + g) * c + ch] = src[(srcFrames - 1) * c + ch];
  // 16.16 fixed-point source advance per output frame: 1000 source frames into 1088 give 60235.
  const int64_t step = (int64_t(srcFrames) * 65536) / dstFrames;
  for (int32_t k = 0; k < dstFrames; ++k) {
    const int64_t p = int64_t(k) * step;
    const int64_t i = p >> 16;
    // f is the fraction in 1/256. The weight 2f − 128, clamped to 0..255, holds sample a while f
    // is below 64 and sample b from 192 on, ramping between; f 128 gives 128, the midpoint.
    const int32_t f = int32_t((p & 0xFFFF) >> 8);
    const int32_t w = std::clamp(2 * f - 128, 0, 255);
    int32_t out[2];
    for (int32_t ch = 0; ch < c; ++ch) {
      const int32_t a = src[i * c + ch], b = src[(i + 1) * c + ch];
      out[ch] = a + (b - a) * w / 256;
    }
    if (c == 1) out[1] = out[0];
    dst[2 * k] = int16_t(out[0]);
    dst[2 * k + 1] = int16_t(out[1]);
  }
}

// Both buffers are 16-bit stereo at 4 bytes a frame; equal counts are copied straight through.
void ResampleLinear(const int16_t* src, int32_t srcFrames, int16_t* dst, int32_t dstFrames) {
  if (srcFrames <= 0 || dstFrames <= 0) return;
  if (srcFrames == dstFrames) {
    std::memcpy(dst, src, size_t(srcFrames) * 4);
    return;
  }
  // The step is rounded, so indices are capped at the last frame; rounding up then never reads
  // past src and only repeats the last frame.
  const int64_t step = int64_t(0.5 + 65536.0 * srcFrames / dstFrames);
  const int64_t last = srcFrames - 1;
  for (int32_t k = 0; k < dstFrames; ++k) {
    const int64_t p = int64_t(k) * step;
    const int64_t i = std::min<int64_t>(p >> 16, last);
    const int64_t j = std::min<int64_t>(i + 1, last);
    // l is the fraction in 1/256 for a plain linear blend of frames i and j.
    const int32_t l = int32_t((p >> 8) & 0xFF);
    for (int32_t ch = 0; ch < 2; ++ch)
      dst[2 * k + ch] = int16_t((src[2 * i + ch] * (256 - l) + src[2 * j + ch] * l) / 256);
  }
}

}  // namespace kel
