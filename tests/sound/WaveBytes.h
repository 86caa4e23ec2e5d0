// A RIFF WAVE file (PCM, 44,100 Hz, 16-bit stereo) built in memory from its
// samples, for tests and fuzz seeds that need a small effect file.
#pragma once

#include <cstdint>
#include <functional>

#include "archive/BinaryStream.h"

namespace kel::soundtest {

// frames stereo frames; sample(i) gives interleaved sample i (left, right).
inline TBytes StereoWave(int32_t frames, const std::function<int16_t(int32_t)>& sample) {
  TMemoryStream ss;
  TBinaryWriter w(ss);
  const uint32_t data = uint32_t(frames) * 4;
  w.Bytes("RIFF", 4);
  w.U32(36 + data);
  w.Bytes("WAVEfmt ", 8);
  w.U32(16);
  w.U16(1);       // PCM
  w.U16(2);       // channels
  w.U32(44100);   // rate
  w.U32(44100 * 4);
  w.U16(4);       // bytes per frame
  w.U16(16);      // bits
  w.Bytes("data", 4);
  w.U32(data);
  for (int32_t i = 0; i < frames * 2; ++i) w.I16(sample(i));
  return ss.Release();
}

// Every sample `value`.
inline TBytes ConstantWave(int32_t frames, int16_t value) {
  return StereoWave(frames, [value](int32_t) { return value; });
}

}  // namespace kel::soundtest
