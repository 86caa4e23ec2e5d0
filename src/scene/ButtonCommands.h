// The script commands of buttons ("btn" and "sbtn" objects).
//
// One handler serves the button command set (TKelCommandSet::csButton),
// which comes after the image and message sets in a button's chain:
//   "lk" n    lock (n other than 0) or unlock;   "?lk"  R0 = 1 when locked
//   "ck" n    check (n other than 0) or uncheck; "?ck"  R0 = 1 when checked
//   "bc"      a click at the button's select point under the thread's input
//             mask, as if the player had pressed and released it there
//   "?bc"     R0 = 1 while the last click is fresh (the 4 steps after it)
// It refuses (returns false) any other command word and every command
// offered to an object that is not a button.  Queries clear the results
// first.  Main thread only.
#pragma once

#include "scene/KelObjectManager.h"

namespace kel {

// manager must outlive the handler.
TKelObjectCommandHandler MakeButtonCommandHandler(TKelObjectManager& manager);

}  // namespace kel
