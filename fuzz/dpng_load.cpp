// fuzz-links: kel_graphics
// ".dpng" banded containers: see PictureFuzz.h; the bands are PNG, so every
// pixel survives the round trip.  An input whose first byte is odd gets the
// signature and version 1 put in front of the rest, so that the fuzzer
// spends its time on the bands; bit 1 of that byte decodes on a pool of two
// workers.
#include <vector>

#include "PictureFuzz.h"
#include "graphics/DpngContainer.h"
#include "graphics/MultiCoreThreadManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kel;
  static TMultiCoreThreadManager pool(2, false);
  std::vector<uint8_t> input;
  TMultiCoreThreadManager* use = nullptr;
  if (size > 0 && (data[0] & 1)) {
    input.assign(DpngSignature, DpngSignature + sizeof DpngSignature);
    const uint8_t version[4] = {1, 0, 0, 0};
    input.insert(input.end(), version, version + 4);
    input.insert(input.end(), data + 1, data + size);
    if (data[0] & 2) use = &pool;
  } else {
    input.assign(data, data + size);
  }
  return fuzz::FuzzPictureLoader(
      input.data(), input.size(),
      [use](std::span<const uint8_t> d, TALSGBitmap& out, std::string& error) { return LoadDpng(d, out, error, use); },
      [](const TALSGBitmap& b, TBytes& file, std::string& error) { return SaveDpng(b, 7, 1, file, error); }, true,
      [](const TALSGBitmap& b) { fuzz::Check(b.AlphaFlag() != afAlpha); });
}
