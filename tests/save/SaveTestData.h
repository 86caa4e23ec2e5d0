// Shared by the save tests: containers to damage and the envelope around
// them re-made after a change.
#pragma once

#include <cstdint>
#include <optional>

#include "archive/BinaryStream.h"
#include "archive/SaveEnvelope.h"

namespace kel::savetest {

// The payload of an envelope file (nullopt when it does not open).
inline std::optional<TBytes> Payload(const TBytes& file) {
  TBinaryReader r(file);
  return LoadEnvelope(r);
}

// A fresh envelope around payload, so that a change inside reaches the parser.
inline TBytes Wrap(const TBytes& payload) {
  TMemoryStream src(payload), dst;
  SaveEnvelope(&src, &dst);
  return dst.Data();
}

// The file with payload byte at changed by f.
template <class F>
TBytes ChangePayload(const TBytes& file, F f) {
  TBytes p = *Payload(file);
  f(p);
  return Wrap(p);
}

}  // namespace kel::savetest
