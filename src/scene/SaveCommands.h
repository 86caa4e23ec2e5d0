// The script commands of the save kinds: "dat" (game save files), "sdat"
// (the system data) and "mdat" / "tdat" (the memory save stack and the
// temporary save stack).
//
// The commands act on the interpreter the statement targets (the game
// interpreter for a system script that targets it), whose saves and stacks
// they reach.  Every command answers in ResultInt[0] (cleared first): 1 on
// success, 0 on failure; "gd" also gives the save's date and texts.  File
// names are names under the save folder ("SaveData\").  Saves kept on a
// stack never hold the memory save stack (it would nest and double with
// every save), and loading one keeps the stack as it is.  Loading a save
// replaces the interpreter's objects, this one included: a command never
// touches its object after a load.
//
// Main thread only.
#pragma once

#include "scene/KelObjectManager.h"

namespace kel {

// Registers the "dat" and "sdat" command sets and the save-stack set of
// "mdat" and "tdat" on manager.
void RegisterSaveCommands(TKelObjectManager& manager);

}  // namespace kel
