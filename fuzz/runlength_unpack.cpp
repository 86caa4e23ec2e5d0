// fuzz-links: kel_archive
// Run-length unpacking of arbitrary input: never a crash or an oversized
// allocation; a result has exactly body + tail bytes.  The input is also
// packed and must come back.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "archive/RunLengthPack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> in(data, size);
  size_t consumed = 0;
  const auto out = kel::RunLengthUnpackBytes(in, &consumed);
  if (out) {
    const uint32_t body = data[20] | (data[21] << 8) | (data[22] << 16) | (uint32_t(data[23]) << 24);
    if (out->size() != size_t{body} + data[24] || consumed > size) std::abort();
  }
  const auto packed = kel::RunLengthPackBytes(in);
  if (!packed) std::abort();
  const auto back = kel::RunLengthUnpackBytes(*packed);
  if (!back || !std::equal(back->begin(), back->end(), in.begin(), in.end())) std::abort();
  return 0;
}
