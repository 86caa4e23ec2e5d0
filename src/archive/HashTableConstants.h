// The fixed values of the hash-table file ("HashVer1.4").
//
// Tables written by one build are read by every other build and by kelpack,
// so these never change.  They are pinned by a golden file in
// tests/archive/HashTableTest.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kel::hashtable {

// The magic, zero-filled to MagicSize bytes; compared ignoring ASCII case.
inline constexpr char Magic[] = "HashVer1.4";
inline constexpr size_t MagicSize = 16;
// Bytes before the body.
inline constexpr size_t HeaderSize = 68;
// The body (index + data area, after compression) is scrambled with
// ScrambleBlock under this seed.
inline constexpr uint32_t BodySeed = 0x6B4E5A31;

// Compression modes of the body.
inline constexpr int32_t CompressNone = 0;
inline constexpr int32_t CompressBytePair = 1;
inline constexpr int32_t CompressRunLength = 2;

// A bucket holds at most this many entries.
inline constexpr int32_t MaxBucketEntries = 0xFFFFFF;
// Slots of the lookup cache in front of the buckets.
inline constexpr int32_t LookupCacheSlots = 32;
// Smallest index entry on disk: empty string record (2), offset (8), hash (4).
inline constexpr size_t MinIndexEntrySize = 14;

}  // namespace kel::hashtable
