#pragma once

// The four tools the server offers, with their descriptions and the JSON Schemas of their
// arguments. Data only: nothing consults the schemas when a tool is called.

#include <string>
#include <vector>

#include "json/value.hpp"

namespace vistrel::mcp {

struct ToolDefinition {
  std::string name;
  std::string description;
  // Always an object.
  json::Value input_schema;
};

// vistrel_targets, vistrel_see, vistrel_capture, vistrel_diff; built afresh on every call.
std::vector<ToolDefinition> tool_definitions();

// The schema of the two capture tools; `diff` and `save` only with `with_diff_and_save`.
json::Value capture_input_schema(bool with_diff_and_save);

// {"description","inputSchema","name"}.
json::Value tool_definition_serialize(const ToolDefinition& definition);

}  // namespace vistrel::mcp
