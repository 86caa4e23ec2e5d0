// Loop comments and loop description files.
#include "sound/SoundLoop.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace kel {
namespace {

// Seconds a loop end may lie past the last frame (rounding of times written
// in seconds).
constexpr double kEndTolerance = 0.001;
// Shortest loop a description file may give, in source frames.
constexpr int64_t kMinSliLoopFrames = 1024;

// from_chars takes no leading '+', so one is stripped; the whole text must be consumed and the
// value must be finite, so "1.5x", "inf" and "nan" fail.
bool ParseDouble(std::string_view s, double& out) {
  if (s.empty()) return false;
  if (s.front() == '+') s.remove_prefix(1);
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, out);
  return ec == std::errc() && p == end && std::isfinite(out);
}

// Same rules for integers; a value outside the int64 range fails through the error code.
bool ParseInt64(std::string_view s, int64_t& out) {
  if (s.empty()) return false;
  if (s.front() == '+') s.remove_prefix(1);
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, out);
  return ec == std::errc() && p == end;
}

// Keeps empty fields: "a,,b" gives a, an empty field and b, and an empty string gives one empty
// field.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t from = 0;
  for (;;) {
    const size_t at = s.find(sep, from);
    parts.push_back(s.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) break;
    from = at + 1;
  }
  return parts;
}

bool EqualsAsciiNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Empty when the loop fits the stream, else the reason.
std::string CheckLoop(double start, double end, const TLoopStreamInfo& stream) {
  if (stream.Rate <= 0) return "the stream has no sample rate";
  if (!std::isfinite(start) || !std::isfinite(end)) return "loop times are not numbers";
  if (start < 0) return "loop starts before the stream";
  if (end <= start) return "loop end is not after its start";
  // A loop shorter than one 44,100 Hz frame is refused whatever the stream's own rate.
  if ((end - start) * 44100.0 < 1.0) return "loop is shorter than one frame";
  // Up to 1 ms past TotalTime is allowed, so a 10.0 s stream accepts an end of 10.0005 s.
  if (end > stream.TotalTime() + kEndTolerance) return "loop ends after the stream";
  return {};
}

void AddError(std::string& error, const std::string& line) {
  if (!error.empty()) error += '\n';
  error += line;
}

}  // namespace

// Tabs, spaces and UTF-8 no-break spaces are dropped and ASCII letters are lowered, so "*LoopTime,
// 2, 1.5, 30.0" becomes "*looptime,2,1.5,30.0"; anything from "//" on is then cut.
TLoopCommentResult ParseLoopComment(std::string_view value, const TLoopStreamInfo& stream, int32_t& slot,
                                    TOggLoop& loop, std::string& error) {
  std::string v;
  v.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\t' || c == ' ') continue;
    if (uint8_t(c) == 0xC2 && i + 1 < value.size() && uint8_t(value[i + 1]) == 0xA0) {  // U+00A0
      ++i;
      continue;
    }
    v += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  }
  if (const size_t cut = v.find("//"); cut != std::string::npos) v.resize(cut);

  std::vector<std::string_view> f = Split(v, ',');
  while (f.size() < 5) f.emplace_back();
  const bool byTime = f[0] == "*looptime";
  const bool bySample = f[0] == "*loopsample";
  if (!byTime && !bySample) return TLoopCommentResult::NotALoop;

  // The error quotes the comment as given, not the packed form.
  const std::string where = "loop comment \"" + std::string(value) + "\": ";
  int64_t n = 0;
  if (!ParseInt64(f[1], n)) {
    error = where + "slot is not a number";
    return TLoopCommentResult::Refused;
  }
  if (n < 0 || n >= kOggLoopSlots) {
    error = where + "slot outside 0..15";
    return TLoopCommentResult::Refused;
  }
  double start = 0, end = 0;
  if (!ParseDouble(f[2], start) || !ParseDouble(f[3], end)) {
    error = where + "start or end is not a number";
    return TLoopCommentResult::Refused;
  }
  if (bySample) {
    if (stream.Rate <= 0) {
      error = where + "the stream has no sample rate";
      return TLoopCommentResult::Refused;
    }
    // Sample positions become seconds: 88200 at a rate of 44100 is 2.0 s.
    start /= double(stream.Rate);
    end /= double(stream.Rate);
  }
  int64_t limit = -1;
  if (!f[4].empty() && !ParseInt64(f[4], limit)) {
    error = where + "repeat limit is not a number";
    return TLoopCommentResult::Refused;
  }
  // Limits below -1 become -1 (none); larger ones are capped to fit int32.
  if (limit < -1) limit = -1;
  if (limit > INT32_MAX) limit = INT32_MAX;
  if (std::string why = CheckLoop(start, end, stream); !why.empty()) {
    error = where + why;
    return TLoopCommentResult::Refused;
  }
  // slot and loop are written only on success; a refused comment leaves them as they were.
  slot = int32_t(n);
  loop = TOggLoop{};
  loop.Used = true;
  loop.StartTime = start;
  loop.EndTime = end;
  loop.RepeatLimit = int32_t(limit);
  return TLoopCommentResult::Loop;
}

int32_t ParseSliLoopFile(std::span<const uint8_t> text, const TLoopStreamInfo& stream, TOggLoopSlots& slots,
                         std::string& error) {
  // Slots and error are reset first, and a UTF-8 byte order mark is skipped.
  slots = TOggLoopSlots{};
  error.clear();
  std::string_view all(reinterpret_cast<const char*>(text.data()), text.size());
  if (all.substr(0, 3) == "\xEF\xBB\xBF") all.remove_prefix(3);

  int32_t count = 0;
  int32_t lineNo = 0;
  // Splits on LF and drops a trailing CR; lineNo counts every line, read or not, for the messages.
  for (std::string_view line : Split(all, '\n')) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view head = line.substr(0, 4);
    // Only lines that start with "Link" or "link" and contain '{' are read; other lines are
    // skipped without a message.
    if (head != "Link" && head != "link") continue;
    const size_t open = line.find('{');
    if (open == std::string_view::npos) continue;
    std::string_view body = line.substr(open + 1);
    // The closing brace ends the list; it is not part of the last value.
    if (const size_t close = body.find('}'); close != std::string_view::npos) body = body.substr(0, close);

    // Spaces and tabs are removed before the list is split into pairs.
    std::string packed;
    for (char c : body)
      if (c != ' ' && c != '\t') packed += c;
    bool haveFrom = false, haveTo = false, smooth = false, bad = false;
    int64_t from = 0, to = 0;
    // Empty pairs and pairs without '=' are skipped; names match ignoring ASCII case, a later From
    // or To replaces an earlier one, and any bad number marks the line bad.
    for (std::string_view pair : Split(packed, ';')) {
      if (pair.empty()) continue;
      const size_t eq = pair.find('=');
      if (eq == std::string_view::npos) continue;
      const std::string_view name = pair.substr(0, eq), val = pair.substr(eq + 1);
      if (EqualsAsciiNoCase(name, "From")) {
        haveFrom = ParseInt64(val, from);
        bad |= !haveFrom;
      } else if (EqualsAsciiNoCase(name, "To")) {
        haveTo = ParseInt64(val, to);
        bad |= !haveTo;
      } else if (EqualsAsciiNoCase(name, "Smooth")) {
        // Smooth is on only for the value True, in any ASCII case.
        smooth = EqualsAsciiNoCase(val, "True");
      }
    }
    const std::string where = "loop file line " + std::to_string(lineNo) + ": ";
    if (bad || !haveFrom || !haveTo) {
      AddError(error, where + "From or To missing or not a number");
      continue;
    }
    // From and To may come in either order: From=90000, To=10000 gives a loop from 10000 to 90000.
    const int64_t lo = std::min(from, to), hi = std::max(from, to);
    // A negative position lies before the stream (and would overflow the
    // length below).
    if (stream.Rate <= 0 || lo < 0 || hi - lo < kMinSliLoopFrames) continue;
    const double start = double(lo) / double(stream.Rate), end = double(hi) / double(stream.Rate);
    if (std::string why = CheckLoop(start, end, stream); !why.empty()) {
      AddError(error, where + why);
      continue;
    }
    // Valid lines after the slots are full are reported and ignored.
    if (count >= kOggLoopSlots) {
      AddError(error, where + "more than 16 loops; ignored");
      continue;
    }
    // Slots fill in file order from 0, with skipped lines leaving no gap; every loop from the file
    // repeats without limit.
    TOggLoop& l = slots[size_t(count++)];
    l.Used = true;
    l.StartTime = start;
    l.EndTime = end;
    l.RepeatLimit = -1;
    l.Smooth = smooth;
  }
  // Returns the number of loops stored; error can hold messages even when the count is above zero.
  return count;
}

}  // namespace kel
