// fuzz-links: kel_graphics
// Bitmap files: see PictureFuzz.h; a 32-bit save keeps every pixel, and a
// picture is opaque unless the file's alpha was kept.
#include "PictureFuzz.h"
#include "graphics/BmpCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kel;
  TBmpInfo info;
  return fuzz::FuzzPictureLoader(
      data, size,
      [&](std::span<const uint8_t> d, TALSGBitmap& out, std::string& error) { return LoadBmp(d, out, error, &info); },
      [](const TALSGBitmap& b, TBytes& file, std::string& error) { return SaveBmp(b, bpf32Bit, file, error); }, true,
      [&](const TALSGBitmap& b) { fuzz::Check(info.HasAlpha || b.AlphaFlag() == afNoAlpha); });
}
