/*
 * Converts between calendar parts and save-date day counts by way of days since 1970-01-01,
 * shifted by EpochOffsetDays. EncodeSaveDate carries out-of-range parts through a month fix-up and
 * a millisecond total, DecodeSaveDate reverses it, and SaveDateFromTimePoint feeds local time from
 * localtime_r into EncodeSaveDate.
 */
#include "save/SaveDate.h"

#include <cmath>
#include <ctime>

namespace kel {

namespace {

constexpr int64_t MsPerDay = 86'400'000;
// Days from 1970-01-01 back to 1899-12-30.
constexpr int64_t EpochOffsetDays = 25569;

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, so the leap day falls at the year's end; 1970-01-01 gives era 4,
  // day of era 135080 and result 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int32_t& y, int32_t& m, int32_t& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int32_t>(yoe + era * 400 + (m <= 2));
}

}  // namespace

double EncodeSaveDate(const TSaveDateParts& p) {
  // Month overflow carries into the year; the rest carries through the
  // millisecond total below.
  int64_t month0 = int64_t(p.Month) - 1;
  // Floor division of the month: Month 13 of 2000 becomes January 2001, and Month 0 becomes
  // December of the year before.
  int64_t year = int64_t(p.Year) + (month0 >= 0 ? month0 / 12 : (month0 - 11) / 12);
  month0 -= (year - p.Year) * 12;
  if (year < 1) year = 1;
  if (year > 10000) year = 10000;
  // Days past the month's end are added as plain days, so 31 February lands on 3 March in a
  // non-leap year.
  const int64_t days = DaysFromCivil(year, month0 + 1, 1) + int64_t(p.Day) - 1 + EpochOffsetDays;
  const int64_t ms = ((int64_t(p.Hour) * 60 + p.Minute) * 60 + p.Second) * 1000 + p.Millisecond;
  // Carry whole days of the time into the day count; the fraction stays
  // a forward time of day.
  const int64_t total = days * MsPerDay + ms;
  // Floor division keeps rest between 0 and MsPerDay - 1 for negative totals: a total of -1 ms
  // gives whole -1 and rest MsPerDay - 1.
  const int64_t whole = total >= 0 ? total / MsPerDay : -((-total + MsPerDay - 1) / MsPerDay);
  const int64_t rest = total - whole * MsPerDay;  // 0 .. MsPerDay - 1
  // Negative day counts keep a forward fraction: day -1 at 06:00 is -1.25.
  double result = whole >= 0 ? double(whole) + double(rest) / MsPerDay : double(whole) - double(rest) / MsPerDay;
  if (result < SaveDateMin) result = SaveDateMin;
  if (result > SaveDateMax + 1) result = SaveDateMax + 1;
  return result;
}

TSaveDateParts DecodeSaveDate(double date) {
  TSaveDateParts p;
  if (!std::isfinite(date)) return p;
  if (date < SaveDateMin) date = SaveDateMin;
  if (date > SaveDateMax + 1) date = SaveDateMax + 1;
  int64_t days = static_cast<int64_t>(std::trunc(date));
  // The fraction's absolute value is taken because negative dates count the time forward; rounding
  // up to a full day moves to the next day.
  int64_t ms = std::llround(std::fabs(date - std::trunc(date)) * MsPerDay);
  if (ms >= MsPerDay) {
    ms -= MsPerDay;
    days += 1;
  }
  CivilFromDays(days - EpochOffsetDays, p.Year, p.Month, p.Day);
  p.Millisecond = static_cast<int32_t>(ms % 1000);
  p.Second = static_cast<int32_t>(ms / 1000 % 60);
  p.Minute = static_cast<int32_t>(ms / 60000 % 60);
  // No modulo is needed here, because ms is below MsPerDay.
  p.Hour = static_cast<int32_t>(ms / 3600000);
  return p;
}

double SaveDateFromTimePoint(std::chrono::system_clock::time_point tp) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(tp.time_since_epoch()).count();
  int64_t secs = ms / 1000;
  int64_t rem = ms % 1000;
  // Floors to whole seconds before 1970: -1 ms becomes second -1 plus 999 ms.
  if (rem < 0) {
    rem += 1000;
    secs -= 1;
  }
  const time_t t = static_cast<time_t>(secs);
  std::tm tm{};
  // A time that localtime_r cannot convert yields 0.0, the epoch.
  if (localtime_r(&t, &tm) == nullptr) return 0.0;
  TSaveDateParts p;
  p.Year = tm.tm_year + 1900;
  p.Month = tm.tm_mon + 1;
  p.Day = tm.tm_mday;
  p.Hour = tm.tm_hour;
  p.Minute = tm.tm_min;
  // A leap second (60) is stored as 59.
  p.Second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
  p.Millisecond = static_cast<int32_t>(rem);
  return EncodeSaveDate(p);
}

double SaveDateNow() { return SaveDateFromTimePoint(std::chrono::system_clock::now()); }

}  // namespace kel
