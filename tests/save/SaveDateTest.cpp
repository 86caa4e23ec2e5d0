/*
 * Checks EncodeSaveDate and DecodeSaveDate, which turn calendar parts into a day count from
 * 1899-12-30, with the time of day as the fraction, and back. The results are compared with
 * std::chrono, across dates before that day and with odd inputs. SaveDateFromTimePoint is checked
 * to give local time.
 */
#include "save/SaveDate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace kel {
namespace {

using namespace std::chrono;

// The day count computed through std::chrono, independently of SaveDate.cpp.
double ChronoDayCount(year_month_day ymd, milliseconds timeOfDay) {
  // Days from 1899-12-30, plus milliseconds over 86,400,000 per day, so 2012-03-04 at midnight
  // gives 40972.
  const auto days = (sys_days(ymd) - sys_days(year(1899) / December / 30)).count();
  return double(days) + double(timeOfDay.count()) / 86'400'000.0;
}

TEST(SaveDate, AgreesWithChronoAndRoundTrips) {
  struct Case {
    TSaveDateParts parts;
    year_month_day ymd;
  };
  const Case cases[] = {
      {{2012, 3, 4, 5, 6, 7, 89}, year(2012) / March / 4},
      {{1899, 12, 30, 0, 0, 0, 0}, year(1899) / December / 30},
      {{2000, 2, 29, 23, 59, 59, 999}, year(2000) / February / 29},
      {{2038, 1, 19, 3, 14, 8, 0}, year(2038) / January / 19},
      {{9999, 12, 31, 12, 0, 0, 0}, year(9999) / December / 31},
  };
  for (const auto& c : cases) {
    const auto& p = c.parts;
    const milliseconds tod = hours(p.Hour) + minutes(p.Minute) + seconds(p.Second) + milliseconds(p.Millisecond);
    const double d = EncodeSaveDate(p);
    // 1e-9 of a day is under 0.1 ms, so the encoding must agree well below a millisecond, and
    // decoding must give the parts back.
    EXPECT_NEAR(d, ChronoDayCount(c.ymd, tod), 1e-9) << p.Year;
    EXPECT_EQ(DecodeSaveDate(d), p) << p.Year;
  }
  // The well-known value of 2012-03-04 00:00.
  EXPECT_EQ(EncodeSaveDate({2012, 3, 4, 0, 0, 0, 0}), 40972.0);
}

TEST(SaveDate, BeforeTheEpochTheFractionCountsForward) {
  // Day -1 (1899-12-29) at 06:00 is -1.25, not -0.75.
  EXPECT_EQ(EncodeSaveDate({1899, 12, 29, 6, 0, 0, 0}), -1.25);
  EXPECT_EQ(DecodeSaveDate(-1.25), (TSaveDateParts{1899, 12, 29, 6, 0, 0, 0}));
  // The whole part, truncated toward zero, gives the day, and the fraction's size gives the time.
  // -0.5 has whole part 0, so it is 1899-12-30 at 12:00.
  EXPECT_EQ(DecodeSaveDate(-0.5), (TSaveDateParts{1899, 12, 30, 12, 0, 0, 0}));
  // SaveDateMin decodes to midnight on the first day of year 1.
  EXPECT_EQ(DecodeSaveDate(SaveDateMin), (TSaveDateParts{1, 1, 1, 0, 0, 0, 0}));
}

TEST(SaveDate, StrangeValuesDecodeSafely) {
  // A time a hair before midnight rounds into the next day.
  EXPECT_EQ(DecodeSaveDate(40972.0 - 1e-10), (TSaveDateParts{2012, 3, 4, 0, 0, 0, 0}));
  // NaN decodes to default parts, and huge values of either sign end at years 10000 and 1.
  EXPECT_EQ(DecodeSaveDate(std::numeric_limits<double>::quiet_NaN()), TSaveDateParts{});
  EXPECT_EQ(DecodeSaveDate(1e300).Year, 10000);
  EXPECT_EQ(DecodeSaveDate(-1e300).Year, 1);
  // Parts out of range carry like a calendar.
  EXPECT_EQ(EncodeSaveDate({2011, 15, 4, 0, 0, 0, 0}), EncodeSaveDate({2012, 3, 4, 0, 0, 0, 0}));
  EXPECT_EQ(EncodeSaveDate({2012, 3, 3, 24, 0, 0, 0}), EncodeSaveDate({2012, 3, 4, 0, 0, 0, 0}));
}

TEST(SaveDate, NowIsLocalTime) {
  const auto tp = system_clock::now();
  const time_t t = system_clock::to_time_t(tp);
  std::tm tm{};
  localtime_r(&t, &tm);
  // The same time point goes through localtime_r and through the save date, so both describe one
  // moment.
  const TSaveDateParts p = DecodeSaveDate(SaveDateFromTimePoint(tp));
  EXPECT_EQ(p.Year, tm.tm_year + 1900);
  EXPECT_EQ(p.Month, tm.tm_mon + 1);
  EXPECT_EQ(p.Day, tm.tm_mday);
  EXPECT_EQ(p.Hour, tm.tm_hour);
  // The checks stop at the minute, and seconds are not compared.
  EXPECT_EQ(p.Minute, tm.tm_min);
}

}  // namespace
}  // namespace kel
