// fuzz-links: kel_sound
// Any input either reads as a WAV effect, giving whole 44,100 Hz stereo
// frames no more than the file can hold, or is refused with an error text
// and the destination untouched.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "sound/WaveDataManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kel;
  TBytes out = {1, 2, 3};
  std::string error;
  if (ReadWave(std::span<const uint8_t>(data, size), out, error)) {
    if (out.size() % 4 != 0 || out.size() > size * 4) __builtin_trap();
  } else if (error.empty() || out != TBytes{1, 2, 3}) {
    __builtin_trap();
  }
  return 0;
}
