// fuzz-links: kel_archive
// Byte-pair unpacking of arbitrary input in both header modes: never a
// crash, a hang or an allocation beyond what the output needs; a result has
// exactly the declared size.  The input is also packed and must come back.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "archive/BytePairPack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> in(data, size);
  for (auto header : {kel::TBpeHeader::bhRequireMagic, kel::TBpeHeader::bhAllowLegacy}) {
    const auto out = kel::BpeUnpackBytes(in, header);
    if (out) {
      const bool magic = size >= 4 && data[0] == 0x31 && data[1] == 0x50 && data[2] == 0x43 && data[3] == 0xFF;
      const size_t at = magic ? 8 : 0;
      const uint32_t declared = data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) | (uint32_t(data[at + 3]) << 24);
      if (out->size() != declared) std::abort();
    }
  }
  const auto packed = kel::BpePackBytes(in);
  if (!packed) std::abort();
  const auto back = kel::BpeUnpackBytes(*packed, kel::TBpeHeader::bhRequireMagic);
  if (!back || !std::equal(back->begin(), back->end(), in.begin(), in.end())) std::abort();
  return 0;
}
