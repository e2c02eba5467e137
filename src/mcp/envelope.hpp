#pragma once

// The JSON-RPC 2.0 envelope of the server's replies. Replies are JSON values whose objects keep
// their members sorted by key, so they are written with sorted keys at every level.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "json/value.hpp"

namespace vistrel::mcp {

inline constexpr std::int64_t PARSE_ERROR = -32700;
inline constexpr std::int64_t INVALID_REQUEST = -32600;
inline constexpr std::int64_t METHOD_NOT_FOUND = -32601;
inline constexpr std::int64_t INVALID_PARAMS = -32602;

// A request's id, echoed in the reply with its JSON type and value: a string, a negative
// integer or an unsigned integer.
using RequestId = std::variant<std::string, std::int64_t, std::uint64_t>;

json::Value request_id_value(const RequestId& id);

// {"error":{"code","message"},"id","jsonrpc":"2.0"}; the id is null when none is given.
json::Value error_response(const std::optional<RequestId>& id, std::int64_t code,
                           std::string message);
json::Value error_response_str(const std::optional<RequestId>& id, std::int64_t code,
                               std::string_view message);
// {"id","jsonrpc":"2.0","result"}.
json::Value result_response(const RequestId& id, json::Value result);

}  // namespace vistrel::mcp
