/*
 * Computes a * b / c through a 128-bit product, and converts between millisecond counts and
 * steady-clock deadlines without wrapping. mul_div_u64 filters out a zero divisor and an oversized
 * quotient first, because divide relies on that. The deadline functions count in unsigned clock
 * ticks and clamp at Deadline::max() or zero.
 */
#include "base/saturating.hpp"

#include <algorithm>

namespace vistrel::base {

namespace {

struct U128 {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
};

// Schoolbook product on 32-bit halves, so that no compiler extension is needed.
U128 multiply(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t kMask = 0xFFFFFFFFu;
  std::uint64_t a_lo = a & kMask, a_hi = a >> 32, b_lo = b & kMask, b_hi = b >> 32;
  std::uint64_t lo_lo = a_lo * b_lo;
  std::uint64_t hi_lo = a_hi * b_lo;
  std::uint64_t lo_hi = a_lo * b_hi;
  std::uint64_t hi_hi = a_hi * b_hi;
  // Cannot overflow: with every half at 2^32 - 1 the sum is exactly 2^64 - 1.
  std::uint64_t middle = (lo_lo >> 32) + (hi_lo & kMask) + lo_hi;
  return U128{hi_hi + (hi_lo >> 32) + (middle >> 32), (middle << 32) | (lo_lo & kMask)};
}

// Restoring division, one bit at a time; the caller ensures the quotient fits (high < divisor).
std::uint64_t divide(U128 n, std::uint64_t divisor) {
  std::uint64_t remainder = n.high;
  std::uint64_t quotient = 0;
  for (int bit = 63; bit >= 0; --bit) {
    // A bit shifted out means the real remainder is at least 2^64 and so above the divisor; the
    // wrapped subtraction then still gives the right value.
    bool carry = (remainder >> 63) != 0;
    remainder = (remainder << 1) | ((n.low >> bit) & 1u);
    quotient <<= 1;
    if (carry || remainder >= divisor) {
      remainder -= divisor;
      quotient |= 1u;
    }
  }
  return quotient;
}

}  // namespace

std::uint64_t mul_div_u64(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  if (c == 0) return kU64Max;
  U128 product = multiply(a, b);
  if (product.high >= c) return kU64Max;
  return divide(product, c);
}

namespace {

constexpr std::uint64_t kTicksPerMs = static_cast<std::uint64_t>(
    std::chrono::duration_cast<Deadline::duration>(std::chrono::milliseconds(1)).count());
static_assert(kTicksPerMs > 0, "the steady clock must tick at least once per millisecond");

// Ticks from a to b (a <= b) without signed overflow.
std::uint64_t ticks_between(Deadline a, Deadline b) {
  return static_cast<std::uint64_t>(b.time_since_epoch().count()) -
         static_cast<std::uint64_t>(a.time_since_epoch().count());
}

}  // namespace

Deadline deadline_after(Deadline from, std::uint64_t ms) {
  std::uint64_t ticks = saturating_mul(ms, kTicksPerMs);
  // Compared before adding, since a sum past the maximum would be signed overflow.
  if (ticks >= ticks_between(from, Deadline::max())) return Deadline::max();
  return from + Deadline::duration(static_cast<Deadline::rep>(ticks));
}

Deadline deadline_after(std::uint64_t ms) { return deadline_after(SteadyClock::now(), ms); }

Deadline earliest(Deadline a, Deadline b) { return std::min(a, b); }

bool is_expired(Deadline deadline, Deadline now) { return now >= deadline; }

std::uint64_t ms_left(Deadline deadline, Deadline now) {
  if (now >= deadline) return 0;
  std::uint64_t ticks = ticks_between(now, deadline);
  // Rounds up from the remainder; adding kTicksPerMs - 1 before dividing could wrap.
  return ticks / kTicksPerMs + (ticks % kTicksPerMs != 0 ? 1 : 0);
}

std::uint64_t ms_left_at_least_1(Deadline deadline, Deadline now) {
  return std::max<std::uint64_t>(ms_left(deadline, now), 1);
}

int ms_left_as_int(Deadline deadline, Deadline now) {
  // Clamped before the cast, so a distant deadline cannot turn negative.
  return static_cast<int>(
      std::min<std::uint64_t>(ms_left(deadline, now), std::numeric_limits<int>::max()));
}

}  // namespace vistrel::base
