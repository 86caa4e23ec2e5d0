// The script commands of image-like objects.
//
// One handler serves the shared image command set (TKelCommandSet::csImage):
// every object whose ImageLib() is not null ("img", "simg", the cursor
// handles once they are wired to the thread's cursor pictures, and the
// picture of message windows and buttons, for which this set comes first in
// the handler chain).  It refuses (returns false) any command word it does
// not know and every command offered to an object without a picture, so the
// next set of the chain gets its turn.
//
// Conventions shared by every command:
//   - each argument text is evaluated once by the thread's evaluator; a
//     blank argument counts as 0 (or as the default the command names);
//   - a query ("?..." and the look-ups "midx", "lidx") first clears
//     ResultInt, ResultStr and ResultObj, then writes the slots it names;
//   - slots, layers, keys and channels out of range are ignored;
//   - errors go to the thread's error log with a message key:
//       "script_fileloaderror"  "l", "li", "ls": the file was not found or
//                               could not be read (the name follows);
//       "script_unscopeobject"  "anc" given something other than an object;
//       "script_setlisterror"   "mem" given no string-list object.
//
// Commands are found by their 32-bit command code in one sorted table (see
// ImageCommands.cpp, section "command table").
//
// Depends on: KelObjectManager.h (the handler signature, the camera for
// "?hit"), ImageLib.h (what every command acts on), KelScript.h (argument
// evaluation, results, errors).  Main thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "scene/KelObjectManager.h"

namespace kel {

// The game file a script-given name stands for, through the thread's search
// path; empty when there is none.
using TImageFileResolver = std::function<std::u16string(std::u16string_view name)>;

// The image command handler for the objects of manager.  File names of "l",
// "li" and "ls" go through resolveFile, except the names the picture makes
// itself ("rect,..." rectangles and "$$$" engine pictures) and "@" (an
// emptied slot).  Without a resolver, names are used as given.  manager must
// outlive the handler.
TKelObjectCommandHandler MakeImageCommandHandler(TKelObjectManager& manager, TImageFileResolver resolveFile);

}  // namespace kel
