// The fixed values of the pack file ("FilePackVer3.1"): layout sizes, the
// trailer's check text, the base patterns of the key data and of the code
// table, and every constant of the two entry code functions.
//
// Packs written by one build are read by every other build, by the installer
// and by kelpack, so none of these may ever change: a different value makes
// every shipped pack unreadable.  They are pinned by golden vectors in
// tests/archive/FilePackTest.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kel::filepack {

// ---------------------------------------------------------------- layout

// The magic at trailer offset 1060, zero-filled; compared ignoring ASCII case.
inline constexpr char Magic[] = "FilePackVer3.1";
inline constexpr size_t MagicSize = 16;

// One directory record after the ID: Offset (8), Length, RestoryLength,
// Compress, Code, CRC (4 each).
inline constexpr size_t FileDataSize = 28;

// The trailer closes the pack region.
inline constexpr size_t TrailerSize = 1088;
inline constexpr size_t TrailerCheckText = 0;   // 32 bytes, scrambled under the pack key
inline constexpr size_t TrailerIndexSize = 32;  // u32: bytes of the index block
inline constexpr size_t TrailerKeyData = 36;    // 256 bytes, plain
inline constexpr size_t TrailerReserved = 292;  // u32, written 0, ignored
inline constexpr size_t TrailerMagic = 1060;    // 16 bytes
inline constexpr size_t TrailerCount = 1076;    // i32: entry count
inline constexpr size_t TrailerDataSize = 1080; // i64: bytes of entry data
// Opening checks the last MagicTailSize bytes of the region first.
inline constexpr size_t MagicTailSize = TrailerSize - TrailerMagic;  // 28

// The smallest directory record: an empty ID record (2) and the file data.
inline constexpr size_t MinDirectoryRecord = 2 + FileDataSize;

// The pack's own index: a hash table of lower-cased ID -> int32 entry number.
inline constexpr int32_t IndexTableSize = 256;
inline constexpr int32_t IndexRecordSize = 4;
inline constexpr int32_t IndexCompress = 1;  // byte-pair
// The separate ".hash" index of a THashFilePack.
inline constexpr int32_t HashIndexTableSize = 512;

// FLoadVersion after a successful open.
inline constexpr int32_t LoadVersion = 30;

// Entries whose stored size is below this are checked against their CRC
// when they are read (when checking is on).
inline constexpr int64_t CRCCheckLimit = 0x1000000;

// Length and RestoryLength are 32-bit on disk, read unsigned.
inline constexpr int64_t MaxEntrySize = 0xFFFFFFFFll;

// ---------------------------------------------------------------- key

// The 32-character check text.  The trailer holds it scrambled with
// ScrambleBlock under the pack key; a reader restores and compares it.
inline constexpr size_t CheckTextSize = 32;
inline constexpr char CheckText[CheckTextSize + 1] = "KELBRIGHT pack trailer check 3.1";

// Key data: KeyDataBase, xored byte by byte with the first 256 bytes of the
// caller's key block when that block holds at least KeyDataMinBlock bytes.
inline constexpr size_t KeyDataSize = 256;
inline constexpr size_t KeyDataMinBlock = 256;
// The pack key is PackCRC(key data) and KeyMask.
inline constexpr uint32_t KeyMask = 0x0FFFFFFF;

// Code table: 256 little-endian words (1024 bytes) of CodeTableBase.  When
// the key block holds at least CodeTableMinBlock bytes, byte i of the table
// (i = 0..1023) is xored with key[p], where p starts at 0 and advances by
// step = 1 + ((key[CodeTableStepLow] | key[CodeTableStepHigh] << 8) mod (n - 1))
// modulo n, the key block's length.
inline constexpr size_t CodeTableWords = 256;
inline constexpr size_t CodeTableSize = CodeTableWords * 4;
inline constexpr size_t CodeTableMinBlock = 128;
inline constexpr size_t CodeTableStepLow = 37;
inline constexpr size_t CodeTableStepHigh = 101;

// The base patterns come from splitmix64 with fixed seeds, expanded at
// compile time: the formula is the definition, pinned by the golden tests.
namespace detail {

constexpr uint64_t SplitMix64(uint64_t& state) {
  state += 0x9E3779B97F4A7C15ull;
  uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

constexpr std::array<uint8_t, KeyDataSize> MakeKeyDataBase() {
  std::array<uint8_t, KeyDataSize> a{};
  uint64_t s = 0x4B454C4B45594441ull;  // "ADYEKLEK"
  for (size_t i = 0; i < a.size(); i += 8) {
    const uint64_t v = SplitMix64(s);
    for (size_t k = 0; k < 8; ++k) a[i + k] = uint8_t(v >> (8 * k));
  }
  return a;
}

constexpr std::array<uint32_t, CodeTableWords> MakeCodeTableBase() {
  std::array<uint32_t, CodeTableWords> a{};
  uint64_t s = 0x4B454C434F444554ull;  // "TEDOCLEK"
  for (size_t i = 0; i < a.size(); i += 2) {
    const uint64_t v = SplitMix64(s);
    a[i] = uint32_t(v);
    a[i + 1] = uint32_t(v >> 32);
  }
  return a;
}

}  // namespace detail

inline constexpr std::array<uint8_t, KeyDataSize> KeyDataBase = detail::MakeKeyDataBase();
inline constexpr std::array<uint32_t, CodeTableWords> CodeTableBase = detail::MakeCodeTableBase();

// ---------------------------------------------------------------- code functions
//
// Both functions scramble whole 8-byte blocks of an entry's stored bytes in
// place (the last Length mod 8 bytes stay plain):
//
//  1. ID hash: a = HashA, b = HashB; per UTF-16 unit u of the lower-cased ID:
//     a = (a xor u) * HashMulA;  b = rotl(b, 5) xor (u * HashMulB)
//     (32-bit wrap); the hash is a xor rotl(b, 16).
//  2. Seed (64-bit): (hash shl 32 or key) xor (length * LengthMul) xor SeedMix.
//  3. Keystream: 64 words; per word x = x * GenMul + GenAdd (64-bit wrap) and
//     the word is the high half of x xor its low half.
//  4. Block i (two little-endian 32-bit lanes): j = (ks[63] + i) and 15;
//     k = (ks[2j], ks[2j+1]) xor f; for code 2 also xor the code-table pair
//     t = (ks[60] + i) and 127, words (2t, 2t+1); out = in xor k.  The
//     feedback f starts at (ks[62], ks[61]) and becomes, from the plain block p:
//     (rotl(p.lo xor ks[32+j], 7) * FeedMulLow, rotl(p.hi xor ks[48+j], 13) * FeedMulHigh).
struct TCodeConstants {
  uint32_t HashA, HashB;
  uint32_t HashMulA, HashMulB;
  uint64_t LengthMul;
  uint64_t SeedMix;
  uint64_t GenMul, GenAdd;
  uint32_t FeedMulLow, FeedMulHigh;
};

inline constexpr size_t CodeKeystreamWords = 64;
inline constexpr size_t CodeKeystreamPairs = 16;
inline constexpr size_t CodeTablePairs = CodeTableWords / 2;

inline constexpr TCodeConstants Code1 = {
    0x811C9DC5u, 0x6A09E667u,  // hash starts
    0x01000193u, 0x9E3779B1u,  // hash multipliers
    0xD6E8FEB86659FD93ull,     // length multiplier
    0x4B454C434F444531ull,     // seed mix
    0x5851F42D4C957F2Dull, 0x14057B7EF767814Full,  // generator
    0x2545F491u, 0x9E3779B9u,  // feedback multipliers (odd)
};

inline constexpr TCodeConstants Code2 = {
    0xCBF29CE5u, 0xBB67AE85u,
    0x0100019Du, 0x85EBCA77u,
    0xA0761D6478BD642Full,
    0x4B454C434F444532ull,
    0x2360ED051FC65DA5ull, 0x9E3779B97F4A7C15ull,
    0xC2B2AE3Du, 0x27D4EB2Fu,
};

}  // namespace kel::filepack
