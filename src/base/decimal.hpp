#pragma once

// Strict decimal numbers in the texts the program reads (arguments, headers, /proc names).

#include <cstdint>
#include <optional>
#include <string_view>

namespace vistrel::base {

// One or more ASCII digits and nothing else, at most `max`; no sign, no blanks.
std::optional<std::uint64_t> parse_decimal_digits(std::string_view text, std::uint64_t max);

// As parse_decimal_digits, after one optional leading "+".
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text, std::uint64_t max);

}  // namespace vistrel::base
