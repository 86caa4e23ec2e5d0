/*
 * Turns a text script of timed mouse, key and wheel events into a queue sorted by frame, which a
 * headless run drains one frame at a time. Parse checks every line into a local list and replaces
 * FEvents and resets FNext only when the whole text is valid, so a failed parse leaves the earlier
 * queue as it was. TakeDue then hands out, in queue order, each event whose frame has been
 * reached, and Empty tells when the queue is spent.
 */
#include "shell/ScriptedInput.h"

#include <algorithm>
#include <charconv>
#include <sstream>

#include "platform/VirtualKeys.h"

namespace kel {

namespace {

std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::istringstream in{std::string(line)};
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Succeeds only when the whole word is a decimal number that fits in int64_t, so "12x", "+3" and
// an empty word are refused.
bool ToInt(const std::string& s, int64_t& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

bool TScriptedInput::Parse(std::string_view text, std::string& error) {
  std::vector<TScriptedInputEvent> events;
  size_t lineNo = 0;
  size_t start = 0;
  // The "<=" lets the text after the last newline count as a line: for "5 key A\n" (8 chars) the
  // second pass reads an empty line at start 8, skips it, and start becomes 9, which ends the
  // loop.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++lineNo;
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    const std::vector<std::string> w = Words(line);
    if (w.empty()) continue;

    auto fail = [&](const std::string& why) {
      error = "input line " + std::to_string(lineNo) + ": " + why;
      return false;
    };
    int64_t frame = 0;
    if (!ToInt(w[0], frame) || frame < 0) return fail("'" + w[0] + "' is not a frame number");
    if (w.size() < 2) return fail("an event is missing after the frame number");
    const std::string& kind = w[1];
    auto add = [&](int64_t f, TWindowEvent e) { events.push_back({f, std::move(e)}); };

    if (kind == "move" || kind == "down" || kind == "up" || kind == "click") {
      // A move takes no button, so it allows exactly four words, while the other kinds allow an
      // optional fifth; coordinates are range-checked as int64_t before they are narrowed to int.
      const size_t most = kind == "move" ? 4 : 5;
      int64_t x = 0, y = 0;
      if (w.size() < 4 || w.size() > most || !ToInt(w[2], x) || !ToInt(w[3], y) || x < INT32_MIN ||
          x > INT32_MAX || y < INT32_MIN || y > INT32_MAX)
        return fail(kind == "move" ? "move needs X Y" : kind + " needs X Y [left|right|middle]");
      TWindowEvent e;
      e.X = int(x);
      e.Y = int(y);
      if (w.size() == 5) {
        if (w[4] == "left") e.Button = TMouseButton::mbLeft;
        else if (w[4] == "right") e.Button = TMouseButton::mbRight;
        else if (w[4] == "middle") e.Button = TMouseButton::mbMiddle;
        else return fail("'" + w[4] + "' is not left, right or middle");
      }
      if (kind == "move") {
        e.Kind = TWindowEventKind::weMouseMove;
        add(frame, e);
      } else if (kind == "down" || kind == "up") {
        e.Kind = kind == "down" ? TWindowEventKind::weMouseDown : TWindowEventKind::weMouseUp;
        add(frame, e);
      } else {
        // A click becomes two events with the same position and button: a down at its frame and an
        // up one frame later.
        e.Kind = TWindowEventKind::weMouseDown;
        add(frame, e);
        e.Kind = TWindowEventKind::weMouseUp;
        add(frame + 1, e);
      }
    } else if (kind == "key" || kind == "keydown" || kind == "keyup") {
      if (w.size() < 3) return fail(kind + " needs a key name");
      // SDL key names may hold blanks ("Left Ctrl"): the rest of the line is the name.
      std::string name = w[2];
      // The words were split at blanks, so the name is rebuilt with single spaces: "Left   Ctrl"
      // becomes "Left Ctrl".
      for (size_t i = 3; i < w.size(); ++i) name += " " + w[i];
      const int vk = VirtualKeyFromName(name);
      if (vk == 0) return fail("'" + name + "' is not a key name");
      TWindowEvent e;
      e.Key = vk;
      e.Kind = kind == "keyup" ? TWindowEventKind::weKeyUp : TWindowEventKind::weKeyDown;
      add(frame, e);
      if (kind == "key") {
        e.Kind = TWindowEventKind::weKeyUp;
        add(frame + 1, e);
      }
    } else if (kind == "wheel") {
      int64_t n = 0;
      if (w.size() != 3 || !ToInt(w[2], n) || n < -1000000 || n > 1000000)
        return fail("wheel needs a number of notches");
      TWindowEvent e;
      e.Kind = TWindowEventKind::weMouseWheel;
      // The bound of 1,000,000 keeps the product inside int: 3 notches give 360 and -2 give -240.
      e.Wheel = int(n * 120);
      add(frame, e);
    } else {
      return fail("'" + kind + "' is not an event (move, down, up, click, key, keydown, keyup, wheel)");
    }
  }
  // The sort is stable, so events of one frame keep the order they were added in: "6 move 1 1"
  // written before "5 click 0 0" comes ahead of that click's up at frame 6, and one written after
  // it follows.
  std::stable_sort(events.begin(), events.end(),
                   [](const TScriptedInputEvent& a, const TScriptedInputEvent& b) { return a.Frame < b.Frame; });
  FEvents = std::move(events);
  FNext = 0;
  return true;
}

// Takes every event at or before frame, so events of frames never asked for come out at the next
// call instead of being lost. They are copied, so Events() still lists them.
void TScriptedInput::TakeDue(int64_t frame, std::vector<TWindowEvent>& out) {
  while (FNext < FEvents.size() && FEvents[FNext].Frame <= frame) out.push_back(FEvents[FNext++].Event);
}

}  // namespace kel
