#pragma once

// Where a text stops being valid UTF-8, told the way the server reports it to the client.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vistrel::mcp {

struct Utf8Error {
  // The index of the first byte that is not part of valid UTF-8.
  std::size_t valid_up_to = 0;
  // The length of the invalid sequence there; none when the text ends inside a sequence.
  std::optional<std::size_t> error_len;

  friend bool operator==(const Utf8Error&, const Utf8Error&) = default;
};

// None for valid UTF-8.
std::optional<Utf8Error> find_utf8_error(std::string_view text);

// "invalid utf-8 sequence of {len} bytes from index {i}" or
// "incomplete utf-8 byte sequence from index {i}".
std::string utf8_error_text(const Utf8Error& error);

}  // namespace vistrel::mcp
