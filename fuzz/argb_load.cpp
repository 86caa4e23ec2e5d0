// fuzz-links: kel_graphics
// ".argb" containers: see PictureFuzz.h; the PNG form keeps every pixel.
// An input whose first byte is odd gets the signature put in front of the
// rest, so that the fuzzer spends its time on what follows it.
#include <vector>

#include "PictureFuzz.h"
#include "graphics/ArgbContainer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kel;
  std::vector<uint8_t> input;
  if (size > 0 && (data[0] & 1)) {
    input.assign(ArgbSignature, ArgbSignature + sizeof ArgbSignature);
    input.insert(input.end(), data + 1, data + size);
  } else {
    input.assign(data, data + size);
  }
  return fuzz::FuzzPictureLoader(
      input.data(), input.size(),
      [](std::span<const uint8_t> d, TALSGBitmap& out, std::string& error) { return LoadArgb(d, out, error); },
      [](const TALSGBitmap& b, TBytes& file, std::string& error) { return SaveArgb(b, stPNG, 75, 1, file, error); },
      true, [](const TALSGBitmap&) {});
}
