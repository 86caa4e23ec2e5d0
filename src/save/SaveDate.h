// Save dates: day-count doubles as stored in save headers and memory save
// stacks, days since 30 December 1899 00:00 with the fraction the time of
// day (1.5 is 31 December 1899 12:00).  For dates before the epoch the
// whole part counts days back and the fraction still counts forward from
// midnight (-1.25 is 29 December 1899 06:00).
//
// The stored value is local wall-clock time, as the player reads it on the
// save menu: SaveDateNow() takes the local time of the system clock.  The
// calendar conversions themselves know no time zone: EncodeSaveDate of the
// parts DecodeSaveDate returned gives the same day count back (to the
// millisecond).  Years are 1..9999; values outside that range are clamped.
#pragma once

#include <chrono>
#include <cstdint>

namespace kel {

struct TSaveDateParts {
  int32_t Year = 1899, Month = 12, Day = 30;
  int32_t Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
  bool operator==(const TSaveDateParts&) const = default;
};

// The day count of 0001-01-01 and of 9999-12-31.
inline constexpr double SaveDateMin = -693593.0;
inline constexpr double SaveDateMax = 2958465.0;

// Parts outside their ranges (month 13, minute 75 ...) carry over like a
// calendar would; the result is clamped to SaveDateMin .. SaveDateMax + 1.
double EncodeSaveDate(const TSaveDateParts& parts);
// The time of day is rounded to the millisecond; a value that is not a
// finite number decodes as the epoch.
TSaveDateParts DecodeSaveDate(double date);
// The local time of tp, with its milliseconds.
double SaveDateFromTimePoint(std::chrono::system_clock::time_point tp);
// The local time now.
double SaveDateNow();

}  // namespace kel
