#pragma once

// The four methods the server offers: ping, initialize, tools/list and tools/call. Every
// request is answered the same way whether or not initialize came first.

#include <array>
#include <string_view>

#include "json/value.hpp"
#include "mcp/envelope.hpp"
#include "mcp/server.hpp"

namespace vistrel::mcp {

inline constexpr std::array<std::string_view, 3> SUPPORTED_PROTOCOL_VERSIONS = {
    "2025-06-18", "2025-03-26", "2024-11-05"};
inline constexpr std::string_view DEFAULT_PROTOCOL_VERSION = "2025-03-26";
inline constexpr std::string_view SERVER_INSTRUCTIONS =
    "Capture a running app's whole state (UI tree, logs, network, storage) as compact, redacted, "
    "diffable text. Use vistrel_targets to discover targets, vistrel_see to inspect, "
    "vistrel_capture to persist a snapshot, and vistrel_diff to compare snapshots.";

// A complete reply, result or error, carrying `id`. `params` is null when absent; absent and
// JSON null params are treated alike.
json::Value dispatch_request(const McpServer& server, const RequestId& id, std::string_view method,
                             const json::Value* params);

}  // namespace vistrel::mcp
