#include "cdp/sections/ui_section.hpp"

#include <fmt/format.h>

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

// A tree stage: the sent call's result read as text by `read` into a tree, converted by
// `convert`. The client has checked the text as JSON already; a reader refusal would be a
// malformed message all the same.
template <class Read, class Convert>
StageResult tree_stage(CdpClient& client, const CdpPendingCall& call, Read read, Convert convert) {
  auto reply = cdp_await_text(client, call);
  if (!reply) return base::fail(std::move(reply).error());
  if (!*reply) return std::optional<UiSectionResult>();
  auto tree = read(std::move(reply->value()).take_text());
  if (!tree) {
    return base::fail(core::CollectError::protocol(
        fmt::format("invalid JSON in CDP message: {}", tree.error().text())));
  }
  if (!*tree) return std::optional<UiSectionResult>();
  return with_nodes(convert(**tree));
}

StageResult dom_stage(CdpClient& client, Deadline overall, std::uint64_t timeout_ms) {
  json::Value params(
      json::Value::Object{{"depth", json::Value(-1)}, {"pierce", json::Value(true)}});
  CdpPendingCall call = cdp_send_text(client, "DOM.getDocument", params,
                                      step_deadline(overall, timeout_ms), timeout_ms);
  return tree_stage(client, call, read_dom_document,
                    [](const DomTree& tree) { return convert_dom_document(tree); });
}

StageResult walker_stage(CdpClient& client, Deadline overall, std::uint64_t timeout_ms,
                         bool mask_cut_texts) {
  auto value = cdp_evaluate(client, DOM_WALKER_SCRIPT, false, step_deadline(overall, timeout_ms),
                            timeout_ms);
  if (!value) return base::fail(std::move(value).error());
  if (!*value || !(*value)->is_array()) return std::optional<UiSectionResult>();
  return with_nodes(convert_walker_entries(*(*value)->as_array(), mask_cut_texts));
}

}  // namespace

CdpPendingCall send_ui_section(CdpClient& client, Deadline overall, std::uint64_t timeout_ms) {
  return cdp_send_text(client, "Accessibility.getFullAXTree", json::Value(json::Value::Object{}),
                       step_deadline(overall, timeout_ms), timeout_ms);
}

CdpResult<void> collect_ui_section(CdpClient& client, const CdpPendingCall& accessibility,
                                   Deadline overall, std::uint64_t timeout_ms, bool mask_cut_texts,
                                   model::Snapshot& snapshot) {
  StageResult found = tree_stage(client, accessibility, read_ax_tree,
                                 [](const AxTree& tree) { return convert_ax_tree(tree); });
  if (found && !*found) found = dom_stage(client, overall, timeout_ms);
  if (found && !*found) found = walker_stage(client, overall, timeout_ms, mask_cut_texts);
  if (!found) return base::fail(std::move(found).error());
  if (*found) store_ui_section(std::move(**found), snapshot);
  return {};
}

}  // namespace vistrel::cdp
