// Play state both interpreters and the system object share: the skip
// flags the running interpreter rewrites every frame, and the time auto
// mode still waits before it clicks.
#pragma once

#include <cstdint>

namespace kel {

struct TScriptShared {
  bool SkipMode = false;
  bool FastMode = false;
  bool DebugMode = false;
  int32_t AutoPlayTimer = 0;  // ms
};

}  // namespace kel
