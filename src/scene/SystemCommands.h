// The script commands of the "sys" kind that drive the interpreter's
// system-key locks and play mode:
//   "lk" [n]    the lock bits (GameData.Lock) := n; without n everything
//               is locked (0x0FFFFFFF).  "?lk": R0 = the lock bits.
//   "lkc" n     the custom lock bits; "?lkc".
//   "ckc" n     the custom check bits; "?ckc".
//   "p" mode    0: the play mode is reset; 1..5: view, auto, skip, log
//               skip, fast skip; other values are ignored.  "?p".
// They act on the interpreter the statement targets.  Main thread only.
#pragma once

#include "scene/KelObjectManager.h"

namespace kel {

TKelObjectCommandHandler MakeSystemCommandHandler();

}  // namespace kel
