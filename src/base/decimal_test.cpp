/*
 * One table drives both parsers, each row holding the text, the limit and what either parser must
 * give.
 */
#include "base/decimal.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace vistrel::base {
namespace {

constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

TEST(DecimalTests, ReadsDigitsUpToTheLimit) {
  struct Case {
    const char* text;
    std::uint64_t max;
    std::optional<std::uint64_t> digits;
    // Differs from `digits` in the "+12" row alone: one plus is dropped, while a bare "+" leaves
    // no digits and "++1" leaves a second sign.
    std::optional<std::uint64_t> with_sign;
  };
  // Limits are tested in pairs, such as 65535 and 65536 against 65535. The row "7" with limit 5
  // covers a single digit above the limit, where max - digit would wrap.
  const Case cases[] = {
      {"0", 10, 0, 0},
      {"7", 5, std::nullopt, std::nullopt},
      {"007", 10, 7, 7},
      {"65535", 65535, 65535, 65535},
      {"65536", 65535, std::nullopt, std::nullopt},
      {"4294967295", 0xFFFFFFFFu, 4294967295u, 4294967295u},
      {"4294967296", 0xFFFFFFFFu, std::nullopt, std::nullopt},
      {"18446744073709551615", kMax64, kMax64, kMax64},
      {"18446744073709551616", kMax64, std::nullopt, std::nullopt},
      {"99999999999999999999999", kMax64, std::nullopt, std::nullopt},
      {"+12", 100, std::nullopt, 12},
      {"+", 100, std::nullopt, std::nullopt},
      {"++1", 100, std::nullopt, std::nullopt},
      {"", 100, std::nullopt, std::nullopt},
      {"-1", 100, std::nullopt, std::nullopt},
      {" 1", 100, std::nullopt, std::nullopt},
      {"1 ", 100, std::nullopt, std::nullopt},
      {"1e3", 10000, std::nullopt, std::nullopt},
      {"\xD9\xA1", 100, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_decimal_digits(c.text, c.max), c.digits) << c.text;
    EXPECT_EQ(parse_unsigned_decimal(c.text, c.max), c.with_sign) << c.text;
  }
}

}  // namespace
}  // namespace vistrel::base
