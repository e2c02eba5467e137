#pragma once

// The UI nodes of a page's full accessibility tree: the reply's text read straight into compact
// node records, parent and child links rebuilt from the node ids, then one depth-first walk (an
// explicit stack, so deep trees are safe) that keeps the nodes carrying meaning for an agent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cdp/sections/streamed_json.hpp"
#include "cdp/sections/ui_result.hpp"

namespace vistrel::cdp {

// One entry of the reply's "nodes", as far as the UI section reads it. The texts of "role",
// "name" and "value" are a string member itself or the boolean, number or string inside its
// "value" member; the states and flags come from "properties".
struct AxNodeRecord {
  std::optional<std::string_view> node_id;
  std::optional<std::string_view> parent_id;
  std::optional<std::string_view> role;
  std::optional<std::string_view> name;
  std::optional<std::string_view> value;
  std::uint32_t first_child_id = 0;  // the string elements of "childIds" in AxTree::child_ids
  std::uint32_t child_id_count = 0;
  std::uint32_t first_state = 0;  // in AxTree::states
  std::uint32_t state_count = 0;
  bool ignored = false;
  bool focused = false;
  bool is_protected = false;
};

struct AxTree {
  explicit AxTree(std::string result) : texts(std::move(result)) {}

  TextStore texts;
  std::vector<AxNodeRecord> nodes;  // in reply order
  std::vector<std::string_view> child_ids;
  std::vector<std::string_view> states;
  // The children of node i are child_positions[child_offsets[i], child_offsets[i + 1]).
  std::vector<std::uint32_t> child_offsets;
  std::vector<std::uint32_t> child_positions;
  std::vector<std::uint32_t> roots;
};

// The tree of one Accessibility.getFullAXTree result, read from its text, which the tree keeps;
// nothing when the result has no "nodes" array or an empty one.
json::ReadResult<std::optional<AxTree>> read_ax_tree(std::string result);
// Walks every root in order into one result.
UiSectionResult convert_ax_tree(const AxTree& tree);

}  // namespace vistrel::cdp
