// Loop points of a streamed sound: the 16 loop slots, read from the Vorbis
// comments of the stream ("COMMENT=*looptime,..." / "*loopsample,...") or
// from a loop description file (".sli", lines "Link { From=..; To=..; ...}").
//
// Both readers check every loop against the stream before accepting it: the
// end must lie after the start and both inside the stream.  A loop that
// fails is refused with a line in the error text and its slot stays as it was.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kel {

// One loop slot.  Times are seconds of stream time.
struct TOggLoop {
  bool Used = false;          // the slot holds a loop
  double StartTime = 0;       // where playback jumps back to
  double EndTime = 0;         // where the jump happens
  int32_t RepeatLimit = -1;   // how often the jump is taken in a row; -1 endless
  bool Smooth = false;        // recorded from the loop file only
};

inline constexpr int32_t kOggLoopSlots = 16;
using TOggLoopSlots = std::array<TOggLoop, kOggLoopSlots>;

// What the stream a loop belongs to looks like: its source rate and its
// length in source frames.
struct TLoopStreamInfo {
  int64_t Rate = 0;
  int64_t TotalFrames = 0;
  double TotalTime() const { return Rate > 0 ? double(TotalFrames) / double(Rate) : 0.0; }
};

enum class TLoopCommentResult {
  NotALoop,  // the comment does not describe a loop (left alone)
  Loop,      // slot and loop hold an accepted loop
  Refused,   // a loop comment that is malformed or does not fit the stream
};

// Reads one value of a comment named "COMMENT".  The value is lower-cased,
// tabs, spaces and no-break spaces are dropped, "//" ends it, and it is split
// at ',' into kind, slot, start, end and repeat limit (default -1):
//   *looptime,slot,start seconds,end seconds[,limit]
//   *loopsample,slot,start frame,end frame[,limit]   (frames at the source rate)
// On Refused, error names the reason.
TLoopCommentResult ParseLoopComment(std::string_view value, const TLoopStreamInfo& stream, int32_t& slot,
                                    TOggLoop& loop, std::string& error);

// Reads a loop description file (UTF-8).  Every line whose first four
// characters are "Link" or "link" and that holds '{' gives one loop from the
// text between '{' and '}': pairs name=value separated by ';' (spaces
// ignored) "From", "To" (frames at the source rate) and "Smooth" ("True" or
// not).  The smaller of From and To is the start.  Loops shorter than 1024
// frames are skipped; loops that do not fit the stream are refused (named in
// error).  All slots are cleared, then accepted loops fill them from slot 0
// with an endless repeat limit, at most 16.  Returns the number of loops.
int32_t ParseSliLoopFile(std::span<const uint8_t> text, const TLoopStreamInfo& stream, TOggLoopSlots& slots,
                         std::string& error);

}  // namespace kel
