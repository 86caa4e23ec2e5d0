// The variables and constants every interpreter finds declared: its
// built-in objects ("sys", "dat", ... one owned element each, "snd" and
// "dsnd" one per sound channel), the result slots of queries, waits, buttons
// and subroutines, "NULL" and "NIL", "#quot", its own name, the save file
// names, the current script file, and the integer constants of the lock
// bits (_lk*), sound types (_st*) and motion curves (_mm*).
//
// All are one-dimensional.  Read-only ones (mode 1) are written by the
// runtime with ForceMode (the script file names, for instance); the result
// slots are read/write (mode 3).
#pragma once

#include <cstdint>
#include <string>

#include "script/KelCalculation.h"

namespace kel {

struct TBuiltInVariableOptions {
  // "SelfThreadName": "system" or "game".
  std::u16string SelfThreadName;
  // Elements of "snd" and "dsnd" (at least 1 each).
  int32_t StreamChannels = 0;
  int32_t MixerChannels = 0;
};

// Declares every built-in in the active global store of sc and gives it its
// value.  A name already declared there keeps its variable (and value), so
// the global store is normally emptied first.
void CreateBuiltInVariables(TKelCalculation& sc, const TBuiltInVariableOptions& o);

}  // namespace kel
