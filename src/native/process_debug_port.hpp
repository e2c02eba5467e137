#pragma once

// The Chrome DevTools debugging port that a command line asks for.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vistrel::native {

// The first usable "--remote-debugging-port=N" or "--remote-debugging-port N" (option name in
// any ASCII case) among the words of os::split_command_line; never 0.
std::optional<std::uint16_t> find_remote_debugging_port(std::string_view command_line);

// A decimal port, blanks and surrounding quotes removed, an optional leading "+"; never 0.
std::optional<std::uint16_t> parse_debug_port(std::string_view text);

// "http://127.0.0.1:{port}".
std::string cdp_endpoint_for_port(std::uint16_t port);

}  // namespace vistrel::native
