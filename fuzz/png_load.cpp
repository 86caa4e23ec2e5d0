// fuzz-links: kel_graphics
// PNG files: see PictureFuzz.h (libpng's errors must come back as return
// values); an RGBA save keeps every pixel.
#include "PictureFuzz.h"
#include "graphics/PngCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kel;
  return fuzz::FuzzPictureLoader(
      data, size, [](std::span<const uint8_t> d, TALSGBitmap& out, std::string& error) { return LoadPng(d, out, error); },
      [](const TALSGBitmap& b, TBytes& file, std::string& error) { return SavePng(b, 1, psfRGBA, file, error); }, true,
      [](const TALSGBitmap&) {});
}
