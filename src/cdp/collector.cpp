/*
 * Captures one browser target into a snapshot: it resolves the endpoint to a target, opens the
 * WebSocket, and runs the requested sections over that single connection. Calls are sent in groups
 * and awaited later to save round trips, so the order of sends and awaits matters. The target is
 * checked against the denial rules twice, before connecting and again once the page's own facts
 * are read, and no section call goes out before the second check. All steps draw on one time
 * budget, except the closing frame, which has its own.
 */
#include "cdp/collector.hpp"

#include "base/saturating.hpp"
#include "base/text.hpp"
#include "cdp/client.hpp"
#include "cdp/sections/console_logs.hpp"
#include "cdp/sections/network.hpp"
#include "cdp/sections/page_meta.hpp"
#include "cdp/sections/storage.hpp"
#include "cdp/sections/ui_section.hpp"
#include "core/denylist.hpp"

namespace vistrel::cdp {
namespace {

bool is_blank(const std::optional<std::string>& text) {
  return !text || base::trim_white_space(*text).empty();
}

// Only sends; a failure to send stays in its call until capture_over awaits it. The returned calls
// must all be awaited, or their replies would stay held in the client.
std::vector<CdpValueCall> send_enables(CdpClient& client, const model::SectionSet& sections,
                                       const CallBudget& budget) {
  std::vector<std::string_view> methods;
  if (sections.logs) methods.insert(methods.end(), {"Runtime.enable", "Log.enable"});
  if (sections.network) methods.push_back("Network.enable");
  if (sections.ui) methods.push_back("Accessibility.enable");
  std::vector<CdpValueCall> calls;
  for (std::string_view method : methods) {
    calls.push_back(cdp_send(client, method, json::Value(json::Value::Object{}), budget));
  }
  return calls;
}

// The sections' first calls, all sent before any other reply is read.
struct SectionCalls {
  // A member is set exactly when its section was requested, and capture_over uses that to decide
  // what to collect.
  std::optional<UiCalls> ui;
  std::optional<NetworkCalls> network;
  std::optional<StorageCalls> storage;
};

SectionCalls send_sections(CdpClient& client, const core::CaptureRequest& request,
                           const std::vector<CdpEvent>& events, const CallBudget& budget,
                           const model::TargetMeta& meta) {
  const model::SectionSet& sections = request.sections;
  SectionCalls calls;
  if (sections.ui) calls.ui = send_ui_section(client, budget);
  if (sections.network) calls.network = send_network_section(client, events, request, budget);
  if (sections.storage) calls.storage = send_storage_section(client, budget, meta);
  return calls;
}

// The events of the watch window, or of the enable calls alone when no section needs them.
CdpResult<std::vector<CdpEvent>> collect_events(CdpClient& client,
                                                const core::CaptureRequest& request,
                                                const CallBudget& budget) {
  // Needed even with a watch of 0 ms, since events that arrived while the enable replies were
  // awaited are already in the queue.
  if (request.sections.logs || request.sections.network) {
    return drain_cdp_events(client, request.watch_ms, budget);
  }
  client.events.clear();
  return std::vector<CdpEvent>();
}

// Steps over the open connection; the caller closes it whatever they return. The enable calls
// go out together, with the page facts unless a watch window lies between them; the sections'
// first calls go out together once the page has passed its denial check (the UI's once the page
// is measured).
CdpResult<void> capture_over(CdpClient& client, const core::CaptureRequest& request,
                             const CallBudget& budget, model::Snapshot& snapshot) {
  const model::SectionSet& sections = request.sections;
  bool watches = (sections.logs || sections.network) && request.watch_ms > 0;
  std::vector<CdpValueCall> enables = send_enables(client, sections, budget);
  std::optional<CdpValueCall> facts;
  // Without a watch, the page facts share the round trip of the enable calls. With one, they are
  // asked for after it, so that they describe the page as it is when the sections are read.
  if (!watches) facts = send_page_meta(client, budget);
  for (const CdpValueCall& enable : enables) {
    auto enabled = cdp_await(client, enable);
    // Only a transport failure ends the capture. A browser that refuses an enable call, for
    // instance because it lacks the domain, is passed over and the other sections go on.
    if (!enabled) return base::fail(std::move(enabled).error());
  }
  auto events = collect_events(client, request, budget);
  if (!events) return base::fail(std::move(events).error());
  if (!facts) facts = send_page_meta(client, budget);
  auto read_facts = collect_page_meta(client, *facts, budget, snapshot.target);
  if (!read_facts) return read_facts;
  // The page facts may differ from what the target lookup reported, so the first check in
  // collect() doesn't cover them. This must stay ahead of send_sections, or content of a denied
  // page would already be requested.
  auto allowed = core::check_target_meta_denied(snapshot.target);
  if (!allowed) return allowed;
  SectionCalls calls = send_sections(client, request, *events, budget, snapshot.target);
  if (calls.ui) {
    auto ui = collect_ui_section(client, *calls.ui, budget, request.redact, snapshot);
    if (!ui) return ui;
  }
  // Works from the events gathered earlier and makes no call, so it can't fail on the transport.
  if (sections.logs) collect_console_logs(*events, snapshot);
  if (calls.network) {
    auto network = collect_network_section(client, std::move(*calls.network), snapshot);
    if (!network) return network;
  }
  if (calls.storage) {
    return collect_storage_section(client, *calls.storage, request.redact, snapshot);
  }
  return {};
}

}  // namespace

// A blank query clears the target. Any other is stored as given, with its surrounding spaces.
CdpCollector with_target(CdpCollector collector, std::string_view query) {
  if (base::trim_white_space(query).empty()) {
    collector.target.reset();
  } else {
    collector.target = std::string(query);
  }
  return collector;
}

// Fills gaps only: a title, url or label that the caller set is kept. The label takes the resolved
// title, or the url when the title is blank, and stays blank when both are.
void complete_target_meta(model::TargetMeta& meta, const ResolvedCdpTarget& resolved) {
  if (meta.kind == model::TargetKind::native) {
    meta.kind = meta.pid ? model::TargetKind::cdp_native : model::TargetKind::cdp;
  }
  if (!meta.title) meta.title = resolved.title;
  if (!meta.url) meta.url = resolved.url;
  if (base::trim_white_space(meta.label).empty()) {
    if (!is_blank(resolved.title)) {
      meta.label = *resolved.title;
    } else if (!is_blank(resolved.url)) {
      meta.label = *resolved.url;
    }
  }
}

base::Result<void, core::CollectError> CdpCollector::collect(const core::CaptureRequest& request,
                                                             model::Snapshot& snapshot) {
  std::uint64_t t = std::max<std::uint64_t>(request.timeout_ms, 1);
  // With a timeout of 5000 ms and a watch of 3000 ms, the whole capture may take 8000 ms and one
  // exchange 5000. The addition saturates, so a huge watch can't wrap into a short deadline.
  CallBudget budget{base::deadline_after(base::saturating_add(t, request.watch_ms)), t};
  std::optional<std::string_view> query;
  // A view into the member string, valid while this collector's target is unchanged.
  if (target) query = *target;
  const RemotePolicy remote(allow_remote, request.hints.allow_remote_cdp);
  auto resolved = resolve_cdp_target(endpoint, query, budget.overall, t, max_bytes, remote);
  if (!resolved) return base::fail(std::move(resolved).error());
  complete_target_meta(snapshot.target, *resolved);
  auto allowed = core::check_target_meta_denied(snapshot.target);
  if (!allowed) return allowed;
  auto connection = ws_connect(resolved->ws, budget.step_deadline(), t, max_bytes, remote);
  if (!connection) return base::fail(std::move(connection).error());
  CdpClient client(std::move(connection).value());
  auto outcome = capture_over(client, request, budget, snapshot);
  // The two bytes are close code 1000, normal closure, in network byte order. The frame is sent
  // after failures too and has its own deadline, because the budget may be used up by then; its
  // result is dropped so that it can't replace the capture's outcome.
  auto closed = send_ws_frame(client.conn, WsOpcode::Close, std::string_view("\x03\xe8", 2),
                              base::deadline_after(CDP_CLOSE_TIMEOUT_MS), CDP_CLOSE_TIMEOUT_MS);
  static_cast<void>(closed);
  return outcome;
}

}  // namespace vistrel::cdp
