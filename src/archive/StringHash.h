// The one string hash of the archive layer.
//
// StringHash folds the UTF-16 code units of a text into 30 bits: the unit at
// 1-based position i is shifted left by (i and 7) and added, wrapping at 2^30.
// Hash tables, the string cache, the variable store and the object manager
// all key on it, and its values are stored in saves, so it never changes.
#pragma once

#include <cstdint>
#include <string_view>

namespace kel {

// 0 .. 2^30 - 1; the empty text hashes to 0.  Case-sensitive: callers that
// ignore case hash the lower-cased text (LowerAscii).
int32_t StringHash(std::u16string_view text);

}  // namespace kel
