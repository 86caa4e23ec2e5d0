// Scripted input for headless runs (--input FILE).
//
// One event a line: "FRAME move X Y", "FRAME down X Y [left|right|middle]",
// "FRAME up X Y [...]", "FRAME click X Y [...]" (down at FRAME, up at
// FRAME+1), "FRAME key NAME" (pressed at FRAME, released at FRAME+1),
// "FRAME keydown NAME", "FRAME keyup NAME", "FRAME wheel N" (N notches, away
// from the user when positive).  "#" starts a comment; blank lines are
// ignored.  Key names are SDL's (Return, Escape, Space, A, F1 ...).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Window.h"

namespace kel {

struct TScriptedInputEvent {
  int64_t Frame = 0;
  TWindowEvent Event;
};

class TScriptedInput {
 public:
  // Parses the whole text; on failure returns false and error names the
  // line and what is wrong with it, and nothing is queued.
  bool Parse(std::string_view text, std::string& error);

  // Moves the events due at frame into out, in file order.
  void TakeDue(int64_t frame, std::vector<TWindowEvent>& out);
  bool Empty() const { return FNext >= FEvents.size(); }
  const std::vector<TScriptedInputEvent>& Events() const { return FEvents; }

 private:
  std::vector<TScriptedInputEvent> FEvents;  // sorted by frame, stable
  size_t FNext = 0;
};

}  // namespace kel
