#pragma once

// Message framing of the server's streams. A message is either one line of JSON text
// (newline-delimited) or a header block with a Content-Length header, a blank line and a body of
// exactly that many bytes; a client may switch between the two from one message to the next.
// Faults in a message are outcomes, not errors: only the stream's own failure is `Io`. After any
// outcome the next read starts at the first byte not yet consumed; nothing is kept between calls.
// Memory stays bounded by the limits whatever the input claims.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "base/os_error.hpp"
#include "json/value.hpp"
#include "mcp/byte_stream.hpp"
#include "mcp/utf8_check.hpp"

namespace vistrel::mcp {

inline constexpr std::uint64_t DEFAULT_MAX_MESSAGE_BYTES = 1048576;
inline constexpr std::uint64_t MAX_MESSAGE_BYTES_CAP = 8388608;
inline constexpr std::size_t MAX_HEADER_LINES = 31;
inline constexpr std::size_t MAX_HEADER_LINE_BYTES = 4096;

enum class Framing { NewlineDelimited, ContentLength };

namespace outcome {
struct Message {
  std::string text;
  Framing framing = Framing::NewlineDelimited;
};
// The input ended before the first non-blank line of a message.
struct Eof {};
// A fault of a header block; framing is always ContentLength.
struct Invalid {
  std::string message;
  Framing framing = Framing::ContentLength;
};
struct TooLarge {
  std::uint64_t limit = 0;
  Framing framing = Framing::NewlineDelimited;
};
struct InvalidUtf8 {
  Utf8Error error;
  Framing framing = Framing::NewlineDelimited;
};
struct Io {
  base::OsError error;
};
}  // namespace outcome

using ReadOutcome = std::variant<outcome::Message, outcome::Eof, outcome::Invalid,
                                 outcome::TooLarge, outcome::InvalidUtf8, outcome::Io>;

struct EndOfInput {};
// A line without its line feed (a carriage return before it stays), the end of input, or a
// TooLarge / Io outcome.
using LineRead = std::variant<std::string, EndOfInput, outcome::TooLarge, outcome::Io>;

// One line of at most `limit` bytes; a longer one is consumed through its line feed without
// being stored and reported as TooLarge labelled with `framing`. A last line without a line
// feed is still a line.
LineRead read_line_bounded(BufferedReader& reader, std::uint64_t limit, Framing framing);

// One message in either framing; `limit` bounds the first line and the body.
ReadOutcome read_message(BufferedReader& reader, std::uint64_t limit);

// Drops up to `length` bytes (fewer when the input ends first).
IoStatus discard_body(BufferedReader& reader, std::uint64_t length);

// The value as compact JSON, framed: "Content-Length: {n}\r\n\r\n{body}" or "{body}\n"; then a
// flush. The first write or flush error is returned.
IoStatus write_message(ByteSink& writer, Framing framing, const json::Value& value);

// Space, tab, line feed, form feed and carriage return; vertical tab is not among them.
bool is_framing_whitespace(char c);
std::string_view trim_framing_whitespace(std::string_view text);

}  // namespace vistrel::mcp
