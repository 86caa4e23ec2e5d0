// The script commands of scroll bars ("bar" objects).
//
// One handler serves the scroll-bar command set (TKelCommandSet::csScrollBar).
// It refuses (returns false) any command word it does not know and every
// command offered to an object that is not a scroll bar.
//
// Conventions (as for the image commands): each argument text is evaluated
// once; a blank argument counts as 0 or as the default the command names; a
// query first clears ResultInt, ResultStr and ResultObj.  Errors go to the
// thread's error log with a message key:
//   "script_filenotfound"   "l", "l2": a picture file was not found or
//                           could not be read (the name follows);
//   "script_unscopeobject"  "anc" given something other than an object.
//
// Commands are found by their 32-bit command code in one sorted table (see
// ScrollBarCommands.cpp, section "command table").  Main thread only.
#pragma once

#include <cstdint>

#include "scene/ImageCommands.h"
#include "scene/KelObjectManager.h"

namespace kel {

// The sound channels a part may be given: "sc" accepts 0..Stream - 1 and
// "dc" 0..Effect - 1; anything else is ignored.
struct TScrollBarChannelCounts {
  int32_t Stream = 1;
  int32_t Effect = 1;
};

// The scroll-bar command handler for the objects of manager.  File names of
// "l" and "l2" go through resolveFile (names are used as given without
// one).  manager must outlive the handler.
TKelObjectCommandHandler MakeScrollBarCommandHandler(TKelObjectManager& manager, TImageFileResolver resolveFile,
                                                     TScrollBarChannelCounts channels = {});

}  // namespace kel
