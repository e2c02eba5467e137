/*
 * Turns command-line text into numbers and port lists, or into the message that tells the user why
 * it was refused. The parse functions return the value; the check functions run the same parsing
 * and keep only the message, so for positive numbers both give the same verdict. Nothing is stored
 * between calls.
 */
#include "cli/value_checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "base/decimal.hpp"
#include "base/text.hpp"

namespace vistrel::cli {

namespace {

base::Result<std::uint64_t, std::string> parse_positive(std::string_view text, std::uint64_t max) {
  auto value = base::parse_unsigned_decimal(text, max);
  // Malformed text and numbers above `max` share this message; zero parses well and gets its own
  // below.
  if (!value) return base::fail(fmt::format("invalid positive integer `{}`", text));
  if (*value == 0) return base::fail(std::string("value must be >= 1"));
  return *value;
}

template <class R>
std::optional<std::string> message_of(const R& result) {
  if (result) return std::nullopt;
  return result.error();
}

}  // namespace

base::Result<std::uint32_t, std::string> parse_positive_u32(std::string_view text) {
  auto value = parse_positive(text, std::numeric_limits<std::uint32_t>::max());
  if (!value) return base::fail(std::move(value).error());
  // The bound passed above keeps the value within 32 bits, so the cast loses nothing.
  return static_cast<std::uint32_t>(*value);
}

base::Result<std::uint64_t, std::string> parse_positive_u64(std::string_view text) {
  return parse_positive(text, std::numeric_limits<std::uint64_t>::max());
}

std::optional<std::string> check_positive_u32(std::string_view text) {
  return message_of(parse_positive_u32(text));
}

std::optional<std::string> check_positive_u64(std::string_view text) {
  return message_of(parse_positive_u64(text));
}

// Zero passes here, unlike in the positive checks.
std::optional<std::string> check_unsigned_u64(std::string_view text) {
  if (base::parse_unsigned_decimal(text, std::numeric_limits<std::uint64_t>::max()))
    return std::nullopt;
  // Well-formed digits can only have been refused for their size.
  std::string_view digits = text.substr(text.substr(0, 1) == "+" ? 1 : 0);
  // "18446744073709551616" is all digits and so too large, while "12a", an empty text and a lone
  // "+" end in the invalid digit message.
  if (!digits.empty() && std::all_of(digits.begin(), digits.end(), base::is_ascii_digit)) {
    return std::string("number too large to fit in target type");
  }
  return std::string("invalid digit found in string");
}

base::Result<std::vector<std::uint16_t>, std::string> parse_cdp_ports(
    const std::vector<std::string>& values) {
  // {"9222, 9223", "9222"} gives 9222, 9223. The first bad piece ends the whole call, and input
  // made only of blanks and commas gives an empty list, not an error.
  std::vector<std::uint16_t> ports;
  for (const auto& value : values) {
    std::string_view rest = value;
    while (true) {
      auto comma = rest.find(',');
      std::string_view piece = base::trim_white_space(rest.substr(0, comma));
      if (!piece.empty()) {
        auto port = base::parse_unsigned_decimal(piece, 65535);
        if (!port)
          return base::fail(fmt::format("invalid CDP port `{}` (expected 1..=65535)", piece));
        if (*port == 0) return base::fail(std::string("CDP port must be between 1 and 65535"));
        auto number = static_cast<std::uint16_t>(*port);
        // The linear search keeps the first occurrence in its place, which sorting would not.
        if (std::find(ports.begin(), ports.end(), number) == ports.end()) ports.push_back(number);
      }
      // This exit must come before the next line: npos + 1 wraps to 0, nothing would be removed
      // and the loop would not end.
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return ports;
}

}  // namespace vistrel::cli
