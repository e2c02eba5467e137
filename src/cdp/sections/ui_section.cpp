#include "cdp/sections/ui_section.hpp"

#include "cdp/page_scripts.hpp"
#include "cdp/sections/ax_tree.hpp"
#include "cdp/sections/dom_tree.hpp"
#include "cdp/sections/protocol_json.hpp"

namespace vistrel::cdp {
namespace {

// A stage's outcome: a result with nodes, nothing (the next stage runs), or a transport failure.
using StageResult = CdpResult<std::optional<UiSectionResult>>;

std::optional<UiSectionResult> with_nodes(UiSectionResult result) {
  if (result.nodes.empty()) return std::nullopt;
  return result;
}

StageResult accessibility_stage(CdpClient& client, Deadline overall, std::uint64_t timeout_ms) {
  auto reply = cdp_call(client, "Accessibility.getFullAXTree", json::Value(json::Value::Object{}),
                        step_deadline(overall, timeout_ms), timeout_ms);
  if (!reply) return base::fail(std::move(reply).error());
  if (!*reply) return std::optional<UiSectionResult>();
  const json::Value::Array* nodes = member_array(&reply->value(), "nodes");
  if (nodes == nullptr || nodes->empty()) return std::optional<UiSectionResult>();
  return with_nodes(convert_ax_tree(build_ax_tree(*nodes)));
}

StageResult dom_stage(CdpClient& client, Deadline overall, std::uint64_t timeout_ms) {
  json::Value params(
      json::Value::Object{{"depth", json::Value(-1)}, {"pierce", json::Value(true)}});
  auto reply =
      cdp_call(client, "DOM.getDocument", params, step_deadline(overall, timeout_ms), timeout_ms);
  if (!reply) return base::fail(std::move(reply).error());
  if (!*reply) return std::optional<UiSectionResult>();
  const json::Value* root = member(&reply->value(), "root");
  if (root == nullptr) return std::optional<UiSectionResult>();
  return with_nodes(convert_dom_document(*root));
}

StageResult walker_stage(CdpClient& client, Deadline overall, std::uint64_t timeout_ms) {
  auto value = cdp_evaluate(client, DOM_WALKER_SCRIPT, false, step_deadline(overall, timeout_ms),
                            timeout_ms);
  if (!value) return base::fail(std::move(value).error());
  if (!*value || !(*value)->is_array()) return std::optional<UiSectionResult>();
  return with_nodes(convert_walker_entries(*(*value)->as_array()));
}

}  // namespace

CdpResult<void> collect_ui_section(CdpClient& client, Deadline overall, std::uint64_t timeout_ms,
                                   model::Snapshot& snapshot) {
  for (auto stage : {accessibility_stage, dom_stage, walker_stage}) {
    StageResult found = stage(client, overall, timeout_ms);
    if (!found) return base::fail(std::move(found).error());
    if (*found) {
      store_ui_section(std::move(**found), snapshot);
      return {};
    }
  }
  return {};
}

}  // namespace vistrel::cdp
