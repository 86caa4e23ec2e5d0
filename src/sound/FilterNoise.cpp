/*
 * Blends noise from an integer generator into the signal, one noise value for both channels of a
 * frame. The blend mode chooses how the noise acts on each sample, and the amount sets the share
 * of the result mixed with the clean sample. The generator state is stored back after each call,
 * so the sequence continues across calls.
 */
#include "sound/FilterNoise.h"

namespace kel {

void TODFilterWhiteNoise::SetDefault() {
  FAmount = 25;
  FVolume = 100;
  FBlend = u"mul";
}

void TODFilterWhiteNoise::SetParam(std::u16string_view name, std::u16string_view value) {
  if (name == u"amount") FAmount = FilterParamInt(value, 100, 0, 100);
  else if (name == u"vol") FVolume = FilterParamInt(value, 100, 0, 100);
  else if (name == u"blend") FBlend = std::u16string(value);
}

void TODFilterWhiteNoise::Process(int32_t* frames, int32_t count) {
  // The mode is decided once per call from the text; any text other than "add" or "mul" replaces
  // the signal.
  enum { kAdd, kMul, kReplace } blend = FBlend == u"add" ? kAdd : FBlend == u"mul" ? kMul : kReplace;
  const int64_t a = PercentTo88(FAmount);
  const int64_t vol = PercentTo88(FVolume);
  uint32_t x = FNoiseSum;
  for (int32_t i = 0; i < 2 * count; i += 2) {
    x = x * 1103515245u + 12345u;
    // The low 16 bits of the state, centred on zero, give a value near -32768 .. 32767, scaled by
    // the volume.
    const int64_t n = vol * (int64_t(x & 0xFFFF) - 0x8000) / 256;
    for (int c = 0; c < 2; ++c) {
      const int64_t s = frames[i + c];
      int64_t effect;
      switch (blend) {
        case kAdd: effect = s + n; break;
        // n / 16 lies near -2048 .. 2047, so the sample is multiplied by roughly n / 32768.
        case kMul: effect = s * (n / 16) / 2048; break;
        default: effect = n; break;
      }
      frames[i + c] = SaturateInt32(((256 - a) * s + a * effect) / 256);
    }
  }
  FNoiseSum = x;
}

}  // namespace kel
