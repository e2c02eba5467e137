/*
 * Converts the UI section and its nodes to and from JSON. The section functions hand the node
 * functions to shared helpers for counted lists, and a node is read through a record spec whose
 * field index read_node_field maps to a member. Bounds are handled here by hand as an array of
 * four signed numbers, in the same order both ways.
 */
#include "model/ui_json.hpp"

#include "model/json_fields.hpp"

namespace vistrel::model {
namespace {

namespace fields = json_fields;

constexpr auto SECTION_FIELDS = fields::counted_section_fields("nodes");
constexpr json::RecordSpec SECTION_SPEC{"UiSection", SECTION_FIELDS};

// Used as indexes into NODE_FIELDS, so both lists must keep the same order.
enum class NodeField : std::size_t { id, role, name, value, states, depth, bounds };
constexpr json::FieldSpec NODE_FIELDS[] = {
    {"id", true}, {"role", true}, {"name", true}, {"value"}, {"states"}, {"depth"}, {"bounds"},
};
constexpr json::RecordSpec NODE_SPEC{"UiNode", NODE_FIELDS};

json::ReadResult<std::array<std::int32_t, 4>> read_bounds(json::Reader& reader) {
  std::array<std::int32_t, 4> bounds{};
  // Moves on by one with each element, so [-5, 10, 300, 40] fills bounds[0] to bounds[3]. It stays
  // in range because the tuple is asked for with the array's own size.
  std::size_t next = 0;
  auto status = reader.read_tuple(
      bounds.size(), [&](json::Reader& in) { return json::assign(in.read_i32(), bounds[next++]); });
  if (!status) return base::fail(std::move(status).error());
  return bounds;
}

json::Status read_node_field(UiNode& node, std::size_t field, json::Reader& in) {
  switch (static_cast<NodeField>(field)) {
    case NodeField::id:
      return json::assign(in.read_string(), node.id);
    case NodeField::role:
      return json::assign(in.read_string(), node.role);
    case NodeField::name:
      return json::assign(in.read_string(), node.name);
    case NodeField::value:
      return json::assign(in.read_optional_string(), node.value);
    case NodeField::states:
      return json::assign(in.read_string_list(), node.states);
    case NodeField::depth:
      // The 16-bit read makes 65535 the largest depth that is accepted.
      return json::assign(in.read_u16(), node.depth);
    case NodeField::bounds:
      return json::assign(json::read_optional(in, read_bounds), node.bounds);
  }
  // Only an index outside the enum gets here, and the node is left unchanged.
  return {};
}

}  // namespace

void ui_section_serialize_pretty(const UiSection& section, json::Writer& writer) {
  fields::write_counted_section(writer, section, "nodes", section.nodes, ui_node_serialize_pretty);
}

void ui_node_serialize_pretty(const UiNode& node, json::Writer& writer) {
  writer.begin_object();
  fields::write_string(writer, "id", node.id);
  fields::write_string(writer, "role", node.role);
  fields::write_string(writer, "name", node.name);
  fields::write_optional(writer, "value", node.value);
  fields::write_nonempty_string_list(writer, "states", node.states);
  // Depth is written without a condition here, although the reader accepts a node that lacks it.
  fields::write_unsigned(writer, "depth", node.depth);
  // A node without bounds gets no key at all, rather than an empty array, which read_bounds would
  // not take as four numbers.
  if (node.bounds) {
    writer.key("bounds");
    writer.begin_array();
    for (std::int32_t number : *node.bounds) writer.integer(number);
    writer.end_array();
  }
  writer.end_object();
}

json::ReadResult<UiSection> read_ui_section(json::Reader& reader) {
  return fields::read_counted_section(reader, SECTION_SPEC, &UiSection::nodes, read_ui_node_list);
}

json::ReadResult<std::vector<UiNode>> read_ui_node_list(json::Reader& reader) {
  return json::read_list(reader, read_ui_node);
}

json::ReadResult<UiNode> read_ui_node(json::Reader& reader) {
  return fields::read_record<UiNode>(reader, NODE_SPEC, read_node_field);
}

}  // namespace vistrel::model
