/*
 * Builds a UiSectionResult node by node and finally moves it into a snapshot. emit_ui_node applies
 * the cap, numbering, masking and depth clamp, and count_unlisted_ui_nodes adds nodes that were
 * not handed in one by one. The other functions are text and depth helpers that touch no result.
 */
#include "cdp/sections/ui_result.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "base/saturating.hpp"
#include "base/text.hpp"

namespace vistrel::cdp {

bool emit_ui_node(UiNodeFacts facts, UiSectionResult& result) {
  // Counted before the cap is tested, so refused nodes show in the total: the 2001st node leaves
  // 2000 stored, a total of 2001 and the truncated flag set.
  ++result.total;
  if (result.nodes.size() >= CDP_UI_MAX_NODES) {
    result.truncated = true;
    return false;
  }
  model::UiNode node;
  node.id = fmt::format("e{}", result.nodes.size() + 1);
  node.role = std::move(facts.role);
  node.name = std::move(facts.name);
  // The test reads node.role because facts.role has already been moved from.
  node.value = node.role == "password" ? std::optional<std::string>(PROTECTED_VALUE)
                                       : std::move(facts.value);
  node.states = std::move(facts.states);
  node.depth = std::min(facts.depth, CDP_UI_DEPTH_CLAMP);
  // The first focused node wins. A node refused by the cap never gets here, so the reference names
  // a stored node.
  if (facts.focused && !result.focus_ref) result.focus_ref = node.id;
  result.nodes.push_back(std::move(node));
  return true;
}

void count_unlisted_ui_nodes(std::uint64_t count, UiSectionResult& result) {
  if (count == 0) return;
  result.total = base::saturating_add(result.total, count);
  result.truncated = true;
}

void store_ui_section(UiSectionResult result, model::Snapshot& snapshot) {
  snapshot.ui.nodes = std::move(result.nodes);
  snapshot.ui.total_count = result.total;
  snapshot.ui.truncated = result.truncated;
  if (result.focus_ref) snapshot.target.focus_ref = std::move(result.focus_ref);
}

std::string normalize_role(std::string_view role) {
  static constexpr std::pair<std::string_view, std::string_view> SYNONYMS[] = {
      {"image", "img"},
      {"textbox", "input"},
      {"textarea", "input"},
      {"textfield", "input"},
      {"gridcell", "cell"},
      {"navigation", "nav"},
      {"pushbutton", "button"},
      {"statictext", "text"},
      {"radiobutton", "radio"},
      {"comboboxgrouping", "combobox"},
      {"comboboxmenubutton", "combobox"},
  };
  for (const auto& [from, to] : SYNONYMS) {
    if (role == from) return std::string(to);
  }
  return std::string(role);
}

bool aria_flag_set(std::string_view text) {
  // Any other text counts as set, so "mixed" gives true.
  return !text.empty() && !base::ascii_iequals(text, "false");
}

bool is_true_text(std::string_view text) { return base::ascii_iequals(text, "true"); }

std::uint16_t deeper(std::uint16_t depth) {
  // Staying at the maximum avoids a wrap to 0, which would make the deepest node look like a root.
  return depth == UINT16_MAX ? depth : static_cast<std::uint16_t>(depth + 1);
}

}  // namespace vistrel::cdp
