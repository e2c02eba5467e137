#pragma once

// Value checks of the command line: strict decimal numbers and CDP port lists.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace vistrel::cli {

// The number, "invalid positive integer `{}`" or "value must be >= 1".
base::Result<std::uint32_t, std::string> parse_positive_u32(std::string_view text);
base::Result<std::uint64_t, std::string> parse_positive_u64(std::string_view text);

// The parser-side checks: the message of a refused value, or nothing.
std::optional<std::string> check_positive_u32(std::string_view text);
std::optional<std::string> check_positive_u64(std::string_view text);
std::optional<std::string> check_unsigned_u64(std::string_view text);

// Comma-separated port lists in command-line order, blanks trimmed, empty pieces skipped,
// repeats dropped.
base::Result<std::vector<std::uint16_t>, std::string> parse_cdp_ports(
    const std::vector<std::string>& values);

}  // namespace vistrel::cli
