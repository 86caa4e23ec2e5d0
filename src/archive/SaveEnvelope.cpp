/*
 * Writes and reads a 12-byte header (magic, PackCRC of the payload, payload size) in front of a
 * payload. The span and reader forms do the work, and the stream-pointer forms wrap them. Loading
 * checks the magic before taking the payload and the checksum after, and copies the payload out
 * only when both match.
 */
#include "archive/SaveEnvelope.h"

#include <limits>

#include "archive/PackCRC.h"

namespace kel {

bool SaveEnvelope(std::span<const uint8_t> payload, TBinaryWriter& destination) {
  // The size is checked before anything is written, so an oversized payload leaves destination
  // untouched.
  if (payload.size() > std::numeric_limits<uint32_t>::max()) return false;
  destination.U32(EnvelopeMagic);
  destination.U32(PackCRC(payload));
  destination.U32(static_cast<uint32_t>(payload.size()));
  destination.Bytes(payload);
  return true;
}

bool SaveEnvelope(const TMemoryStream* payload, TMemoryStream* destination) {
  if (!payload || !destination) return false;
  TBinaryWriter w(*destination);
  return SaveEnvelope(payload->View(), w);
}

std::optional<TBytes> LoadEnvelope(TBinaryReader& source) {
  const uint32_t magic = source.U32();
  const uint32_t crc = source.U32();
  const uint32_t size = source.U32();
  if (!source.Ok() || magic != EnvelopeMagic) return std::nullopt;
  const auto payload = source.View(size);
  if (!source.Ok() || PackCRC(payload) != crc) return std::nullopt;
  return TBytes(payload.begin(), payload.end());
}

std::unique_ptr<TMemoryStream> LoadEnvelope(TMemoryStream* source) {
  if (!source || source->Position() > source->Size()) return nullptr;
  TBinaryReader r(source->View());
  // The reader spans the whole stream and starts at its position, so the source's own position
  // moves only once loading has succeeded.
  r.Seek(source->Position());
  auto payload = LoadEnvelope(r);
  if (!payload) return nullptr;
  source->Seek(r.Position());
  return std::make_unique<TMemoryStream>(std::move(*payload));
}

}  // namespace kel
