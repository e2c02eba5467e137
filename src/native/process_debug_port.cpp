#include "native/process_debug_port.hpp"

#include <fmt/format.h>

#include "base/decimal.hpp"
#include "base/text.hpp"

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

std::vector<std::string> split_command_line(std::string_view command_line) {
  std::vector<std::string> tokens;
  std::string current;
  char32_t quote = 0;
  base::for_each_char(command_line, [&](char32_t c, std::size_t offset, std::size_t length) {
    std::string_view bytes = command_line.substr(offset, length);
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        current += bytes;
      }
    } else if (c == U'"' || c == U'\'') {
      quote = c;
    } else if (base::is_white_space(c)) {
      if (!current.empty()) tokens.push_back(std::move(current));
      current.clear();
    } else {
      current += bytes;
    }
  });
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

std::optional<std::uint16_t> find_remote_debugging_port(std::string_view command_line) {
  std::vector<std::string> tokens = split_command_line(command_line);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    std::string lowered = base::ascii_lower(tokens[i]);
    if (lowered.starts_with(kPortAssignment)) {
      std::string_view value = std::string_view(lowered).substr(kPortAssignment.size());
      if (auto port = parse_debug_port(value)) return port;
    } else if (lowered == kPortOption && i + 1 < tokens.size()) {
      ++i;
      if (auto port = parse_debug_port(tokens[i])) return port;
    }
  }
  return std::nullopt;
}

std::optional<std::uint16_t> parse_debug_port(std::string_view text) {
  text = strip_all(strip_all(base::trim_white_space(text), '"'), '\'');
  const auto value = base::parse_unsigned_decimal(text, 65535);
  if (!value || *value == 0) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

std::string cdp_endpoint_for_port(std::uint16_t port) {
  return fmt::format("http://127.0.0.1:{}", port);
}

}  // namespace vistrel::native
