// Decoding text files: byte-order marks, UTF-8, UTF-16 and code page 932.
//
// Code page 932 goes through glibc iconv with the "CP932" table (never
// "SHIFT_JIS", which maps 0x5C to the yen sign).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kel {

enum class TTextEncoding { teUtf8, teUtf16LE, teUtf16BE, teCp932 };

// The encoding a byte-order mark announces and the mark's length; nullopt
// when the bytes start with no mark.
struct TBom {
  TTextEncoding Encoding;
  size_t Length;
};
std::optional<TBom> DetectBom(std::string_view bytes);

// Decodes bytes (without mark) in the given encoding.  Undecodable bytes
// become U+FFFD; an odd trailing byte of UTF-16 is dropped.  nullopt only
// when code page 932 is not available on this system.
std::optional<std::u16string> DecodeText(std::string_view bytes, TTextEncoding encoding);

// Encodes UTF-16 text as code page 932; characters it lacks become '?'.
std::optional<std::string> EncodeCp932(std::u16string_view text);

// True when this system can convert code page 932.
bool HaveCp932();

}  // namespace kel
