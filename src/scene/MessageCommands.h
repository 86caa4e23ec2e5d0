// The script commands of message windows ("msg" objects, and the windows
// inside buttons): the set TKelCommandSet::csMessage, tried after the image
// commands.
//
// Text: "t" text, "tl" text shown literally (every "[" becomes the code
// "[cc,91]", so a player's name or input runs no codes), "o" a value as
// text, "n" a new line, "tp" a cursor position, "cc" clears the page, "mc"
// the player's click.  Settings: "ts" text area, "tmg" margins, "tlt"
// writing direction, "ns" / "nsw" hanging indents, "kwb" / "kwe" / "kwd" /
// "kwl" line-breaking rules, "as" automatic scrolling, "ap" feeding the
// auto-play wait.  Glyph map: "glpi", "glpf", "glpa", "glpo", "glps".
// Queries ("?tp", "?mc", "gt", "?ts", "?tmg", "?tlt", "?tda", "?ns",
// "?nsw", "?kwb", "?kwe", "?kwd", "?kwl", "?as", "?ap") clear the result
// slots first, then write the ones they name.
//
// Errors go to the thread's error log with a message key:
//   "script_calcerror"      "o" given a value that cannot be evaluated;
//   "script_filenotfound"   "glpf": no such picture, or it cannot be read;
//   "script_glyphadderror"  "glpa": the cell does not fit the picture.
//
// The handler refuses commands it does not know and objects whose picture
// is not a message window, so the next set of the chain gets its turn.
// Main thread only.
#pragma once

#include "scene/ImageCommands.h"

namespace kel {

// The message command handler for the objects of manager.  Glyph picture
// names go through resolveFile (names are used as given without one).
// manager must outlive the handler.
TKelObjectCommandHandler MakeMessageCommandHandler(TKelObjectManager& manager, TImageFileResolver resolveFile);

}  // namespace kel
