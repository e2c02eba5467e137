/*
 * Obtains a page's UI nodes from up to three sources in two steps. send_ui_section measures the
 * page and sends the call for the first tree whose reply may fit; collect_ui_section awaits that
 * call and moves on to the next source while no nodes have been found. UiCalls carries the state
 * between them: pending calls, whether the DOM fits, and a failed measurement.
 */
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

// A result without nodes is dropped even when its total is above zero, so that the next stage gets
// its turn.
std::optional<UiSectionResult> with_nodes(UiSectionResult result) {
  if (result.nodes.empty()) return std::nullopt;
  return result;
}

// A tree stage: the result of a sent call read as text by `read` into a tree, converted by
// `convert`. The client has checked the text as JSON already; a reader refusal would be a
// malformed message all the same.
template <class Read, class Convert>
StageResult tree_stage(CdpClient& client, const CdpTextCall& call, Read read, Convert convert) {
  auto reply = cdp_await(client, call);
  if (!reply) return base::fail(std::move(reply).error());
  // The two levels differ: an error ends the whole section, while a reply without a result only
  // hands over to the next stage.
  if (!*reply) return std::optional<UiSectionResult>();
  auto tree = read(std::move(reply->value()).take_text());
  if (!tree) {
    return base::fail(core::CollectError::protocol(
        fmt::format("invalid JSON in CDP message: {}", tree.error().text())));
  }
  if (!*tree) return std::optional<UiSectionResult>();
  return with_nodes(convert(**tree));
}

CdpTextCall send_accessibility(CdpClient& client, const CallBudget& budget) {
  return cdp_send_text(client, "Accessibility.getFullAXTree", json::Value(json::Value::Object{}),
                       budget);
}

CdpTextCall send_dom(CdpClient& client, const CallBudget& budget) {
  // By default the protocol returns only the top levels of the document and leaves out frames and
  // shadow roots; these two parameters ask for all of it.
  json::Value params(
      json::Value::Object{{"depth", json::Value(-1)}, {"pierce", json::Value(true)}});
  return cdp_send_text(client, "DOM.getDocument", params, budget);
}

StageResult accessibility_stage(CdpClient& client, const CdpTextCall& call) {
  return tree_stage(client, call, read_ax_tree,
                    [](const AxTree& tree) { return convert_ax_tree(tree); });
}

StageResult dom_stage(CdpClient& client, const CdpTextCall& call) {
  return tree_stage(client, call, read_dom_document,
                    [](const DomTree& tree) { return convert_dom_document(tree); });
}

StageResult walker_stage(CdpClient& client, const CallBudget& budget, bool mask_cut_texts) {
  auto walked = cdp_evaluate(client, DOM_WALKER_SCRIPT, false, budget);
  if (!walked) return base::fail(std::move(walked).error());
  const json::Value::Array* entries = *walked ? member_array(&**walked, "entries") : nullptr;
  // Covers both a script that gave nothing and a result without an entries array, and so also
  // protects the dereference of walked below. The entries point into walked, which has to stay
  // alive through the conversion.
  if (entries == nullptr) return std::optional<UiSectionResult>();
  std::uint64_t seen = member_u64(&**walked, "total").value_or(0);
  return with_nodes(convert_walker_entries(*entries, seen, mask_cut_texts));
}

// Sizes the accessibility and DOM replies of the page cannot be smaller than, as the page
// script found them; 0 where nothing is sure.
struct UiReplyFloors {
  std::uint64_t accessibility = 0;
  std::uint64_t dom = 0;
};

CdpResult<UiReplyFloors> measure_page(CdpClient& client, const CallBudget& budget) {
  // The limit is appended as a call argument, so the script constant must be an expression that
  // evaluates to a function.
  std::string script = fmt::format("{}({})", UI_REPLY_FLOORS_SCRIPT, client.conn.max_frame());
  auto found = cdp_evaluate(client, script, false, budget);
  if (!found) return base::fail(std::move(found).error());
  // Without a measurement both floors are 0, which fits any limit, so neither tree is ruled out.
  if (!*found) return UiReplyFloors{};
  return UiReplyFloors{member_u64(&**found, "accessibility").value_or(0),
                       member_u64(&**found, "dom").value_or(0)};
}

}  // namespace

UiCalls send_ui_section(CdpClient& client, const CallBudget& budget) {
  UiCalls calls;
  auto floors = measure_page(client, budget);
  if (!floors) {
    calls.failure = std::move(floors).error();
    return calls;
  }
  std::uint64_t limit = client.conn.max_frame();
  // A floor equal to the limit still fits. With a limit of 8388608 and floors of 9000000 for
  // accessibility and 2000000 for the DOM, the DOM call is sent now. If both floors are above the
  // limit, no tree is asked for and collecting goes straight to the walker.
  calls.dom_fits = floors->dom <= limit;
  if (floors->accessibility <= limit) {
    calls.accessibility = send_accessibility(client, budget);
  } else if (calls.dom_fits) {
    calls.dom = send_dom(client, budget);
  }
  return calls;
}

CdpResult<void> collect_ui_section(CdpClient& client, const UiCalls& calls,
                                   const CallBudget& budget, bool mask_cut_texts,
                                   model::Snapshot& snapshot) {
  if (calls.failure) return base::fail(*calls.failure);
  // Starts as a success without nodes, so each condition below reads as "no failure and nothing
  // found yet".
  StageResult found = std::optional<UiSectionResult>();
  if (calls.accessibility) found = accessibility_stage(client, *calls.accessibility);
  if (found && !*found && calls.dom_fits) {
    // A DOM call sent ahead is awaited; otherwise the accessibility tree was asked for and kept
    // nothing, and the DOM call goes out only now.
    found = dom_stage(client, calls.dom ? *calls.dom : send_dom(client, budget));
  }
  if (found && !*found) found = walker_stage(client, budget, mask_cut_texts);
  if (!found) return base::fail(std::move(found).error());
  if (*found) store_ui_section(std::move(**found), snapshot);
  return {};
}

}  // namespace vistrel::cdp
