// The script commands of the system-key table ("skey" objects).
//
// An "skey" object is a handle: every one of them acts on the one
// TKelSystemKey of the script thread.  The handler serves the kind's own
// command set (register it with SetKindCommands(dtSKey, ...)); it refuses
// (returns false) any command word it does not know and every command
// offered to an object of another kind.
//
//   "i"           Init
//   "a"           code, kind, label, parameter, thread: Add, the parameter
//                 evaluated as an integer and stored as its decimal text
//   "d"           code: Delete
//   "lk"          bits: Data.Lock (low 8 bits);  "?lk": R0 = Data.Lock
//   "mgi"         [name]: every gesture picture reset, or the named one
//   "mgl"         name, file: GestureLoad
//   "mgp"         name, x, y, pri: GesturePosition
//   "dc"          channel: the pictures' effect channel, clamped to the
//                 sound manager's effect channels
//
// Unknown picture names do nothing, except for "mgl", which reports the
// error like a missing file.  Errors go to the thread's error log with a
// message key:
//   "script_filenotfound"  "mgl": unknown picture name, or the file was not
//                          found or could not be loaded (the name follows).
//
// Commands are found by their 32-bit command code in one sorted table (see
// SystemKeyCommands.cpp, section "command table").  Main thread only.
#pragma once

#include <cstdint>

#include "scene/ImageCommands.h"
#include "scene/KelObjectManager.h"

namespace kel {

class TKelSystemKey;

// The "skey" command handler on keys (borrowed; it must outlive the
// handler).  File names of "mgl" go through resolve (as given without one,
// or when it does not know them); effectChannels is the sound manager's
// effect channel count ("dc" keeps the channel within it).
TKelObjectCommandHandler MakeSystemKeyCommandHandler(TKelSystemKey& keys, TImageFileResolver resolve,
                                                     int32_t effectChannels);

}  // namespace kel
