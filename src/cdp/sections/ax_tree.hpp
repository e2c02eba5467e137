#pragma once

// The UI nodes of a page's full accessibility tree: parent and child links rebuilt from the
// node ids, then one depth-first walk (an explicit stack, so deep trees are safe) that keeps the
// nodes carrying meaning for an agent.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cdp/sections/ui_result.hpp"
#include "json/value.hpp"

namespace vistrel::cdp {

// The tree over the borrowed "nodes" array of one Accessibility.getFullAXTree reply.
struct AxTree {
  const json::Value::Array* nodes = nullptr;
  std::vector<std::vector<std::size_t>> children;
  std::vector<std::size_t> roots;
};

// `nodes` must not be empty and must outlive the tree.
AxTree build_ax_tree(const json::Value::Array& nodes);
// Walks every root in order into one result.
UiSectionResult convert_ax_tree(const AxTree& tree);
// A node's member as text: a string itself, or the boolean, number or string inside its
// "value" member.
std::optional<std::string> ax_value_text(const json::Value& node, std::string_view key);

}  // namespace vistrel::cdp
