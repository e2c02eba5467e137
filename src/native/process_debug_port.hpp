#pragma once

// The Chrome DevTools debugging port that a command line asks for.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vistrel::native {

// Splits a command line the way a shell would group its words: double quotes and apostrophes
// open quoted runs (dropped), white space ends a word, empty words are dropped.
std::vector<std::string> split_command_line(std::string_view command_line);

// The first usable "--remote-debugging-port=N" or "--remote-debugging-port N" (option name in
// any ASCII case); never 0.
std::optional<std::uint16_t> find_remote_debugging_port(std::string_view command_line);

// A decimal port, blanks and surrounding quotes removed, an optional leading "+"; never 0.
std::optional<std::uint16_t> parse_debug_port(std::string_view text);

// "http://127.0.0.1:{port}".
std::string cdp_endpoint_for_port(std::uint16_t port);

}  // namespace vistrel::native
