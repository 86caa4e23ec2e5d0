// The script commands of sound channels ("snd" and "dsnd" objects).
//
// One handler serves the sound command set (TKelCommandSet::csSound), with
// one command table per kind: "snd" objects drive a streamed channel of the
// sound manager, "dsnd" objects an effect channel (see SoundObject.h for
// how an object finds its channel).  It refuses (returns false) any command
// word its kind does not know and every command offered to an object that
// is not a sound channel.
//
// Conventions (as for the image commands): each argument text is evaluated
// once; a blank argument counts as 0; a query first clears ResultInt,
// ResultStr and ResultObj.  An object without a sound manager, or whose
// channel the manager does not have, takes its commands and does nothing;
// its queries answer 0 and "".  Play states are 0 (none or stopped), 1
// (playing) and 2 (looping).  Errors go to the thread's error log with a
// message key:
//   "script_fileloaderror"  "l": the file was not found or could not be
//                           read or decoded (the name follows).
//
// Commands are found by their 32-bit command code in sorted tables (see
// SoundCommands.cpp, section "command tables").  Main thread only.
#pragma once

#include "scene/ImageCommands.h"
#include "scene/KelObjectManager.h"

namespace kel {

class TSound;

// The sound command handler.  File names of "l" go through resolveFile
// (names are used as given without one, or when it does not know them).
// Each object acts on the sound manager it was made with.
TKelObjectCommandHandler MakeSoundCommandHandler(TImageFileResolver resolveFile);

// Registers the "snd" and "dsnd" kinds on manager: their objects are
// TKelSoundObjects on sound (borrowed, may be null; it must outlive the
// manager's objects), their commands the sound command set.
void RegisterSoundKinds(TKelObjectManager& manager, TSound* sound, TImageFileResolver resolveFile);

}  // namespace kel
