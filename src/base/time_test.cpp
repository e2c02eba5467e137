/*
 * Checks the conversions between UTC instants, civil dates, text and Windows ticks against fixed
 * values. Larger sets of cases sit in tables walked with EXPECT, so one bad row does not hide the
 * rest. Several tests build on one instant in 2024, shifting its seconds or adding nanoseconds.
 * The cases crowd around the edges: the epoch, year 0, the 64-bit limits and a leap second.
 */
#include "base/time.hpp"

#include <gtest/gtest.h>

namespace vistrel::base {
namespace {

// Day 19844 times 86400, plus 37230 seconds for 10:20:30.
constexpr std::int64_t k20240501T102030 = 1714558830;

// Year 0 exists and is a leap year, so 1 March of it is 60 days after its 1 January (-719528 + 60
// = -719468). The day before that January falls in year -1.
TEST(Time, CivilDaysRoundTripAcrossEras) {
  struct Case {
    std::int64_t year;
    unsigned month, day;
    std::int64_t days;
  };
  const Case cases[] = {
      {1970, 1, 1, 0},        {1969, 12, 31, -1},     {2000, 2, 29, 11016},
      {2024, 5, 1, 19844},    {1, 1, 1, -719162},     {0, 3, 1, -719468},
      {-1, 12, 31, -719529},  {1600, 2, 29, -135081}, {9999, 12, 31, 2932896},
      {10000, 1, 1, 2932897},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(days_from_civil(c.year, c.month, c.day), c.days) << c.year << "-" << c.month;
    CivilTime back = civil_from_days(c.days);
    EXPECT_EQ(back.year, c.year);
    EXPECT_EQ(back.month, c.month);
    EXPECT_EQ(back.day, c.day);
  }
}

// The leap second row starts from 10:20:59 and carries a full extra second in nanos, which must
// show as second 60 and not roll into 10:21:00. Years outside 0 to 9999 take a sign.
TEST(Time, FormatsRfc3339WithTheFewestFractionDigits) {
  struct Case {
    UtcTime time;
    std::string full;
    std::string whole_seconds;
  };
  const Case cases[] = {
      {{k20240501T102030, 0}, "2024-05-01T10:20:30Z", "2024-05-01T10:20:30Z"},
      {{k20240501T102030, 5'000'000}, "2024-05-01T10:20:30.005Z", "2024-05-01T10:20:30Z"},
      {{k20240501T102030, 120'000'000}, "2024-05-01T10:20:30.120Z", "2024-05-01T10:20:30Z"},
      {{k20240501T102030, 5'000}, "2024-05-01T10:20:30.000005Z", "2024-05-01T10:20:30Z"},
      {{k20240501T102030, 1}, "2024-05-01T10:20:30.000000001Z", "2024-05-01T10:20:30Z"},
      {{k20240501T102030, 999'999'999}, "2024-05-01T10:20:30.999999999Z", "2024-05-01T10:20:30Z"},
      {{-1, 500'000'000}, "1969-12-31T23:59:59.500Z", "1969-12-31T23:59:59Z"},
      {{-62135596800, 0}, "0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
      {{-62135596800 - 86400 * 366, 0}, "0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z"},
      {{-62135596800 - 86400 * 367, 0}, "-0001-12-31T00:00:00Z", "-0001-12-31T00:00:00Z"},
      {{253402300800, 0}, "+10000-01-01T00:00:00Z", "+10000-01-01T00:00:00Z"},
      {{k20240501T102030 + 29, kNanosPerSecond + 5'000'000},
       "2024-05-01T10:20:60.005Z",
       "2024-05-01T10:20:60Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_rfc3339(c.time), c.full);
    EXPECT_EQ(format_rfc3339_seconds(c.time), c.whole_seconds);
  }
}

TEST(Time, ConvertsUnixMilliseconds) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(from_unix_millis(1700000000123), (UtcTime{1700000000, 123'000'000}));
  EXPECT_EQ(format_time_of_day_millis(from_unix_millis(45296789)), "12:34:56.789");
  // Rounding goes down, not toward zero, so that nanos stay positive: -1 ms is second -1 plus 999
  // ms.
  EXPECT_EQ(from_unix_millis(-1), (UtcTime{-1, 999'000'000}));
  // The minimum ends in 808, and division truncates toward zero; one second less leaves 1000 - 808
  // = 192 ms.
  EXPECT_EQ(from_unix_millis(kMin), (UtcTime{kMin / 1000 - 1, 192'000'000}));
  EXPECT_EQ(from_unix_millis(kMax), (UtcTime{kMax / 1000, 807'000'000}));
}

TEST(Time, FormatsTimeOfDayAndStoreIds) {
  // One nanosecond short of 6 ms, so rounding to nearest would show 006.
  UtcTime time{k20240501T102030, 5'999'999};
  EXPECT_EQ(format_time_of_day_millis(time), "10:20:30.005");
  EXPECT_EQ(format_time_of_day_millis_z(time), "10:20:30.005Z");
  EXPECT_EQ(format_store_id_time(time), "20240501T102030005Z");
  EXPECT_EQ(format_store_id_time({0, 0}), "19700101T000000000Z");
}

TEST(Time, ParsesStoreIdTimesStrictly) {
  struct Case {
    std::string text;
    std::optional<UtcTime> expected;
  };
  // The fraction has three digits or is absent: a single digit before the Z is refused, as are a
  // sign, a missing Z, hour 24 and 29 February in a common year.
  const Case cases[] = {
      {"20240501T102030005Z", UtcTime{k20240501T102030, 5'000'000}},
      {"20240501T102030Z", UtcTime{k20240501T102030, 0}},
      {"19691231T235959999Z", UtcTime{-1, 999'000'000}},
      {"20240229T000000Z", UtcTime{1709164800, 0}},
      {"20230229T000000Z", std::nullopt},
      {"20241301T000000Z", std::nullopt},
      {"20240501T240000Z", std::nullopt},
      {"20240501T102030005", std::nullopt},
      {"20240501 102030005Z", std::nullopt},
      {"2024050xT102030Z", std::nullopt},
      {"20240501T1020300Z", std::nullopt},
      {"+20240501T102030Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_store_id_time(c.text), c.expected) << c.text;
}

TEST(Time, StoreIdTimeRoundTripsAtMillisecondPrecision) {
  // Whole milliseconds only, since the id text drops anything finer and the comparison would then
  // fail.
  const UtcTime times[] = {{0, 0}, {k20240501T102030, 123'000'000}, {-86400 * 400, 7'000'000}};
  for (UtcTime t : times) EXPECT_EQ(parse_store_id_time(format_store_id_time(t)), t);
}

TEST(Time, ConvertsWindowsFileTimes) {
  constexpr std::uint64_t k20240501Ticks = 133590324300000000ull;
  // Five ticks are 500 ns; on the way back 599 ns is cut to the same five ticks.
  EXPECT_EQ(from_windows_file_time(k20240501Ticks + 5), (UtcTime{k20240501T102030, 500}));
  EXPECT_EQ(to_windows_file_time({k20240501T102030, 599}), k20240501Ticks + 5);
  EXPECT_EQ(to_windows_file_time(from_windows_file_time(0)), 0u);
  // One second before 1601, the first whole second that ticks cannot express. The largest time
  // clamps at the other end instead of wrapping.
  EXPECT_EQ(to_windows_file_time({-11644473601, 0}), 0u);
  EXPECT_EQ(to_windows_file_time({std::numeric_limits<std::int64_t>::max(), 0}),
            std::numeric_limits<std::uint64_t>::max());
}

TEST(Time, AddsSecondsWithoutOverflow) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(add_seconds_saturating({10, 7}, -20), (UtcTime{-10, 7}));
  // Clamping at the bottom also clears nanos, giving the earliest representable instant. At the
  // top only the seconds are checked.
  EXPECT_EQ(add_seconds_saturating({kMin + 5, 7}, -20), (UtcTime{kMin, 0}));
  EXPECT_EQ(add_seconds_saturating({kMax - 5, 7}, 20).seconds, kMax);
}

// Relies on the machine's clock being set later than 1 May 2024.
TEST(Time, NowIsAfter2024) {
  UtcTime now = utc_now();
  EXPECT_GT(now.seconds, k20240501T102030);
  EXPECT_LT(now.nanos, kNanosPerSecond);
}

}  // namespace
}  // namespace vistrel::base
