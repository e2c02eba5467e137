#pragma once

// UTC date and time without the platform's calendar functions (mingw's gmtime differs and
// refuses years before 1970): proleptic Gregorian arithmetic on seconds since the Unix epoch.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vistrel::base {

inline constexpr std::uint32_t kNanosPerSecond = 1'000'000'000;

// A point in UTC. `nanos` is below 10^9, except during a leap second, which is the second
// before the next minute carried as nanos 10^9 up to 2*10^9 - 1 (shown as second 60).
struct UtcTime {
  std::int64_t seconds = 0;  // since 1970-01-01T00:00:00Z, leap seconds not counted
  std::uint32_t nanos = 0;

  friend auto operator<=>(const UtcTime&, const UtcTime&) = default;
};

struct CivilTime {
  std::int64_t year = 1970;
  unsigned month = 1;  // 1..12
  unsigned day = 1;    // 1..31
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;  // 60 during a leap second
  std::uint32_t nanos = 0;
};

UtcTime utc_now();
// The instant `millis` milliseconds after the Unix epoch (before it when negative).
UtcTime from_unix_millis(std::int64_t millis);

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);
CivilTime civil_from_days(std::int64_t days);

CivilTime to_civil(UtcTime time);
// The time of a civil date; nullopt when a field is out of range or the year is beyond what the
// seconds can hold. Second 60 is taken as a leap second at the end of its minute.
std::optional<UtcTime> from_civil(const CivilTime& civil);

// `time` moved by a signed number of seconds, clamped to the representable range.
UtcTime add_seconds_saturating(UtcTime time, std::int64_t seconds);

// "2024-05-01T10:20:30Z" (fraction dropped).
std::string format_rfc3339_seconds(UtcTime time);
// "2024-05-01T10:20:30Z", "...30.005Z", "...30.000005Z" or "...30.000000005Z": a fraction only
// when the nanoseconds are not zero, in 3, 6 or 9 digits, the fewest that hold it exactly.
std::string format_rfc3339(UtcTime time);
// "10:20:30.005" and "10:20:30.005Z" (milliseconds, rounded down).
std::string format_time_of_day_millis(UtcTime time);
std::string format_time_of_day_millis_z(UtcTime time);
// The store's id time "20240501T102030005Z" (milliseconds, rounded down).
std::string format_store_id_time(UtcTime time);
// Parses "YYYYMMDDTHHMMSSfffZ" or "YYYYMMDDTHHMMSSZ" (a four-digit year), the whole text and
// nothing else; nullopt for any other text or an impossible date.
std::optional<UtcTime> parse_store_id_time(std::string_view text);

// Windows FILETIME: 100-nanosecond ticks since 1601-01-01T00:00:00Z.
UtcTime from_windows_file_time(std::uint64_t ticks);
// Times before 1601 give 0.
std::uint64_t to_windows_file_time(UtcTime time);

}  // namespace vistrel::base
