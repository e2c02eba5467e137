/*
 * Tests the saturating helpers and deadlines at the edges of their ranges. The deadline tests read
 * the clock once and pass that point on, so the results do not depend on how long the test runs.
 */
#include "base/saturating.hpp"

#include <gtest/gtest.h>

namespace vistrel::base {
namespace {

TEST(Saturating, ClampsInsteadOfWrapping) {
  EXPECT_EQ(saturating_add(1, 2), 3u);
  EXPECT_EQ(saturating_add(kU64Max - 1, 1), kU64Max);
  EXPECT_EQ(saturating_add(kU64Max, kU64Max), kU64Max);
  EXPECT_EQ(saturating_sub(5, 7), 0u);
  EXPECT_EQ(saturating_mul(0, kU64Max), 0u);
  // 2^62 still fits; the next product, 2^64, is one more than the largest value.
  EXPECT_EQ(saturating_mul(1u << 31, 1u << 31), 1ull << 62);
  EXPECT_EQ(saturating_mul(1ull << 32, 1ull << 32), kU64Max);
}

TEST(Saturating, MulDivKeepsThe128BitProduct) {
  struct Case {
    std::uint64_t a, b, c, expected;
  };
  // kU64Max * 10 needs 68 bits, so the case divided by 100 comes out right only if the high half
  // is kept.
  const Case cases[] = {
      {6, 7, 2, 21},
      {0, kU64Max, 3, 0},
      {kU64Max, kU64Max, kU64Max, kU64Max},
      {kU64Max, 1'000'000'000, 1'000'000'000, kU64Max},
      {kU64Max, 10, 100, kU64Max / 10},
      {1ull << 63, 4, 8, 1ull << 62},
      {123'456'789'012'345ull, 10'000'000, 3'000'000'007ull, 411'522'629'080ull},
      {kU64Max, 2, 1, kU64Max},  // quotient too large
      {5, 5, 0, kU64Max},        // no divisor
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mul_div_u64(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
  }
}

TEST(Saturating, DeadlinesNeverOverflow) {
  const Deadline now = SteadyClock::now();
  EXPECT_EQ(deadline_after(now, kU64Max), Deadline::max());
  // The count fits in 64 bits, but its ticks on a nanosecond clock do not.
  EXPECT_EQ(deadline_after(now, kU64Max / 1000), Deadline::max());
  EXPECT_EQ(deadline_after(Deadline::max(), 1), Deadline::max());
  EXPECT_EQ(deadline_after(now, 0), now);
  EXPECT_EQ(deadline_after(now, 1500) - now, std::chrono::milliseconds(1500));
  // This overload reads the clock itself, so only a lower bound can be checked.
  EXPECT_GT(deadline_after(5000), now);
  EXPECT_EQ(earliest(Deadline::max(), now), now);
}

TEST(Saturating, TimeLeftRoundsUpAndStopsAtZero) {
  const Deadline now = SteadyClock::now();
  EXPECT_EQ(ms_left(now + std::chrono::milliseconds(250), now), 250u);
  // A fraction of a millisecond counts as a whole one.
  EXPECT_EQ(ms_left(now + std::chrono::microseconds(1), now), 1u);
  EXPECT_EQ(ms_left(now, now), 0u);
  EXPECT_EQ(ms_left(now - std::chrono::seconds(1), now), 0u);
  EXPECT_EQ(ms_left_at_least_1(now, now), 1u);
  EXPECT_EQ(ms_left_as_int(Deadline::max(), now), std::numeric_limits<int>::max());
  EXPECT_TRUE(is_expired(now, now));
  EXPECT_FALSE(is_expired(Deadline::max(), now));
}

}  // namespace
}  // namespace vistrel::base
