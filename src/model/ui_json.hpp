#pragma once

// The JSON form of the UI section and its nodes.

#include <vector>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "model/snapshot.hpp"

namespace vistrel::model {

// Writers put the record at the writer's position, in the writer's layout.
void ui_section_serialize_pretty(const UiSection& section, json::Writer& writer);
void ui_node_serialize_pretty(const UiNode& node, json::Writer& writer);

// Readers take the object or the array form; nothing of a failed read survives.
json::ReadResult<UiSection> read_ui_section(json::Reader& reader);
json::ReadResult<std::vector<UiNode>> read_ui_node_list(json::Reader& reader);
json::ReadResult<UiNode> read_ui_node(json::Reader& reader);

}  // namespace vistrel::model
