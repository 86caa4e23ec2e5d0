// Word run-length packing (compression mode 2).
//
// Container: a 64-byte header, then a code stream over the body's 32-bit
// little-endian words.
//   0  16  "runlengthpack", zero-filled      20 u32 body size (input less input mod 4)
//   16 u32 version 1                         24 u32 tail count (input mod 4)
//   28 4   the tail bytes, zero-filled       32 u32 header size 64;  36 28 zero
// Commands, each a signed code byte k:
//   1..127     one word follows; emit it k times
//   -63..-1    -k words follow; emit them and enter the run in the dictionary
//   -127..-64  emit dictionary entry -k-64 again (no bytes follow)
// The 64-entry dictionary points at literal runs inside the packed stream;
// encoder and decoder update it identically (see RunLengthPack.cpp).
//
// The unpacker refuses a header whose name is not "runlengthpack", another
// version or header size, a tail count above 3, a body size that is not a
// multiple of 4 or larger than the code stream could produce, a reference to
// an empty dictionary entry, output beyond the body size and a code stream
// that ends before the body is complete.  Bytes after the command that
// completes the body are not read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "archive/BinaryStream.h"

namespace kel {

inline constexpr size_t RunLengthHeaderSize = 64;
inline constexpr uint32_t RunLengthVersion = 1;
inline constexpr size_t RunLengthDictionarySize = 64;
inline constexpr int RunLengthMaxRepeat = 127;
inline constexpr int RunLengthMaxLiteral = 63;

// Core forms.  Packing fails only for input of 4 GiB or more (the header's
// sizes are 32-bit).  Unpacking reports in *consumed how many bytes of
// source it read (header included).
std::optional<TBytes> RunLengthPackBytes(std::span<const uint8_t> source);
std::optional<TBytes> RunLengthUnpackBytes(std::span<const uint8_t> source, size_t* consumed = nullptr);
// The same into out, reusing its memory; false on failure, out's contents
// then unspecified.
bool RunLengthUnpackInto(std::span<const uint8_t> source, TBytes& out, size_t* consumed = nullptr);

// Stream forms; they never release the source.  Packing takes the whole
// source.  Unpacking reads from the source's position: on success the
// position moves past what was read, on failure it is restored.  Results are
// positioned at 0; nullptr on failure.
std::unique_ptr<TMemoryStream> RunLengthPack(const TMemoryStream& source);
std::unique_ptr<TMemoryStream> RunLengthUnpack(TMemoryStream& source);

}  // namespace kel
