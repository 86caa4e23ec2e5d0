// The scrambled stream (script list files) and the scrambling of texts to
// hexadecimal (the script command "code", stored posting secrets).
//
// Stream mode 0 is a plain copy.  Mode 1 is the 64-byte check block of
// CodecConstants.h followed by the data, the whole scrambled in place with
// ScrambleBlock under the seed.  Other modes are not supported.
//
// Text scrambling: the text's UTF-16 unit i is xor-ed with unit (i mod |T|)
// of the key text T (nothing when T is empty), written as a scrambled string
// record under the key (N or TextCodeMask), and every byte of that record
// becomes two upper-case hexadecimal digits.  Restoring reads the digits two
// at a time (a last odd digit is ignored, a pair that is not hexadecimal is
// the byte 0), reads the record and mixes with T again.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "archive/BinaryStream.h"

namespace kel {

enum class TScrambleMode : int32_t { smPlain = 0, smChecked = 1 };

// Core forms over memory; nullopt for an unsupported mode, and when
// restoring mode 1, for data shorter than the check block or data whose
// restored start is not the check block (another seed, damage).
std::optional<TBytes> ScrambleBytes(std::span<const uint8_t> source, int32_t mode, uint32_t seed);
std::optional<TBytes> RestoreBytes(std::span<const uint8_t> source, int32_t mode, uint32_t seed);

// Stream forms over the whole source; results are positioned at 0, nullptr
// on failure or for an absent source.
std::unique_ptr<TMemoryStream> ScrambleStream(const TMemoryStream* source, int32_t mode, uint32_t seed);
std::unique_ptr<TMemoryStream> RestoreStream(const TMemoryStream* source, int32_t mode, uint32_t seed);

// Texts: at most 32767 units round-trip (longer texts are cut to 32767).
std::u16string ScrambleText(std::u16string_view text, uint32_t code, std::u16string_view key);
std::u16string RestoreText(std::u16string_view hex, uint32_t code, std::u16string_view key);

// The one-entry-point form: restore when set, else scramble.
enum class TTextDirection : uint8_t { tdScramble, tdRestore };
std::u16string CodeText(std::u16string_view text, uint32_t code, std::u16string_view key, TTextDirection direction);

// The key-text mixing step on its own (its own inverse).
std::u16string MixKeyText(std::u16string_view text, std::u16string_view key);

}  // namespace kel
