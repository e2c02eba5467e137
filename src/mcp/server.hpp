#pragma once

// The MCP server: JSON-RPC 2.0 over a byte-stream pair, one message read, handled and answered
// at a time on the calling thread, until the input ends. Malformed, oversized and undecodable
// messages each get one error reply; only a failure of the streams themselves ends the server
// with an McpError. Nothing carries over from one message to the next.
//
// The command line's `mcp` subcommand calls
//   serve_stdio(const core::CaptureBackend&, const core::SnapshotStore&)
//     -> base::Result<void, McpError>
// which owns standard input and output for the whole run; tests call serve() with in-memory
// streams.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/os_error.hpp"
#include "base/result.hpp"
#include "core/capture_backend.hpp"
#include "core/store.hpp"
#include "json/value.hpp"
#include "mcp/byte_stream.hpp"
#include "mcp/framing.hpp"

namespace vistrel::mcp {

struct ServerConfig {
  std::string name;
  std::string version;
  // 0 is read as 1; more than MAX_MESSAGE_BYTES_CAP as the cap.
  std::uint64_t max_message_bytes = DEFAULT_MAX_MESSAGE_BYTES;
};

// "vistrel", "0.1.0", 1048576.
ServerConfig server_config_default();

// A read error of the input or a write error of the output.
struct McpError {
  base::OsError io;

  std::string text() const;  // "I/O error: {system message} (os error {code})"
};

using ServeResult = base::Result<void, McpError>;

// The running server; it borrows the backend and the store for one run.
struct McpServer {
  ServerConfig config;
  const core::CaptureBackend& backend;
  const core::SnapshotStore& store;
};

ServeResult serve(ByteSource& input, ByteSink& output, const core::CaptureBackend& backend,
                  const core::SnapshotStore& store, ServerConfig config = server_config_default());
// serve() over standard input and output with the default configuration.
ServeResult serve_stdio(const core::CaptureBackend& backend, const core::SnapshotStore& store);

// The reply to one message text; none for a notification.
std::optional<json::Value> handle_message(const McpServer& server, std::string_view text);
// The reply to one parsed message; none for a notification.
std::optional<json::Value> handle_request_value(const McpServer& server, const json::Value& value);

}  // namespace vistrel::mcp
