#include "mcp/utf8_check.hpp"

#include <fmt/format.h>

#include "base/text.hpp"

namespace vistrel::mcp {
namespace {

// A byte that can start a multi-byte sequence; every other invalid start is an error of its own.
bool is_lead_byte(unsigned char byte) { return byte >= 0xC2 && byte <= 0xF4; }

}  // namespace

std::optional<Utf8Error> find_utf8_error(std::string_view text) {
  std::size_t offset = 0;
  while (offset < text.size()) {
    const base::Utf8Char decoded = base::decode_utf8(text, offset);
    if (!decoded.valid) {
      // The decoder takes the maximal valid prefix of a sequence; when that prefix runs to the
      // end of the text, more bytes could still have completed it.
      const bool runs_to_end = offset + decoded.length == text.size();
      if (runs_to_end && is_lead_byte(static_cast<unsigned char>(text[offset]))) {
        return Utf8Error{offset, std::nullopt};
      }
      return Utf8Error{offset, decoded.length};
    }
    offset += decoded.length;
  }
  return std::nullopt;
}

std::string utf8_error_text(const Utf8Error& error) {
  if (!error.error_len) {
    return fmt::format("incomplete utf-8 byte sequence from index {}", error.valid_up_to);
  }
  return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *error.error_len,
                     error.valid_up_to);
}

}  // namespace vistrel::mcp
