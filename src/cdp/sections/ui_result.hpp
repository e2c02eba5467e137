#pragma once

// The rules every UI source of a web target shares: node ids, the node cap with its total and
// truncated flag, the depth clamp, focus, role names, and storing the result into a snapshot.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/redact_sentinel.hpp"
#include "model/snapshot.hpp"

namespace vistrel::cdp {

inline constexpr std::size_t CDP_UI_MAX_NODES = 2000;
inline constexpr std::uint16_t CDP_UI_DEPTH_CLAMP = 16;
// What a password field shows as its value, whatever the page holds.
inline constexpr std::string_view PROTECTED_VALUE = core::REDACTED;

struct UiSectionResult {
  std::vector<model::UiNode> nodes;
  std::optional<std::string> focus_ref;
  std::uint64_t total = 0;  // every node that passed the source's filter
  bool truncated = false;
};

struct UiNodeFacts {
  std::string role;
  std::string name;
  std::optional<std::string> value;
  std::vector<std::string> states;
  std::uint16_t depth = 0;
  bool focused = false;
};

// Counts the node and stores it unless the cap is reached; false when the cap refused it. A
// node with the role "password" never keeps its value.
bool emit_ui_node(UiNodeFacts facts, UiSectionResult& result);
// Counts nodes a source saw beyond the cap without listing them.
void count_unlisted_ui_nodes(std::uint64_t count, UiSectionResult& result);
// Replaces the snapshot's UI nodes, total and flag; a found focus replaces the head's.
void store_ui_section(UiSectionResult result, model::Snapshot& snapshot);

// Canonical role names for the synonyms sources use; `role` must already be lower-case.
std::string normalize_role(std::string_view role);
// False for "" and "false" in any ASCII case, true otherwise.
bool aria_flag_set(std::string_view text);
// "true" in any ASCII case.
bool is_true_text(std::string_view text);
std::uint16_t deeper(std::uint16_t depth);

}  // namespace vistrel::cdp
