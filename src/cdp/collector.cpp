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

CdpResult<void> enable_domains(CdpClient& client, const model::SectionSet& sections,
                               Deadline overall, std::uint64_t t) {
  std::vector<std::string_view> methods;
  if (sections.logs) methods.insert(methods.end(), {"Runtime.enable", "Log.enable"});
  if (sections.network) methods.push_back("Network.enable");
  if (sections.ui) methods.push_back("Accessibility.enable");
  for (std::string_view method : methods) {
    auto enabled = cdp_call_with_timeout(client, method, overall, t);
    if (!enabled) return enabled;
  }
  return {};
}

// Steps over the open connection; the caller closes it whatever they return.
CdpResult<void> capture_over(CdpClient& client, const core::CaptureRequest& request,
                             Deadline overall, std::uint64_t t, model::Snapshot& snapshot) {
  const model::SectionSet& sections = request.sections;
  auto enabled = enable_domains(client, sections, overall, t);
  if (!enabled) return enabled;
  std::vector<CdpEvent> events;
  if (sections.logs || sections.network) {
    auto drained = drain_cdp_events(client, request.watch_ms, overall, t);
    if (!drained) return base::fail(std::move(drained).error());
    events = std::move(*drained);
  } else {
    client.events.clear();
  }
  auto facts = collect_page_meta(client, overall, t, snapshot.target);
  if (!facts) return facts;
  auto allowed = core::check_target_meta_denied(snapshot.target);
  if (!allowed) return allowed;
  if (sections.ui) {
    auto ui = collect_ui_section(client, overall, t, snapshot);
    if (!ui) return ui;
  }
  if (sections.logs) collect_console_logs(events, snapshot);
  if (sections.network) {
    auto network = collect_network_section(client, events, request, overall, t, snapshot);
    if (!network) return network;
  }
  if (sections.storage) return collect_storage_section(client, overall, t, snapshot);
  return {};
}

}  // namespace

CdpCollector with_target(CdpCollector collector, std::string_view query) {
  if (base::trim_white_space(query).empty()) {
    collector.target.reset();
  } else {
    collector.target = std::string(query);
  }
  return collector;
}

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
  Deadline overall = base::deadline_after(base::saturating_add(t, request.watch_ms));
  std::optional<std::string_view> query;
  if (target) query = *target;
  auto resolved = resolve_cdp_target(endpoint, query, overall, t, max_bytes, allow_remote);
  if (!resolved) return base::fail(std::move(resolved).error());
  complete_target_meta(snapshot.target, *resolved);
  auto allowed = core::check_target_meta_denied(snapshot.target);
  if (!allowed) return allowed;
  auto connection = ws_connect(resolved->ws, step_deadline(overall, t), t, max_bytes, allow_remote);
  if (!connection) return base::fail(std::move(connection).error());
  CdpClient client(std::move(connection).value());
  auto outcome = capture_over(client, request, overall, t, snapshot);
  auto closed = send_ws_frame(client.conn, WsOpcode::Close, std::string_view("\x03\xe8", 2),
                              base::deadline_after(CDP_CLOSE_TIMEOUT_MS), CDP_CLOSE_TIMEOUT_MS);
  static_cast<void>(closed);
  return outcome;
}

}  // namespace vistrel::cdp
