/*
 * Builds the value digit by digit and gives nothing at the first bad character or excess.
 */
#include "base/decimal.hpp"

namespace vistrel::base {

std::optional<std::uint64_t> parse_decimal_digits(std::string_view text, std::uint64_t max) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checked before multiplying, so nothing wraps: for 65536 with max 65535, 6553 > (65535 - 6) /
    // 10 = 6552.
    if (digit > max || value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text, std::uint64_t max) {
  if (text.starts_with('+')) text.remove_prefix(1);
  return parse_decimal_digits(text, max);
}

}  // namespace vistrel::base
