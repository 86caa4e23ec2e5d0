#include "archive/Cache.h"

#include "archive/StringHash.h"

namespace kel {

// Masking commutes with the wrapping sum, so the 28-bit hash is the 30-bit one
// with its top two bits cleared.
uint32_t CacheIDHash(std::u16string_view id) { return uint32_t(StringHash(id)) & 0x0FFFFFFFu; }

}  // namespace kel
