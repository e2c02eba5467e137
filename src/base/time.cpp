/*
 * Converts between UTC instants, calendar fields, text and Windows file times. An instant is a
 * count of seconds from 1970 plus nanoseconds; a leap second is stored as second 59 with
 * nanoseconds from one billion up. Formatting goes through shown_civil, which turns that form into
 * second 60, while parsing ends in from_civil, which checks the ranges and turns second 60 back.
 * The day arithmetic rounds down, so instants before 1970 follow the same path.
 */
#include "base/time.hpp"

#include <fmt/format.h>

#include <chrono>
#include <limits>

namespace vistrel::base {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

// C++ division rounds toward zero, which would put second -1 in day 0; this gives day -1.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

bool is_leap_year(std::int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// The month indexes the table, so it must already be known to be 1 to 12; from_civil checks it
// first.
unsigned days_in_month(std::int64_t year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

std::string format_year(std::int64_t year) {
  // The sign counts toward the width of five: year -1 prints as -0001 and year 12345 as +12345.
  return year >= 0 && year <= 9999 ? fmt::format("{:04}", year) : fmt::format("{:+05}", year);
}

// The civil form with a leap second shown as second 60.
CivilTime shown_civil(UtcTime time) {
  bool leap = time.nanos >= kNanosPerSecond;
  // The extra second must come off before the conversion, because to_civil copies the nanoseconds
  // as they are.
  if (leap) time.nanos -= kNanosPerSecond;
  CivilTime civil = to_civil(time);
  if (leap) civil.second += 1;
  return civil;
}

// Uses three, six or nine digits, the fewest that lose nothing: 500,000,000 gives .500 and 1,500
// gives .000001500.
std::string fraction_text(std::uint32_t nanos) {
  if (nanos == 0) return "";
  if (nanos % 1'000'000 == 0) return fmt::format(".{:03}", nanos / 1'000'000);
  if (nanos % 1'000 == 0) return fmt::format(".{:06}", nanos / 1'000);
  return fmt::format(".{:09}", nanos);
}

// Does no bounds check: offset + count must lie within the text.
std::optional<unsigned> parse_digits(std::string_view text, std::size_t offset, std::size_t count) {
  unsigned value = 0;
  for (std::size_t i = offset; i < offset + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return value;
}

}  // namespace

UtcTime utc_now() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // Rounding down keeps the remainder non-negative even for a clock set before 1970, as the
  // unsigned nanoseconds need.
  auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
  return UtcTime{static_cast<std::int64_t>(seconds.count()),
                 static_cast<std::uint32_t>(nanos.count())};
}

UtcTime from_unix_millis(std::int64_t millis) {
  std::int64_t seconds = millis / 1000;
  std::int64_t rest = millis % 1000;  // never overflows, unlike seconds * 1000 near the minimum
  // For -1 ms the division gives 0 with rest -1, which becomes second -1 with 999 ms.
  if (rest < 0) {
    seconds -= 1;
    rest += 1000;
  }
  return UtcTime{seconds, static_cast<std::uint32_t>(rest) * 1'000'000};
}

// Hinnant's days_from_civil / civil_from_days on a March-based year of 400-year eras.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  // January and February count with the year before, which puts the leap day at the end of the
  // shifted year.
  year -= month <= 2 ? 1 : 0;
  std::int64_t era = floor_div(year, 400);
  auto year_of_era = static_cast<unsigned>(year - era * 400);
  // The fraction gives the days before each month counted from March: 0 for March, 31 for April,
  // 61 for May.
  unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  // For 1970-01-01 the era is 4 and the day of era 135080, which sums to 0.
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

CivilTime civil_from_days(std::int64_t days) {
  days += 719468;
  std::int64_t era = floor_div(days, 146097);
  auto day_of_era = static_cast<unsigned>(days - era * 146097);
  // The corrections take out the leap days before dividing by 365. Day of era 135080 becomes
  // 134991, which gives year 369 of the era.
  unsigned year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  unsigned shifted_month = (5 * day_of_year + 2) / 153;
  CivilTime civil;
  civil.day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  // Shifted months 10 and 11 are January and February, which also belong to the next calendar
  // year, hence the 1 added below.
  civil.month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  civil.year = static_cast<std::int64_t>(year_of_era) + era * 400 + (civil.month <= 2 ? 1 : 0);
  return civil;
}

CivilTime to_civil(UtcTime time) {
  std::int64_t days = floor_div(time.seconds, kSecondsPerDay);
  // Never negative, thanks to floor_div: second -1 becomes 86399 of day -1, that is 1969-12-31
  // 23:59:59.
  auto second_of_day = static_cast<unsigned>(time.seconds - days * kSecondsPerDay);
  CivilTime civil = civil_from_days(days);
  civil.hour = second_of_day / 3600;
  civil.minute = second_of_day / 60 % 60;
  civil.second = second_of_day % 60;
  civil.nanos = time.nanos;
  return civil;
}

std::optional<UtcTime> from_civil(const CivilTime& civil) {
  constexpr std::int64_t kYearLimit = 292'000'000'000;  // seconds of int64 last about 292e9 years
  // Must come before the multiplication below: 292e9 years are about 9.215e18 seconds, just under
  // the int64 limit of about 9.223e18.
  if (civil.year > kYearLimit || civil.year < -kYearLimit) return std::nullopt;
  if (civil.month < 1 || civil.month > 12) return std::nullopt;
  if (civil.day < 1 || civil.day > days_in_month(civil.year, civil.month)) return std::nullopt;
  if (civil.hour > 23 || civil.minute > 59 || civil.second > 60) return std::nullopt;
  if (civil.nanos >= kNanosPerSecond) return std::nullopt;
  // Second 60 is accepted in any minute, not only at 23:59. It is stored as second 59 with one
  // billion added to the nanoseconds.
  bool leap = civil.second == 60;
  std::int64_t seconds = days_from_civil(civil.year, civil.month, civil.day) * kSecondsPerDay +
                         civil.hour * 3600 + civil.minute * 60 + (leap ? 59 : civil.second);
  return UtcTime{seconds, civil.nanos + (leap ? kNanosPerSecond : 0)};
}

UtcTime add_seconds_saturating(UtcTime time, std::int64_t seconds) {
  // The limit is moved to the other side of the comparison, so the test itself cannot overflow.
  // Reaching the top keeps the nanoseconds; reaching the bottom clears them.
  if (seconds > 0 && time.seconds > kInt64Max - seconds) return UtcTime{kInt64Max, time.nanos};
  if (seconds < 0 && time.seconds < kInt64Min - seconds) return UtcTime{kInt64Min, 0};
  return UtcTime{time.seconds + seconds, time.nanos};
}

std::string format_rfc3339_seconds(UtcTime time) {
  CivilTime c = shown_civil(time);
  return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}Z", format_year(c.year), c.month, c.day,
                     c.hour, c.minute, c.second);
}

std::string format_rfc3339(UtcTime time) {
  CivilTime c = shown_civil(time);
  return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}{}Z", format_year(c.year), c.month, c.day,
                     c.hour, c.minute, c.second, fraction_text(c.nanos));
}

std::string format_time_of_day_millis(UtcTime time) {
  CivilTime c = shown_civil(time);
  // Milliseconds are cut, not rounded, so 999,999,999 ns shows .999 and does not carry into the
  // seconds.
  return fmt::format("{:02}:{:02}:{:02}.{:03}", c.hour, c.minute, c.second, c.nanos / 1'000'000);
}

std::string format_time_of_day_millis_z(UtcTime time) {
  return format_time_of_day_millis(time) + "Z";
}

// Writes the 19-character form that parse_store_id_time reads. Years outside 0 to 9999 come out
// longer, and the parser refuses them.
std::string format_store_id_time(UtcTime time) {
  CivilTime c = shown_civil(time);
  return fmt::format("{}{:02}{:02}T{:02}{:02}{:02}{:03}Z", format_year(c.year), c.month, c.day,
                     c.hour, c.minute, c.second, c.nanos / 1'000'000);
}

std::optional<UtcTime> parse_store_id_time(std::string_view text) {
  constexpr std::size_t kShort = 16;  // YYYYMMDDTHHMMSSZ
  constexpr std::size_t kLong = 19;   // YYYYMMDDTHHMMSSfffZ
  // The exact length also keeps each fixed offset below within the text.
  if (text.size() != kShort && text.size() != kLong) return std::nullopt;
  if (text[8] != 'T' || text.back() != 'Z') return std::nullopt;
  auto year = parse_digits(text, 0, 4), month = parse_digits(text, 4, 2),
       day = parse_digits(text, 6, 2), hour = parse_digits(text, 9, 2),
       minute = parse_digits(text, 11, 2), second = parse_digits(text, 13, 2);
  auto millis = text.size() == kLong ? parse_digits(text, 15, 3) : std::optional<unsigned>(0);
  if (!year || !month || !day || !hour || !minute || !second || !millis) return std::nullopt;
  // Only digits have been checked so far; from_civil refuses values such as month 13 or 30
  // February.
  return from_civil(CivilTime{*year, *month, *day, *hour, *minute, *second, *millis * 1'000'000});
}

namespace {

constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;
constexpr std::uint64_t kTicksPerSecond = 10'000'000;

}  // namespace

UtcTime from_windows_file_time(std::uint64_t ticks) {
  // Dividing first brings the count well within int64, so the cast and the subtraction are exact;
  // tick 0 gives the start of 1601.
  auto seconds = static_cast<std::int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970;
  return UtcTime{seconds, static_cast<std::uint32_t>(ticks % kTicksPerSecond) * 100};
}

std::uint64_t to_windows_file_time(UtcTime time) {
  if (time.seconds < -kSecondsFrom1601To1970) return 0;
  // Unsigned addition cannot overflow here: the sum lies between 0 and INT64_MAX + the offset.
  auto seconds =
      static_cast<std::uint64_t>(time.seconds) + static_cast<std::uint64_t>(kSecondsFrom1601To1970);
  // A file time has no leap second, so one is held at the last tick of second 59 and does not run
  // into the next minute.
  std::uint32_t nanos = time.nanos >= kNanosPerSecond ? kNanosPerSecond - 100 : time.nanos;
  // Tests by division before multiplying, so a time beyond the range gives the maximum instead of
  // wrapping around.
  if (seconds > (std::numeric_limits<std::uint64_t>::max() - nanos / 100) / kTicksPerSecond) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return seconds * kTicksPerSecond + nanos / 100;
}

}  // namespace vistrel::base
