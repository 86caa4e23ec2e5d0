// The fixed values of the stream codecs that the formats leave to us: the
// block scrambler's three words, the scrambled string record's constant, the
// text scrambler's mask and the scrambled stream's check block.
//
// Files written by one build are read by every other build and by the tools
// that prepare scrambled data (kelpack), so these never change.  Each is
// pinned by golden vectors in tests/archive.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kel::codec {

// Block scrambler: the running pair d starts at ScrambleStart in both lanes;
// the feedback pair c starts at (length + seed) xor ScrambleMask; every block
// adds ScrambleIncrement to d before mixing.
inline constexpr uint32_t ScrambleStart = 0x4B454C42;      // "BLEK" little-endian
inline constexpr uint32_t ScrambleIncrement = 0x9E3779B9;  // odd: every lane value is visited
inline constexpr uint32_t ScrambleMask = 0x5A17C3E5;

// Scrambled string record: the 16-bit constant C mixed into the key.
inline constexpr uint16_t StringCodeConstant = 0xB7E1;

// Text scrambling to hexadecimal: the record key is (code number or TextCodeMask).
inline constexpr uint32_t TextCodeMask = 0x4B000000;

// The 64 bytes that open a scrambled stream (mode 1) before scrambling.
inline constexpr size_t CheckBlockSize = 64;
inline constexpr std::array<uint8_t, CheckBlockSize> ScrambleCheckBlock = {
    'K', 'E', 'L', 'B', 'R', 'I', 'G', 'H', 'T', ' ', 's', 'c', 'r', 'a', 'm', 'b',
    'l', 'e', 'd', ' ', 's', 't', 'r', 'e', 'a', 'm', ' ', 'c', 'h', 'e', 'c', 'k',
    ' ', 'b', 'l', 'o', 'c', 'k', ' ', '1', 0x00, 0x01, 0x02, 0x03, 0x05, 0x08, 0x0D, 0x15,
    0x22, 0x37, 0x59, 0x90, 0xE9, 0x79, 0x62, 0xDB, 0x3D, 0x18, 0x55, 0x6D, 0xC2, 0x2F, 0xF1, 0x20};

}  // namespace kel::codec
