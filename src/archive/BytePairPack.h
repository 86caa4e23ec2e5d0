// Byte-pair packing (compression mode 1 of packs and hash-table files):
// Gage's byte-pair encoding over blocks of at most 8192 input bytes.
//
// Container (all little-endian):
//   0  u32  magic 0xFF435031 (bytes 31 50 43 FF)
//   4  u32  flags; bit 0 set: block lengths are 16-bit, clear: 32-bit
//   8  u32  unpacked size, at most 0x20000000
//   12 ...  blocks: pair table (run format), packed length, packed bytes
// The legacy form has no magic: u32 unpacked size, flags taken as 0, blocks
// from offset 4.
//
// The packer always writes the magic and flags 1.  When a block's pair
// counters outgrow their table, that block is stored plain (an identity
// pair table) rather than searched for ever.
//
// The unpacker refuses: a missing magic when required, a size above the
// limit, a pair table that runs past code 255 or whose pairs form a cycle,
// a block length beyond the input, output beyond the declared size, and
// output shorter than the declared size.  Refusal is an empty result, never
// a crash; memory grows only as the output actually appears.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "archive/BinaryStream.h"

namespace kel {

inline constexpr uint32_t BpeMagic = 0xFF435031;
inline constexpr uint32_t BpeFlag16BitLengths = 1;
inline constexpr size_t BpeHeaderSize = 12;
inline constexpr uint32_t BpeMaxUnpackedSize = 0x20000000;
inline constexpr size_t BpeBlockSize = 8192;

// Whether input without the magic is read in the legacy form.
enum class TBpeHeader : uint8_t { bhRequireMagic, bhAllowLegacy };

// Core forms over memory.  Packing fails (nullopt) only for input above
// BpeMaxUnpackedSize, which no unpacker would accept.
std::optional<TBytes> BpePackBytes(std::span<const uint8_t> source);
std::optional<TBytes> BpeUnpackBytes(std::span<const uint8_t> source, TBpeHeader header);
// The same into out, reusing its memory (no allocation when it is already
// as large as the result); false on failure, out's contents then unspecified.
bool BpeUnpackInto(std::span<const uint8_t> source, TBpeHeader header, TBytes& out);

// Stream forms.  Packing takes the whole source; unpacking reads from the
// source's position to its end (moving the position to the end on success,
// leaving it on failure).  The result is positioned at 0; nullptr on
// failure.  The overloads taking ownership release the source in every case
// (the "free source" flag); a null source gives nullptr.
std::unique_ptr<TMemoryStream> BpePack(const TMemoryStream& source);
std::unique_ptr<TMemoryStream> BpePack(std::unique_ptr<TMemoryStream> source);
std::unique_ptr<TMemoryStream> BpeUnpack(TMemoryStream& source, TBpeHeader header);
std::unique_ptr<TMemoryStream> BpeUnpack(std::unique_ptr<TMemoryStream> source, TBpeHeader header);

}  // namespace kel
