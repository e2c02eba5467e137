/*
 * Reads one framed message at a time, turns it into at most one reply and writes that reply in the
 * framing the message came in. A message text passes from handle_message, which parses it, to
 * handle_request_value, which checks the envelope, and from there to dispatch_request. Faults
 * found on the way become error replies and the loop goes on; only the end of the input or a
 * stream error leaves it.
 */
#include "mcp/server.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "json/reader.hpp"
#include "mcp/envelope.hpp"
#include "mcp/methods.hpp"
#include "mcp/stdio_stream.hpp"

namespace vistrel::mcp {
namespace {

// A configured 0 gives 1, and UINT64_MAX is cut to the cap.
std::uint64_t effective_message_limit(std::uint64_t configured) {
  return configured == 0 ? 1 : std::min(configured, MAX_MESSAGE_BYTES_CAP);
}

json::Value invalid_request(const std::optional<RequestId>& id, std::string_view message) {
  return error_response_str(id, INVALID_REQUEST, message);
}

// The id of a request: absent for a notification; a fault when it is of no accepted kind.
base::Result<std::optional<RequestId>, json::Value> read_request_id(
    const json::Value::Object& request) {
  // Only a missing member makes a notification. An `id` of null is present, matches no kind below
  // and is refused.
  const auto found = request.find("id");
  if (found == request.end()) return std::optional<RequestId>();
  const json::Value& id = found->second;
  if (const std::string* text = id.as_string()) return std::optional<RequestId>(*text);
  // Integers are accepted only when they fit 64 bits: -3 is taken by the negative branch, while
  // 1.5 and 18446744073709551616 reach the fault.
  if (id.kind() == json::Value::Kind::unsigned_integer)
    return std::optional<RequestId>(*id.as_u64());
  if (id.kind() == json::Value::Kind::negative_integer)
    return std::optional<RequestId>(*id.as_i64());
  return base::fail(invalid_request(std::nullopt, "JSON-RPC `id` must be a string or integer"));
}

// The framing of an outcome that gets a reply.
Framing framing_of(const ReadOutcome& read) {
  // The check runs at compile time for each outcome type, so one without a `framing` member falls
  // back to newline framing without an error.
  return std::visit(
      [](const auto& fault) {
        if constexpr (requires { fault.framing; }) {
          return fault.framing;
        } else {
          return Framing::NewlineDelimited;
        }
      },
      read);
}

// One reply per outcome that is not the end of input or a stream error; none for a
// notification.
std::optional<json::Value> reply_to(const McpServer& server, const ReadOutcome& read) {
  if (const auto* message = std::get_if<outcome::Message>(&read)) {
    return handle_message(server, message->text);
  }
  if (const auto* too_large = std::get_if<outcome::TooLarge>(&read)) {
    return error_response(
        std::nullopt, INVALID_REQUEST,
        fmt::format("message exceeds maximum size of {} bytes", too_large->limit));
  }
  if (const auto* invalid = std::get_if<outcome::Invalid>(&read)) {
    return invalid_request(std::nullopt, invalid->message);
  }
  // std::get throws for any other outcome, so serve must deal with the end of input and stream
  // errors before it calls this function.
  const auto& utf8 = std::get<outcome::InvalidUtf8>(read);
  return error_response(std::nullopt, PARSE_ERROR,
                        fmt::format("invalid UTF-8 payload: {}", utf8_error_text(utf8.error)));
}

}  // namespace

ServerConfig server_config_default() {
  return ServerConfig{"vistrel", "0.1.0", DEFAULT_MAX_MESSAGE_BYTES};
}

std::string McpError::text() const { return fmt::format("I/O error: {}", io.text()); }

ServeResult serve(ByteSource& input, ByteSink& output, const core::CaptureBackend& backend,
                  const core::SnapshotStore& store, ServerConfig config) {
  const McpServer server{std::move(config), backend, store};
  // Read from the server's copy, because `config` has been moved from by now.
  const std::uint64_t limit = effective_message_limit(server.config.max_message_bytes);
  // One reader serves the whole run, so that bytes it has buffered beyond one message are still
  // there for the next.
  BufferedReader reader(input);
  while (true) {
    const ReadOutcome read = read_message(reader, limit);
    // The end of the input is the normal way to stop and counts as success.
    if (std::holds_alternative<outcome::Eof>(read)) return {};
    if (const auto* io = std::get_if<outcome::Io>(&read)) return base::fail(McpError{io->error});
    const auto reply = reply_to(server, read);
    if (!reply) continue;
    if (auto written = write_message(output, framing_of(read), *reply); !written) {
      return base::fail(McpError{std::move(written).error()});
    }
  }
}

ServeResult serve_stdio(const core::CaptureBackend& backend, const core::SnapshotStore& store) {
  StdinSource input;
  StdoutSink output;
  return serve(input, output, backend, store);
}

std::optional<json::Value> handle_message(const McpServer& server, std::string_view text) {
  auto parsed = json::parse_value(text);
  if (!parsed) {
    return error_response(std::nullopt, PARSE_ERROR,
                          fmt::format("parse error: {}", parsed.error().text()));
  }
  return handle_request_value(server, *parsed);
}

std::optional<json::Value> handle_request_value(const McpServer& server, const json::Value& value) {
  const json::Value::Object* request = value.as_object();
  if (!request) return invalid_request(std::nullopt, "JSON-RPC request must be a JSON object");
  // The id is read before the other checks so that their errors can carry it: a request with
  // `jsonrpc` "1.0" and id 5 is refused under id 5.
  auto id = read_request_id(*request);
  if (!id) return std::move(id).error();
  const json::Value* version = value.find("jsonrpc");
  if (!version || !version->as_string() || *version->as_string() != "2.0") {
    // Without an id the error carries null, so a malformed notification does get a reply.
    return invalid_request(*id, "`jsonrpc` must be \"2.0\"");
  }
  const json::Value* method = value.find("method");
  if (!method || !method->is_string()) return invalid_request(*id, "`method` must be a string");
  // A well-formed notification stops here, before dispatch, so it runs no method, whatever it
  // names.
  if (!*id) return std::nullopt;
  return dispatch_request(server, **id, *method->as_string(), value.find("params"));
}

}  // namespace vistrel::mcp
