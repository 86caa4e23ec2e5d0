/*
 * Turns the argument list into a TCommandLine in one pass: options match exactly (only "-blt"
 * ignores letter case), an option with a value takes the next argument, and the first bad or
 * unknown argument stops the parse with a one-line error; a check after the loop ties --audio-out
 * to --headless.
 */
#include "shell/CommandLine.h"

#include <charconv>

#include "archive/TextUtil.h"

namespace kel {

namespace {

// True only when the whole string is a base-10 number in int64 range: "12" gives 12, while "12x",
// "" and "99999999999999999999" are rejected.
bool ParseInt64(const std::string& s, int64_t& out) {
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, out);
  return ec == std::errc() && p == end && !s.empty();
}

}  // namespace

std::optional<TCommandLine> ParseCommandLine(const std::vector<std::string>& args, std::string& error) {
  TCommandLine cl;
  // Advances i past the value so the loop's ++i lands on the next option; an option given last
  // with no value fails with "<option> needs a value".
  auto value = [&](size_t& i, const std::string& option) -> std::optional<std::string> {
    if (i + 1 >= args.size()) {
      error = option + " needs a value";
      return std::nullopt;
    }
    return args[++i];
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A "--version" anywhere but first matches no branch and ends as an unknown argument.
    if (a == "--version" && i == 0) {
      cl.Version = true;
    } else if (SameText(a, "-blt")) {
      cl.BltDialog = true;
    } else if (a == "--headless") {
      cl.Headless = true;
    } else if (a == "--game") {
      auto v = value(i, a);
      if (!v) return std::nullopt;
      cl.GameDir = *v;
    } else if (a == "--frames") {
      auto v = value(i, a);
      int64_t n = 0;
      if (!v || !ParseInt64(*v, n) || n < 0) {
        // When the value itself is missing, value() has already set the error.
        if (v) error = "--frames needs a whole number of frames, not '" + *v + "'";
        return std::nullopt;
      }
      cl.Frames = n;
    } else if (a == "--frame-ms") {
      auto v = value(i, a);
      int64_t n = 0;
      if (!v || !ParseInt64(*v, n) || n < 1 || n > 5000) {
        if (v) error = "--frame-ms needs a number of milliseconds from 1 to 5000, not '" + *v + "'";
        return std::nullopt;
      }
      cl.FrameMs = int(n);
    } else if (a == "--shot") {
      auto v = value(i, a);
      if (!v) return std::nullopt;
      const size_t colon = v->find(':');
      TShotRequest shot;
      // Splits at the first colon: "120:a.png" gives frame 120 and file "a.png", "0:c:/x.png"
      // keeps "c:/x.png" as the file, and "120:" or "x:a.png" are rejected.
      if (colon == std::string::npos || !ParseInt64(v->substr(0, colon), shot.Frame) || shot.Frame < 0 ||
          colon + 1 == v->size()) {
        error = "--shot needs FRAME:FILE.png, not '" + *v + "'";
        return std::nullopt;
      }
      shot.File = v->substr(colon + 1);
      cl.Shots.push_back(shot);
    } else if (a == "--input") {
      auto v = value(i, a);
      if (!v) return std::nullopt;
      cl.InputFile = *v;
    } else if (a == "--answer") {
      auto v = value(i, a);
      if (!v) return std::nullopt;
      if (*v == "yes") cl.Answer = THeadlessAnswer::haYes;
      else if (*v == "no") cl.Answer = THeadlessAnswer::haNo;
      else if (*v == "cancel") cl.Answer = THeadlessAnswer::haCancel;
      else {
        error = "--answer takes yes, no or cancel, not '" + *v + "'";
        return std::nullopt;
      }
    } else if (a == "--audio-out") {
      auto v = value(i, a);
      if (!v) return std::nullopt;
      cl.AudioOut = *v;
    } else {
      error = "unknown argument '" + a + "'";
      return std::nullopt;
    }
  }
  if (!cl.AudioOut.empty() && !cl.Headless) {
    error = "--audio-out works only with --headless";
    return std::nullopt;
  }
  return cl;
}

}  // namespace kel
