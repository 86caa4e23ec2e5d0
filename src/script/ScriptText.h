// Decoding a script file's bytes into UTF-16 text.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kel {

// A byte-order mark selects UTF-8, UTF-16LE or UTF-16BE (the mark is not
// part of the text); without one the bytes are code page 932.  Undecodable
// bytes become U+FFFD; nothing fails.  hadBom (when given) tells whether a
// mark was found.
std::u16string DecodeScriptText(std::span<const uint8_t> bytes, bool* hadBom = nullptr);

}  // namespace kel
