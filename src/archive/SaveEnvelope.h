// The checksummed envelope around save data and system data files:
//   0  u32  magic 0xFD324D4E (bytes 4E 4D 32 FD)
//   4  u32  PackCRC of the payload
//   8  u32  payload size n
//   12 n    payload
// Payloads of 4 GiB or more cannot be stored.  An empty payload (size 0,
// checksum 0) reads back as an empty stream.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "archive/BinaryStream.h"

namespace kel {

inline constexpr uint32_t EnvelopeMagic = 0xFD324D4E;
inline constexpr size_t EnvelopeHeaderSize = 12;

// Writes the envelope of the whole payload.  False only when a stream is
// absent or the payload is too large (nothing is written then).
bool SaveEnvelope(std::span<const uint8_t> payload, TBinaryWriter& destination);
bool SaveEnvelope(const TMemoryStream* payload, TMemoryStream* destination);

// Reads one envelope; nullopt (the reader failed or not) when the magic
// differs, the data ends before the payload does, or the checksum of the
// payload does not match.
std::optional<TBytes> LoadEnvelope(TBinaryReader& source);
// From the stream's position; on success the position moves past the
// envelope, on failure it is left.  The result is positioned at 0.
std::unique_ptr<TMemoryStream> LoadEnvelope(TMemoryStream* source);

}  // namespace kel
