#include "archive/StringHash.h"

namespace kel {

int32_t StringHash(std::u16string_view text) {
  // Unsigned arithmetic: a unit shifted by 7 still fits in 32 bits, and the
  // mask keeps the running sum below 2^30.
  uint32_t h = 0;
  uint32_t i = 0;
  for (char16_t u : text) {
    ++i;
    h = (h + (uint32_t(u) << (i & 7))) & 0x3FFFFFFFu;
  }
  return int32_t(h);
}

}  // namespace kel
