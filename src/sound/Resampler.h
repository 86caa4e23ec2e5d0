// Sample-rate conversion into the 44,100 Hz output of the sound subsystem.
//
// Two converters, both on interleaved 16-bit samples:
// - the 48,000 Hz source converter, which reads about 1.0884 times as many
//   source frames as it produces and interpolates with a steepened ramp
//   (weight 0 for the first quarter of each source interval, 255 from three
//   quarters on, linear between);
// - the plain linear converter that stretches or squeezes decoded 44,100 Hz
//   stereo frames to the frame count of a rendering step (time scale).
// Both use 16.16 fixed-point positions; divisions truncate toward zero.
#pragma once

#include <cstdint>

namespace kel {

// Ratio of 48,000 Hz source bytes to 44,100 Hz output bytes.
inline constexpr double k48kReadRatio = 1.08843537414966;

// Source frames to decode for outFrames output frames: the request of
// B = outFrames * frameBytes source-format bytes, B * ratio rounded, cut to
// whole source frames, at least one frame.
int32_t Resample48kRequestFrames(int32_t outFrames, int32_t frameBytes);

// Output frames to make when requested source frames were asked for and got
// arrived (got may fall short at the end of the stream): all outFrames when
// got == requested, else the same share of outFrames (rounded, whole frames).
int32_t Resample48kOutputFrames(int32_t outFrames, int32_t requested, int32_t got, int32_t frameBytes);

// Converts srcFrames frames of `channels` (1 or 2) channels to dstFrames
// stereo frames (a mono sample goes to both channels).  src must have room
// for two more frames: they are set to copies of the last frame (guards).
void Resample48k(int16_t* src, int32_t srcFrames, int32_t channels, int16_t* dst, int32_t dstFrames);

// Linear conversion of srcFrames stereo frames to dstFrames stereo frames:
// step = trunc(0.5 + 65536 * srcFrames / dstFrames); frame k is read at k *
// step, each channel (s[i] * (256 - l) + s[i + 1] * l) / 256 with
// l = (p >> 8) & 0xFF and i + 1 held at the last frame.  Copies when the
// counts are equal.  src and dst must not overlap.
void ResampleLinear(const int16_t* src, int32_t srcFrames, int16_t* dst, int32_t dstFrames);

}  // namespace kel
