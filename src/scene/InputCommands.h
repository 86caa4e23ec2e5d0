// The script commands of the input device ("inp" objects).
//
// Every "inp" object is a view of the one input device (TInput) of the
// runtime; the commands read keys, the pointer, gestures and swipes from
// it, inject keys and move the pointer, and set the interpreter's input
// settings in its GameData (ShowMouseCursor, ButtonSelectVec,
// ButtonSelectAntVec, MouseGestureEnable, SwipeEnable, SwipeEasingEnable),
// which the runtime hands to the device every frame.  Through the object
// manager they find clicked buttons and scroll bars ("gbc", "gsc"), the
// objects under a point ("?hit") and the next selectable image ("bs").
//
// Conventions: each argument text is evaluated once; a blank argument
// counts as 0; every command that answers clears ResultInt, ResultStr and
// ResultObj first.  Unknown command words are refused (the handler returns
// false).  Main thread only.
#pragma once

#include "scene/KelObjectManager.h"

namespace kel {

class TInput;

// The "inp" command handler, for manager.SetKindCommands(dtInp, ...).
// inp and manager are borrowed and must outlive the handler.
TKelObjectCommandHandler MakeInputCommandHandler(TInput& inp, TKelObjectManager& manager);

}  // namespace kel
