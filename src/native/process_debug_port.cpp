/*
 * Finds a remote debugging port in a process's command line. The line is split into words, each
 * word is compared in lower case with the two option forms, and the value goes through
 * parse_debug_port. A value that is no port does not end the search, so a later option can still
 * supply one.
 */
#include "native/process_debug_port.hpp"

#include <fmt/format.h>

#include "base/decimal.hpp"
#include "base/text.hpp"
#include "native/os/command_line_words.hpp"

namespace vistrel::native {

namespace {

constexpr std::string_view kPortOption = "--remote-debugging-port";
constexpr std::string_view kPortAssignment = "--remote-debugging-port=";

std::string_view strip_all(std::string_view text, char quote) {
  while (!text.empty() && text.front() == quote) text.remove_prefix(1);
  while (!text.empty() && text.back() == quote) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::uint16_t> find_remote_debugging_port(std::string_view command_line) {
  std::vector<std::string> tokens = os::split_command_line(command_line);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    std::string lowered = base::ascii_lower(tokens[i]);
    if (lowered.starts_with(kPortAssignment)) {
      std::string_view value = std::string_view(lowered).substr(kPortAssignment.size());
      if (auto port = parse_debug_port(value)) return port;
    } else if (lowered == kPortOption && i + 1 < tokens.size()) {
      // The next word is used up as the value, so it is not examined as an option even when it
      // looks like one.
      ++i;
      if (auto port = parse_debug_port(tokens[i])) return port;
    }
  }
  return std::nullopt;
}

std::optional<std::uint16_t> parse_debug_port(std::string_view text) {
  // Double quotes come off before single ones: "'9222'" parses, but '"9222"' keeps its double
  // quotes and fails.
  text = strip_all(strip_all(base::trim_white_space(text), '"'), '\'');
  const auto value = base::parse_unsigned_decimal(text, 65535);
  if (!value || *value == 0) return std::nullopt;
  // The limit of 65535 above makes this cast lossless.
  return static_cast<std::uint16_t>(*value);
}

std::string cdp_endpoint_for_port(std::uint16_t port) {
  return fmt::format("http://127.0.0.1:{}", port);
}

}  // namespace vistrel::native
