// Small types shared by the halves of the sound manager.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "archive/BinaryStream.h"

namespace kel {

// The bytes of a game file (archives first, then the game folder); nothing
// when it cannot be read.
using TSoundFileReader = std::function<std::optional<TBytes>(std::u16string_view name)>;

// Volume templates: a channel's master volume is its template's value
// (256 = 1.0).  Scripts use 0 for music, 1 for voices, 2 for effects.
inline constexpr int32_t kVolumeTemplateCount = 256;
using TVolumeTemplates = std::array<int32_t, kVolumeTemplateCount>;

inline TVolumeTemplates DefaultVolumeTemplates() {
  TVolumeTemplates t;
  t.fill(256);
  return t;
}

}  // namespace kel
