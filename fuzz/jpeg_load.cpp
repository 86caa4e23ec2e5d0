// fuzz-links: kel_graphics
// JPEG files: see PictureFuzz.h (libjpeg's errors must come back as return
// values); a decoded picture is opaque, grey or colour.
#include "PictureFuzz.h"
#include "graphics/JpegCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kel;
  TJpegInfo info;
  return fuzz::FuzzPictureLoader(
      data, size,
      [&](std::span<const uint8_t> d, TALSGBitmap& out, std::string& error) { return LoadJpeg(d, out, error, &info); },
      [&](const TALSGBitmap& b, TBytes& file, std::string& error) {
        return SaveJpeg(b, 75, info.Components == 1 ? jsfGrey : jsfColor, file, error);
      },
      false,
      [&](const TALSGBitmap& b) {
        fuzz::Check(b.AlphaFlag() == afNoAlpha && (info.Components == 1 || info.Components == 3));
      });
}
