#pragma once

// The result of one tool call: exactly one text item, and whether the tool's work failed.

#include <string>
#include <vector>

#include "json/value.hpp"

namespace vistrel::mcp {

struct ToolContent {
  std::string text;

  friend bool operator==(const ToolContent&, const ToolContent&) = default;
};

struct ToolResult {
  std::vector<ToolContent> content;
  bool is_error = false;

  friend bool operator==(const ToolResult&, const ToolResult&) = default;
};

ToolResult tool_result_text(std::string text);
// A tool that ran but whose work failed; `text` is the message.
ToolResult tool_result_error(std::string text);

// [{"text","type":"text"}, ...].
json::Value tool_content_serialize(const std::vector<ToolContent>& content);
// {"content":[...]} plus "isError": true only for a failure.
json::Value tool_result_serialize(const ToolResult& result);

}  // namespace vistrel::mcp
