/*
 * Splits a byte stream into messages and writes replies in either framing. read_message takes the
 * first non-blank line and decides from its start whether it is itself the message or opens a
 * header block; a block is read line by line up to a blank line, then the body is copied by count.
 * Bytes are taken through the reader's fill and consume pair, and what is not consumed stays for
 * the next call, so each exit decides where reading resumes. The BufferedReader is the only state
 * carried from one message to the next.
 */
#include "mcp/framing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "base/decimal.hpp"
#include "base/text.hpp"
#include "json/writer.hpp"

namespace vistrel::mcp {
namespace {

// Kept without the colon, which is_length_header tests separately and parse_length_header skips
// with the extra 1.
constexpr std::string_view kLengthHeaderName = "content-length";
constexpr std::string_view kTypeHeaderPrefix = "content-type:";

bool is_blank(std::string_view line) { return trim_framing_whitespace(line).empty(); }

// The size test comes first so that both compared pieces have the same length.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && base::ascii_iequals(text.substr(0, prefix.size()), prefix);
}

// No whitespace may stand between the name and its colon.
bool is_length_header(std::string_view line) {
  // The extra 1 guarantees that the index of the colon exists; a line of just the name is no
  // length header.
  return line.size() >= kLengthHeaderName.size() + 1 &&
         starts_with_ignoring_case(line, kLengthHeaderName) &&
         line[kLengthHeaderName.size()] == ':';
}

bool opens_header_block(std::string_view trimmed) {
  return is_length_header(trimmed) || starts_with_ignoring_case(trimmed, kTypeHeaderPrefix);
}

// The line must already have passed is_length_header, since the cut position is taken on trust.
// The value is checked as UTF-8 before it can be quoted in the second message. One leading plus is
// accepted, so `+12` gives 12, while an empty value, `-1` or 18446744073709551616 is refused.
base::Result<std::uint64_t, std::string> parse_length_header(std::string_view line) {
  const std::string_view value = trim_framing_whitespace(line.substr(kLengthHeaderName.size() + 1));
  if (!base::is_valid_utf8(value)) return base::fail(std::string("non-UTF-8 Content-Length"));
  const auto length = base::parse_unsigned_decimal(value, UINT64_MAX);
  if (!length) return base::fail(fmt::format("invalid Content-Length `{}`", value));
  return *length;
}

// Both framings end here, so no text becomes a Message without the UTF-8 check. The error's index
// counts from the start of this text, which for a line means after its leading whitespace was
// trimmed.
ReadOutcome checked_message(std::string text, Framing framing) {
  if (const auto error = find_utf8_error(text)) return outcome::InvalidUtf8{*error, framing};
  return outcome::Message{std::move(text), framing};
}

// Drops the rest of an over-long line through its line feed.
LineRead drop_rest_of_line(BufferedReader& reader, std::uint64_t limit, Framing framing) {
  while (true) {
    auto buffered = reader.fill();
    if (!buffered) return outcome::Io{std::move(buffered).error()};
    // The input ended before a line feed; the line was already over the limit, so it is still
    // TooLarge and the next read meets the end.
    if (buffered->empty()) return outcome::TooLarge{limit, framing};
    const std::size_t newline = buffered->find('\n');
    if (newline != std::string_view::npos) {
      reader.consume(newline + 1);
      return outcome::TooLarge{limit, framing};
    }
    reader.consume(buffered->size());
  }
}

// Fills a buffer of exactly `length` bytes, which has passed the limit check.
ReadOutcome read_body(BufferedReader& reader, std::uint64_t length) {
  // The whole body is allocated before any of it arrives, which is why the announced length must
  // be compared with the limit first.
  std::string body(static_cast<std::size_t>(length), '\0');
  std::size_t filled = 0;
  while (filled < body.size()) {
    auto buffered = reader.fill();
    if (!buffered) return outcome::Io{std::move(buffered).error()};
    if (buffered->empty()) {
      return outcome::Invalid{"unexpected EOF while reading Content-Length body"};
    }
    // Taking no more than the body still lacks leaves the following message in the reader. With
    // length 7 and `{"b":2}{"c":3}` buffered, 7 bytes are consumed and `{"c":3}` is read next.
    const std::size_t count = std::min(buffered->size(), body.size() - filled);
    std::copy_n(buffered->data(), count, body.data() + filled);
    reader.consume(count);
    filled += count;
  }
  return checked_message(std::move(body), Framing::ContentLength);
}

ReadOutcome read_announced_body(BufferedReader& reader, std::optional<std::uint64_t> length,
                                std::uint64_t limit) {
  if (!length) return outcome::Invalid{"missing Content-Length header"};
  if (*length > limit) {
    // The oversized body is skipped so that its bytes are not read as messages afterwards. If the
    // stream fails meanwhile, Io is reported in place of TooLarge.
    if (auto dropped = discard_body(reader, *length); !dropped) {
      return outcome::Io{std::move(dropped).error()};
    }
    return outcome::TooLarge{limit, Framing::ContentLength};
  }
  return read_body(reader, *length);
}

// The header lines after `first`, up to the blank line, then the body.
ReadOutcome read_header_block(BufferedReader& reader, std::uint64_t limit, std::string first) {
  std::optional<std::uint64_t> length;
  std::size_t count = 0;
  std::string current = std::move(first);
  while (true) {
    if (is_length_header(current)) {
      // Returns at once, leaving the rest of the block unread; the next read_message skips its
      // blank line and takes the body as an ordinary line.
      if (length) return outcome::Invalid{"duplicate Content-Length header"};
      auto parsed = parse_length_header(current);
      if (!parsed) return outcome::Invalid{std::move(parsed).error()};
      length = *parsed;
    }
    if (++count > MAX_HEADER_LINES) return outcome::Invalid{"too many header lines"};
    // Only the lines after the first have this smaller bound; the first was already read under the
    // message limit.
    LineRead next = read_line_bounded(reader, MAX_HEADER_LINE_BYTES, Framing::ContentLength);
    if (auto* too_large = std::get_if<outcome::TooLarge>(&next)) return *too_large;
    if (auto* io = std::get_if<outcome::Io>(&next)) return std::move(*io);
    if (std::holds_alternative<EndOfInput>(next)) {
      return outcome::Invalid{"unexpected EOF inside Content-Length headers"};
    }
    const std::string& line = std::get<std::string>(next);
    if (is_blank(line)) break;
    // An owned copy is needed because `next` ends with this iteration. Trimming lets an indented
    // Content-Length line be recognised.
    current = std::string(trim_framing_whitespace(line));
  }
  return read_announced_body(reader, length, limit);
}

}  // namespace

bool is_framing_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The result points into the argument's bytes and must not outlive them; text of whitespace alone
// comes back empty.
std::string_view trim_framing_whitespace(std::string_view text) {
  while (!text.empty() && is_framing_whitespace(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_framing_whitespace(text.back())) text.remove_suffix(1);
  return text;
}

LineRead read_line_bounded(BufferedReader& reader, std::uint64_t limit, Framing framing) {
  std::string line;
  while (true) {
    auto buffered = reader.fill();
    if (!buffered) return outcome::Io{std::move(buffered).error()};
    // An unfinished last line is handed out first; the call after it finds nothing collected and
    // reports EndOfInput.
    if (buffered->empty()) {
      if (line.empty()) return EndOfInput{};
      return line;
    }
    const std::size_t newline = buffered->find('\n');
    if (newline != std::string_view::npos) {
      // The line feed is not counted but a carriage return is, so a line of exactly `limit` bytes
      // ending in CR LF is too large.
      if (line.size() + newline > limit) {
        reader.consume(newline + 1);
        return outcome::TooLarge{limit, framing};
      }
      line.append(buffered->substr(0, newline));
      reader.consume(newline + 1);
      return line;
    }
    // Without a line feed the whole buffer belongs to this line, so the limit can be judged before
    // storing it.
    if (line.size() + buffered->size() > limit) {
      reader.consume(buffered->size());
      return drop_rest_of_line(reader, limit, framing);
    }
    line.append(*buffered);
    reader.consume(buffered->size());
  }
}

ReadOutcome read_message(BufferedReader& reader, std::uint64_t limit) {
  while (true) {
    LineRead read = read_line_bounded(reader, limit, Framing::NewlineDelimited);
    if (auto* too_large = std::get_if<outcome::TooLarge>(&read)) return *too_large;
    if (auto* io = std::get_if<outcome::Io>(&read)) return std::move(*io);
    if (std::holds_alternative<EndOfInput>(read)) return outcome::Eof{};
    const std::string_view trimmed = trim_framing_whitespace(std::get<std::string>(read));
    // Also swallows the line feed a client may send after a Content-Length body.
    if (trimmed.empty()) continue;
    if (opens_header_block(trimmed)) return read_header_block(reader, limit, std::string(trimmed));
    return checked_message(std::string(trimmed), Framing::NewlineDelimited);
  }
}

IoStatus discard_body(BufferedReader& reader, std::uint64_t length) {
  while (length > 0) {
    auto buffered = reader.fill();
    if (!buffered) return base::fail(std::move(buffered).error());
    if (buffered->empty()) return {};
    // The minimum is taken in 64 bits, so a huge length is not narrowed before the comparison; the
    // result fits because it is at most the buffer's size.
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(length, buffered->size()));
    reader.consume(count);
    length -= count;
  }
  return {};
}

IoStatus write_message(ByteSink& writer, Framing framing, const json::Value& value) {
  const std::string body = json::to_json_text(value, json::Writer::Layout::compact);
  std::string framed;
  if (framing == Framing::ContentLength) {
    // The length is the body's byte count, not its number of characters.
    framed = fmt::format("Content-Length: {}\r\n\r\n{}", body.size(), body);
  } else {
    framed = body;
    framed.push_back('\n');
  }
  // The frame goes out in one write_all call, and a failed write returns without a flush.
  if (auto written = writer.write_all(framed); !written) return written;
  return writer.flush();
}

}  // namespace vistrel::mcp
