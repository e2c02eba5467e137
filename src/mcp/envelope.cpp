/*
 * Builds JSON-RPC 2.0 replies that carry either a result or an error, but not both.
 */
#include "mcp/envelope.hpp"

#include <utility>

namespace vistrel::mcp {
namespace {

constexpr std::string_view kJsonRpcVersion = "2.0";

}  // namespace

// Visits whichever alternative the id holds, so the reply repeats it with its own type and a
// client can match it to its request.
json::Value request_id_value(const RequestId& id) {
  return std::visit([](const auto& value) { return json::Value(value); }, id);
}

json::Value error_response(const std::optional<RequestId>& id, std::int64_t code,
                           std::string message) {
  json::Value::Object error;
  error["code"] = code;
  error["message"] = std::move(message);
  json::Value::Object reply;
  reply["error"] = std::move(error);
  // Without an id the key is still written, with null, as JSON-RPC requires when the request's id
  // could not be determined.
  reply["id"] = id ? request_id_value(*id) : json::Value(nullptr);
  reply["jsonrpc"] = kJsonRpcVersion;
  return reply;
}

json::Value error_response_str(const std::optional<RequestId>& id, std::int64_t code,
                               std::string_view message) {
  return error_response(id, code, std::string(message));
}

json::Value result_response(const RequestId& id, json::Value result) {
  json::Value::Object reply;
  reply["id"] = request_id_value(id);
  reply["jsonrpc"] = kJsonRpcVersion;
  reply["result"] = std::move(result);
  return reply;
}

}  // namespace vistrel::mcp
