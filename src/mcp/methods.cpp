/*
 * Answers one request by its method name and returns the finished reply. dispatch_request picks
 * the handler; each handler checks the shape of its params before using them and turns a fault
 * into an INVALID_PARAMS reply carrying the request's id. Tool calls are passed on with the
 * server's backend and store, while the other methods are answered from constants, the tool
 * definitions and the server's config.
 */
#include "mcp/methods.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "mcp/catalogue.hpp"
#include "mcp/tool_result.hpp"
#include "mcp/tools.hpp"

namespace vistrel::mcp {
namespace {

using Object = json::Value::Object;

// Missing params and an explicit JSON null are treated alike.
bool is_absent(const json::Value* params) { return !params || params->is_null(); }

json::Value invalid_params(const RequestId& id, std::string message) {
  return error_response(id, INVALID_PARAMS, std::move(message));
}

// Params must be absent or an object, which initialize checks first. A missing, null or
// unsupported version gives the default rather than an error; only a value that is not a string
// fails.
base::Result<std::string_view, std::string> protocol_version(const json::Value* params) {
  const json::Value* requested = is_absent(params) ? nullptr : params->find("protocolVersion");
  if (!requested || requested->is_null()) return DEFAULT_PROTOCOL_VERSION;
  const std::string* text = requested->as_string();
  if (!text) return base::fail(std::string("`protocolVersion` must be a string"));
  const auto supported =
      std::find(SUPPORTED_PROTOCOL_VERSIONS.begin(), SUPPORTED_PROTOCOL_VERSIONS.end(), *text);
  // The view returned is of the list's own entry, not of the request's text.
  return supported == SUPPORTED_PROTOCOL_VERSIONS.end() ? DEFAULT_PROTOCOL_VERSION : *supported;
}

json::Value initialize(const McpServer& server, const RequestId& id, const json::Value* params) {
  if (!is_absent(params) && !params->is_object()) {
    return invalid_params(id, "`initialize` params must be an object");
  }
  auto version = protocol_version(params);
  if (!version) return invalid_params(id, std::move(version).error());
  Object result;
  result["capabilities"] = Object{{"tools", Object{{"listChanged", false}}}};
  result["instructions"] = SERVER_INSTRUCTIONS;
  result["protocolVersion"] = *version;
  result["serverInfo"] = Object{{"name", server.config.name}, {"version", server.config.version}};
  return result_response(id, std::move(result));
}

json::Value list_tools(const RequestId& id, const json::Value* params) {
  if (!is_absent(params) && !params->is_object()) {
    return invalid_params(id, "`tools/list` params must be an object");
  }
  json::Value::Array tools;
  for (const ToolDefinition& definition : tool_definitions()) {
    tools.push_back(tool_definition_serialize(definition));
  }
  return result_response(id, Object{{"tools", std::move(tools)}});
}

json::Value call(const McpServer& server, const RequestId& id, const json::Value* params) {
  // Unlike the other handlers, absent params are refused here, since a name is required.
  if (is_absent(params) || !params->is_object()) {
    return invalid_params(id, "`tools/call` params must be an object");
  }
  const json::Value* name = params->find("name");
  if (!name || !name->is_string()) {
    return invalid_params(id, "`tools/call` requires string `name`");
  }
  // Must be declared outside the choice below, because `args` may point to it until call_tool
  // returns.
  const Object no_arguments;
  const json::Value* arguments = params->find("arguments");
  // as_object gives null for another JSON type, which the next line reports.
  const Object* args = is_absent(arguments) ? &no_arguments : arguments->as_object();
  if (!args) return invalid_params(id, "`tools/call` `arguments` must be an object");
  auto result = call_tool(*name->as_string(), *args, server.backend, server.store);
  // An error from call_tool becomes a JSON-RPC error; anything it returns as a value is sent as a
  // result.
  if (!result) return invalid_params(id, std::move(result).error());
  return result_response(id, tool_result_serialize(*result));
}

}  // namespace

json::Value dispatch_request(const McpServer& server, const RequestId& id, std::string_view method,
                             const json::Value* params) {
  // Ping ignores its params, whatever their type. Names are compared exactly, so a different
  // letter case ends in METHOD_NOT_FOUND.
  if (method == "ping") return result_response(id, Object{});
  if (method == "initialize") return initialize(server, id, params);
  if (method == "tools/list") return list_tools(id, params);
  if (method == "tools/call") return call(server, id, params);
  return error_response(id, METHOD_NOT_FOUND, fmt::format("method not found: `{}`", method));
}

}  // namespace vistrel::mcp
