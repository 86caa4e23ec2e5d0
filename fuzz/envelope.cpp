// fuzz-links: kel_archive
// The checksummed envelope read from arbitrary input, then written back:
// what loads must save to the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "archive/SaveEnvelope.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kel::TBinaryReader r(std::span<const uint8_t>(data, size));
  const auto payload = kel::LoadEnvelope(r);
  if (!payload) return 0;
  kel::TMemoryStream out;
  kel::TBinaryWriter w(out);
  if (!kel::SaveEnvelope(*payload, w)) std::abort();
  if (out.Size() != r.Position() || !std::equal(out.Data().begin(), out.Data().end(), data)) std::abort();
  return 0;
}
