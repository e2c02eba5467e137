/*
 * Wraps a text in a one-item tool result and turns results into JSON values, with
 * `tool_result_serialize` building its object around the array from `tool_content_serialize`.
 */
#include "mcp/tool_result.hpp"

#include <utility>

namespace vistrel::mcp {

ToolResult tool_result_text(std::string text) { return ToolResult{{ToolContent{std::move(text)}}}; }

ToolResult tool_result_error(std::string text) {
  return ToolResult{{ToolContent{std::move(text)}}, true};
}

json::Value tool_content_serialize(const std::vector<ToolContent>& content) {
  json::Value::Array items;
  for (const ToolContent& item : content) {
    json::Value::Object object;
    object["text"] = item.text;
    object["type"] = "text";
    items.emplace_back(std::move(object));
  }
  return items;
}

json::Value tool_result_serialize(const ToolResult& result) {
  json::Value::Object object;
  object["content"] = tool_content_serialize(result.content);
  // Left out on success, so a reader must take a missing member as false.
  if (result.is_error) object["isError"] = true;
  return object;
}

}  // namespace vistrel::mcp
