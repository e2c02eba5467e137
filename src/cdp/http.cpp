/*
 * Fetches one resource over a fresh TCP connection and turns the reply into a status and a bounded
 * body, or into a decoded discovery record. http_get connects, writes the request and hands the
 * stream to read_http_response, which reads the header block and then picks one of three body
 * readers from the framing headers. Bytes that arrive beyond the header block are passed on as
 * `already`, so the body reader starts with them. Socket reads go through read_with_deadline,
 * which refuses to start once the deadline has passed. No state is kept between calls, and
 * failures come back as CollectError values.
 */
#include "cdp/http.hpp"

#include <fmt/format.h>

#include <optional>
#include <vector>

#include "base/text.hpp"

namespace vistrel::cdp {

namespace {

using base::fail;
using core::CollectError;

// The three READ sizes cap a single read, not a total.
constexpr std::size_t HEADER_READ = 2048;
constexpr std::size_t CHUNKED_READ = 4096;
constexpr std::size_t BODY_READ = 8192;
// Compared only while no CR LF has been found, so a line can grow to 1024 + 4096 = 5120 buffered
// bytes before it is refused.
constexpr std::size_t CHUNK_LINE_LIMIT = 1024;

CollectError protocol(std::string message) { return CollectError::protocol(std::move(message)); }

// Appends one read of at most `size` bytes; returns how many came (0: the peer closed).
CdpResult<std::size_t> append_read(ByteStream& stream, std::string& buffer, std::size_t size,
                                   Deadline deadline, std::uint64_t timeout_ms) {
  // The buffer is grown first so that the stream can write straight into its tail.
  std::size_t old_size = buffer.size();
  buffer.resize(old_size + size);
  auto count = read_with_deadline(stream, buffer.data() + old_size, size, deadline, timeout_ms);
  // Cuts the tail back to what really came. On an error that is nothing, so the buffer keeps its
  // earlier content without stray zero bytes.
  buffer.resize(old_size + (count ? *count : 0));
  return count;
}

// An optional "+" then digits of the given base, no overflow of 64 bits, not empty.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, unsigned radix) {
  // Only one sign is taken off: "+5" gives 5, while "+" ends up empty and "++5" stops at the
  // second sign.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    int value_of_digit = base::hex_digit_value(c);
    if (value_of_digit < 0 || static_cast<unsigned>(value_of_digit) >= radix) return std::nullopt;
    auto digit = static_cast<unsigned>(value_of_digit);
    // Tests before multiplying, since the product itself could wrap. In base 10 with value
    // 1844674407370955161, digit 5 still fits (the 64-bit maximum), but for digit 6 the quotient
    // is one lower and the text is refused.
    if (value > (base::kU64Max - digit) / radix) return std::nullopt;
    value = value * radix + digit;
  }
  return value;
}

// The result has at least one element, even for an empty block, which is why read_http_response
// may use lines[0] unchecked. The views point into the caller's text.
std::vector<std::string_view> split_crlf(std::string_view block) {
  std::vector<std::string_view> lines;
  while (true) {
    std::size_t end = block.find("\r\n");
    // When no CR LF is left, `end` is npos and substr takes the whole remainder as the last line.
    lines.push_back(block.substr(0, end));
    if (end == std::string_view::npos) return lines;
    block.remove_prefix(end + 2);
  }
}

std::vector<std::string_view> split_white_space(std::string_view line) {
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  bool in_token = false;
  // A token is emitted at the white space that ends it, so runs of spaces yield no empty tokens;
  // one that reaches the end of the line is added after the loop.
  base::for_each_char(line, [&](char32_t c, std::size_t offset, std::size_t) {
    bool space = base::is_white_space(c);
    if (space && in_token) tokens.push_back(line.substr(start, offset - start));
    if (!space && !in_token) start = offset;
    in_token = !space;
  });
  if (in_token) tokens.push_back(line.substr(start));
  return tokens;
}

// Both fields may be set, in which case the caller lets `chunked` win. With neither set, the body
// runs to the end of the stream.
struct BodyFraming {
  bool chunked = false;
  std::optional<std::uint64_t> length;
};

CdpResult<BodyFraming> read_framing(const std::vector<std::string_view>& lines,
                                    std::uint64_t max_bytes) {
  BodyFraming framing;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::size_t colon = lines[i].find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = base::trim_white_space(lines[i].substr(0, colon));
    std::string_view value = base::trim_white_space(lines[i].substr(colon + 1));
    if (base::ascii_iequals(name, "transfer-encoding")) {
      // A substring match, so "gzip, Chunked" counts. The flag is not cleared again by a later
      // header such as "identity".
      if (base::ascii_lower(value).find("chunked") != std::string::npos) framing.chunked = true;
    } else if (base::ascii_iequals(name, "content-length")) {
      // Each Content-Length is checked, even when the body is chunked or a later one replaces it.
      // With 9 followed by 1, the length is 1.
      std::optional<std::uint64_t> length = parse_unsigned(value, 10);
      if (!length) return fail(protocol(fmt::format("invalid Content-Length `{}`", value)));
      // Refuses an oversized body before any more of it is read. read_content_length_body has no
      // limit of its own and relies on this check.
      if (*length > max_bytes) {
        return fail(protocol(fmt::format(
            "CDP HTTP response body ({} bytes) exceeds limit ({} bytes)", *length, max_bytes)));
      }
      framing.length = length;
    }
  }
  return framing;
}

// Reads until `pending` holds at least `count` bytes.
CdpResult<void> fill_to(ByteStream& stream, std::string& pending, std::size_t count,
                        Deadline deadline, std::uint64_t timeout_ms, const char* eof_message) {
  // May read past `count`; the surplus stays in `pending`, where the next chunk size line is
  // looked for.
  while (pending.size() < count) {
    auto got = append_read(stream, pending, CHUNKED_READ, deadline, timeout_ms);
    if (!got) return fail(std::move(got).error());
    if (*got == 0) return fail(protocol(eof_message));
  }
  return {};
}

// Takes one size line off the front of `pending`, reading more only while its CR LF is absent. On
// success `pending` starts at the first payload byte.
CdpResult<std::uint64_t> read_chunk_size(ByteStream& stream, std::string& pending,
                                         Deadline deadline, std::uint64_t timeout_ms) {
  std::size_t end;
  // The whole buffer is searched again after each read, so a CR and LF that arrive in different
  // reads are still found together.
  while ((end = pending.size() >= 2 ? pending.find("\r\n") : std::string::npos) ==
         std::string::npos) {
    if (pending.size() > CHUNK_LINE_LIMIT) return fail(protocol("overlong HTTP chunk size line"));
    auto got = append_read(stream, pending, CHUNKED_READ, deadline, timeout_ms);
    if (!got) return fail(std::move(got).error());
    if (*got == 0) return fail(protocol("unexpected EOF in chunked HTTP response"));
  }
  std::string_view line(pending.data(), end);
  if (!base::is_valid_utf8(line)) return fail(protocol("non-UTF-8 HTTP chunk size line"));
  // Drops any chunk extension: "4;ext=1" leaves "4". Without a semicolon, find gives npos and the
  // whole line is kept.
  std::string_view size_text = base::trim_white_space(line.substr(0, line.find(';')));
  std::optional<std::uint64_t> size = parse_unsigned(size_text, 16);
  if (!size) return fail(protocol(fmt::format("invalid HTTP chunk size `{}`", size_text)));
  // Must come after the error message above, because `line` and `size_text` are views into
  // `pending`.
  pending.erase(0, end + 2);
  return *size;
}

}  // namespace

// The stream reports only that time ran out; the number in the message is the caller's
// `timeout_ms`, not the time really spent.
CollectError stream_failure(const StreamError& error, std::uint64_t timeout_ms) {
  if (error.kind == StreamError::Kind::TimedOut) return CollectError::timeout("cdp", timeout_ms);
  return CollectError::io(error.os);
}

CdpResult<TcpStream> connect_cdp_endpoint(const CdpEndpoint& endpoint, Deadline deadline,
                                          std::uint64_t timeout_ms, RemotePolicy allow_remote) {
  auto addresses = resolve_cdp_endpoint(endpoint, allow_remote);
  if (!addresses) return fail(std::move(addresses).error());
  std::string last_error;
  for (const SocketAddress& address : *addresses) {
    // Checked before each address, so an expired deadline is reported as a time-out without a
    // connection attempt.
    if (base::is_expired(deadline)) return fail(CollectError::timeout("cdp", timeout_ms));
    auto stream = TcpStream::connect(address, deadline);
    if (stream) return std::move(stream).value();
    // The deadline is shared by all addresses, so the remaining ones would have no time left
    // either.
    if (stream.error().kind == StreamError::Kind::TimedOut) {
      return fail(CollectError::timeout("cdp", timeout_ms));
    }
    // Only the most recent failure is kept; earlier ones are overwritten and do not reach the
    // message.
    last_error = stream.error().os.text();
  }
  return fail(CollectError::connection(fmt::format("failed to connect to CDP endpoint `{}`: {}",
                                                   fmt_cdp_endpoint(endpoint), last_error)));
}

// Repeats partial writes until nothing is left. Empty input succeeds without looking at the
// deadline.
CdpResult<void> write_all_with_deadline(ByteStream& stream, std::string_view bytes,
                                        Deadline deadline, std::uint64_t timeout_ms) {
  while (!bytes.empty()) {
    if (base::is_expired(deadline)) return fail(CollectError::timeout("cdp", timeout_ms));
    auto written = stream.write_some(bytes.data(), bytes.size(), deadline);
    if (!written) return fail(stream_failure(written.error(), timeout_ms));
    // Without this check a stream that accepts nothing would keep the loop turning until the
    // deadline.
    if (*written == 0) return fail(CollectError::connection("CDP socket closed while writing"));
    bytes.remove_prefix(*written);
  }
  return {};
}

// A count of 0 is passed on as success, because its meaning depends on the caller: the normal end
// in read_body_to_eof, an error in the other readers.
CdpResult<std::size_t> read_with_deadline(ByteStream& stream, char* buffer, std::size_t size,
                                          Deadline deadline, std::uint64_t timeout_ms) {
  if (base::is_expired(deadline)) return fail(CollectError::timeout("cdp", timeout_ms));
  auto count = stream.read_some(buffer, size, deadline);
  if (!count) return fail(stream_failure(count.error(), timeout_ms));
  return *count;
}

CdpResult<HttpHeaderBlock> read_http_headers(ByteStream& stream, Deadline deadline,
                                             std::uint64_t timeout_ms, std::size_t limit) {
  std::string buffer;
  buffer.reserve(1024);
  while (true) {
    std::size_t end = buffer.size() >= 4 ? buffer.find("\r\n\r\n") : std::string::npos;
    // The first blank line ends the headers. What follows it is already body and must be handed
    // on, since the stream will not deliver it again.
    if (end != std::string::npos) {
      return HttpHeaderBlock{buffer.substr(0, end), buffer.substr(end + 4)};
    }
    // Tested after the search and before the next read, so a block that crosses the limit in the
    // same read that completes it is accepted. With 65535 bytes held, one more read may bring
    // 2048.
    if (buffer.size() >= limit) {
      return fail(protocol(fmt::format("CDP HTTP response headers exceeded {} bytes", limit)));
    }
    auto got = append_read(stream, buffer, HEADER_READ, deadline, timeout_ms);
    if (!got) return fail(std::move(got).error());
    if (*got == 0) return fail(protocol("CDP connection closed before HTTP headers completed"));
  }
}

CdpResult<std::uint16_t> parse_status_line(std::string_view line) {
  std::vector<std::string_view> tokens = split_white_space(line);
  // The prefix is case-sensitive and the version after the slash is not examined, so "HTTP/1.0"
  // passes while "http/1.1" does not.
  if (tokens.empty() || tokens[0].size() < 5 || tokens[0].substr(0, 5) != "HTTP/") {
    return fail(protocol(fmt::format("malformed HTTP status line `{}`", line)));
  }
  if (tokens.size() < 2) return fail(protocol(fmt::format("missing status code in `{}`", line)));
  std::optional<std::uint64_t> status = parse_unsigned(tokens[1], 10);
  // Only the 16-bit range is enforced here: 70000 is refused, 299 and 999 both pass. A reason
  // phrase is not required.
  if (!status || *status > 0xffff) {
    return fail(protocol(fmt::format("invalid HTTP status code `{}`", tokens[1])));
  }
  return static_cast<std::uint16_t>(*status);
}

// Alternates between a size line and its payload, with `pending` holding the bytes received but
// not yet consumed.
CdpResult<std::string> read_chunked_body(ByteStream& stream, std::string already, Deadline deadline,
                                         std::uint64_t timeout_ms, std::uint64_t max_bytes) {
  std::string pending = std::move(already);
  std::string body;
  while (true) {
    auto size = read_chunk_size(stream, pending, deadline, timeout_ms);
    if (!size) return fail(std::move(size).error());
    // Returns at the zero chunk without reading trailers or the final blank line. That suffices
    // because the connection is not used for another request.
    if (*size == 0) return body;
    // Tested before the payload is read. The saturating sum keeps a huge announced size from
    // wrapping round to a small total.
    if (base::saturating_add(body.size(), *size) > max_bytes) {
      return fail(protocol(fmt::format("chunked CDP HTTP response exceeded {} bytes", max_bytes)));
    }
    std::size_t chunk = static_cast<std::size_t>(*size);
    // The two extra bytes are the CR LF that closes the payload.
    auto filled = fill_to(stream, pending, base::saturating_add(chunk, 2), deadline, timeout_ms,
                          "unexpected EOF inside HTTP chunk payload");
    if (!filled) return fail(std::move(filled).error());
    if (pending.compare(chunk, 2, "\r\n") != 0) {
      return fail(protocol("missing CRLF after HTTP chunk payload"));
    }
    // With chunk 4 and pending "Wiki\r\n0\r\n", "Wiki" goes to the body and 6 bytes are erased,
    // leaving "0\r\n" as the next size line.
    body.append(pending, 0, chunk);
    pending.erase(0, chunk + 2);
  }
}

CdpResult<std::string> read_content_length_body(ByteStream& stream, std::string already,
                                                std::uint64_t length, Deadline deadline,
                                                std::uint64_t timeout_ms) {
  std::string body = std::move(already);
  // Covers a zero length and a body that came with the headers; bytes beyond the length are
  // dropped.
  if (body.size() >= length) {
    body.resize(static_cast<std::size_t>(length));
    return body;
  }
  while (body.size() < length) {
    // Asking for no more than is missing keeps the body from growing past `length`, so the loop
    // ends exactly on it.
    std::size_t missing = static_cast<std::size_t>(length - body.size());
    auto got = append_read(stream, body, std::min(BODY_READ, missing), deadline, timeout_ms);
    if (!got) return fail(std::move(got).error());
    if (*got == 0) {
      return fail(protocol(fmt::format("unexpected EOF reading CDP HTTP body ({} of {} bytes)",
                                       body.size(), length)));
    }
  }
  return body;
}

// For replies without framing headers, where the peer's close is the only sign that the body is
// complete.
CdpResult<std::string> read_body_to_eof(ByteStream& stream, std::string already, Deadline deadline,
                                        std::uint64_t timeout_ms, std::uint64_t max_bytes) {
  std::string body = std::move(already);
  auto too_long = [&] {
    return protocol(fmt::format("CDP HTTP response body exceeded {} bytes", max_bytes));
  };
  // The bytes that came with the headers may already be too many.
  if (body.size() > max_bytes) return fail(too_long());
  while (true) {
    auto got = append_read(stream, body, BODY_READ, deadline, timeout_ms);
    if (!got) return fail(std::move(got).error());
    if (*got == 0) return body;
    // Checked after each read, so up to 8192 bytes over the limit may be held for a moment. A body
    // of exactly `max_bytes` is accepted.
    if (body.size() > max_bytes) return fail(too_long());
  }
}

CdpResult<HttpResponse> read_http_response(ByteStream& stream, Deadline deadline,
                                           std::uint64_t timeout_ms, std::uint64_t max_bytes) {
  auto block = read_http_headers(stream, deadline, timeout_ms, HTTP_HEADER_LIMIT);
  if (!block) return fail(std::move(block).error());
  if (!base::is_valid_utf8(block->headers)) {
    return fail(protocol("CDP HTTP response headers are not valid UTF-8"));
  }
  // The lines are views into block->headers, so `block` must outlive them. Moving block->rest
  // further down leaves the headers untouched.
  std::vector<std::string_view> lines = split_crlf(block->headers);
  auto status = parse_status_line(lines[0]);
  if (!status) return fail(std::move(status).error());
  auto framing = read_framing(lines, max_bytes);
  if (!framing) return fail(std::move(framing).error());
  // Chunked framing takes precedence over a length, and reading to the end is the last resort.
  CdpResult<std::string> body =
      framing->chunked
          ? read_chunked_body(stream, std::move(block->rest), deadline, timeout_ms, max_bytes)
      : framing->length
          ? read_content_length_body(stream, std::move(block->rest), *framing->length, deadline,
                                     timeout_ms)
          : read_body_to_eof(stream, std::move(block->rest), deadline, timeout_ms, max_bytes);
  if (!body) return fail(std::move(body).error());
  return HttpResponse{*status, std::move(body).value()};
}

CdpResult<HttpResponse> http_get(const CdpEndpoint& endpoint, Deadline deadline,
                                 std::uint64_t timeout_ms, std::uint64_t max_bytes,
                                 RemotePolicy allow_remote) {
  auto stream = connect_cdp_endpoint(endpoint, deadline, timeout_ms, allow_remote);
  if (!stream) return fail(std::move(stream).error());
  // "Connection: close" matters to read_body_to_eof, which would otherwise wait for an end that a
  // persistent connection does not signal.
  std::string request = fmt::format(
      "GET {} HTTP/1.1\r\nHost: {}\r\nAccept: application/json\r\nConnection: close\r\n"
      "User-Agent: vistrel-cdp/0.1\r\n\r\n",
      endpoint.path, fmt_cdp_authority(endpoint));
  auto written = write_all_with_deadline(*stream, request, deadline, timeout_ms);
  if (!written) return fail(std::move(written).error());
  return read_http_response(*stream, deadline, timeout_ms, max_bytes);
}

namespace {

// GET, status check and body decoding shared by both discovery requests.
template <class Decode>
auto get_discovery_record(const CdpEndpoint& endpoint, Deadline overall, std::uint64_t timeout_ms,
                          std::uint64_t max_bytes, RemotePolicy allow_remote, Decode decode)
    -> CdpResult<typename std::invoke_result_t<Decode, std::string_view>::value_type> {
  // At least 1 ms is granted even for a `timeout_ms` of 0, though error messages still show the 0.
  // An earlier `overall` wins.
  Deadline deadline =
      base::earliest(overall, base::deadline_after(std::max<std::uint64_t>(timeout_ms, 1)));
  auto response = http_get(endpoint, deadline, timeout_ms, max_bytes, allow_remote);
  if (!response) return fail(std::move(response).error());
  // Judged before decoding, so an error page is reported by its status and not as invalid JSON.
  if (response->status < 200 || response->status > 299) {
    return fail(protocol(fmt::format("CDP endpoint `{}` returned HTTP {}",
                                     fmt_cdp_endpoint(endpoint), response->status)));
  }
  auto record = decode(response->body);
  if (!record) {
    return fail(protocol(fmt::format("invalid JSON from CDP endpoint `{}`: {}",
                                     fmt_cdp_endpoint(endpoint), record.error().text())));
  }
  return std::move(record).value();
}

}  // namespace

// Differs from http_get_version_info only in the decoder, which also fixes the result type through
// the template.
CdpResult<std::vector<CdpTargetInfo>> http_get_target_list(const CdpEndpoint& endpoint,
                                                           Deadline overall,
                                                           std::uint64_t timeout_ms,
                                                           std::uint64_t max_bytes,
                                                           RemotePolicy allow_remote) {
  return get_discovery_record(endpoint, overall, timeout_ms, max_bytes, allow_remote,
                              read_target_list);
}

CdpResult<CdpVersionInfo> http_get_version_info(const CdpEndpoint& endpoint, Deadline overall,
                                                std::uint64_t timeout_ms, std::uint64_t max_bytes,
                                                RemotePolicy allow_remote) {
  return get_discovery_record(endpoint, overall, timeout_ms, max_bytes, allow_remote,
                              read_version_info);
}

}  // namespace vistrel::cdp
