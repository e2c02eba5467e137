#pragma once

// Saturating unsigned arithmetic and absolute deadlines. Time-outs come from users as any
// 64-bit millisecond count, so every step clamps instead of wrapping.

#include <chrono>
#include <cstdint>
#include <limits>

namespace vistrel::base {

inline constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > kU64Max - b ? kU64Max : a + b;
}
constexpr std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) {
  return a < b ? 0 : a - b;
}
constexpr std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  return a != 0 && b > kU64Max / a ? kU64Max : a * b;
}

// a * b / c with a 128-bit intermediate, rounded down; kU64Max when the quotient does not fit
// or c is 0.
std::uint64_t mul_div_u64(std::uint64_t a, std::uint64_t b, std::uint64_t c);

using SteadyClock = std::chrono::steady_clock;
using Deadline = SteadyClock::time_point;

// `from` plus `ms` milliseconds, clamped to the latest representable point.
Deadline deadline_after(Deadline from, std::uint64_t ms);
// Now plus `ms` milliseconds.
Deadline deadline_after(std::uint64_t ms);
// The earlier of two deadlines.
Deadline earliest(Deadline a, Deadline b);

bool is_expired(Deadline deadline, Deadline now = SteadyClock::now());
// Milliseconds left, rounded up (so a wait does not wake just before the deadline); 0 once passed.
std::uint64_t ms_left(Deadline deadline, Deadline now = SteadyClock::now());
// As ms_left, but at least 1: for calls where 0 means "do not wait" or "wait forever".
std::uint64_t ms_left_at_least_1(Deadline deadline, Deadline now = SteadyClock::now());
// ms_left clamped to the range of int (poll, WSAPoll and WaitFor* style time-outs).
int ms_left_as_int(Deadline deadline, Deadline now = SteadyClock::now());

}  // namespace vistrel::base
