/*
 * Turns endpoint texts into rows describing debuggable targets, or into the one WebSocket endpoint
 * a capture attaches to. Discovery builds a candidate list, probes it in parallel, drops repeated
 * rows and then applies the denylist; a probe that fails just adds no rows. Resolution reports its
 * errors instead: it takes a ws endpoint directly, otherwise fetches the target list, chooses one
 * entry and falls back to the browser's own debugger URL. Both paths share the fetch functions,
 * which check the queried endpoint and the debugger URLs in the reply against the remote policy.
 */
#include "cdp/discovery.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "base/text.hpp"
#include "cdp/http.hpp"
#include "core/denylist.hpp"

namespace vistrel::cdp {

namespace {

using base::fail;
using core::CollectError;
using model::TargetEntry;

// A probe bounds each of its requests by its own time-out only.
constexpr Deadline NO_OVERALL_DEADLINE = Deadline::max();

// The parsed HTTP endpoint of a discovery request, under the loopback policy.
CdpResult<CdpEndpoint> http_endpoint_for(std::string_view text, std::string_view request,
                                         RemotePolicy allow_remote) {
  // The checks run in the order syntax, scheme, host, so a ws endpoint on a remote host is
  // reported as a protocol error and not as a policy refusal.
  auto endpoint = parse_cdp_endpoint(text);
  if (!endpoint) return fail(std::move(endpoint).error());
  if (endpoint->scheme == EndpointScheme::Ws) {
    return fail(CollectError::protocol(
        fmt::format("cannot query {} on non-HTTP endpoint `{}`", request, text)));
  }
  if (!allow_remote && !is_loopback_host(endpoint->host)) {
    return fail(non_loopback_refusal(endpoint->host, allow_remote.opt_in));
  }
  return endpoint;
}

// The browser writes its list's titles escaped for HTML, with these five entities; decoded in
// one pass, so that "&amp;lt;" reads "&lt;" as it did on the page.
std::string decode_title_entities(std::string_view title) {
  static constexpr std::pair<std::string_view, char> ENTITIES[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
  std::string decoded;
  decoded.reserve(title.size());
  while (!title.empty()) {
    // An ampersand that begins none of the five entities is copied as it stands, and the scan
    // moves on by one character. Each turn therefore consumes at least one character and the loop
    // ends.
    auto entity = std::find_if(std::begin(ENTITIES), std::end(ENTITIES),
                               [&](const auto& known) { return title.starts_with(known.first); });
    bool known = entity != std::end(ENTITIES);
    decoded.push_back(known ? entity->second : title.front());
    title.remove_prefix(known ? entity->first.size() : 1);
  }
  return decoded;
}

TargetEntry cdp_row(std::string id, std::string title, std::string detail, std::string endpoint) {
  TargetEntry row;
  row.id = std::move(id);
  row.kind = model::TargetKind::cdp;
  row.title = std::move(title);
  row.detail = std::move(detail);
  row.cdp_endpoint = std::move(endpoint);
  return row;
}

TargetEntry probe_browser_row(const std::string& candidate, const CdpVersionInfo& version,
                              const CdpEndpoint& debugger) {
  std::string title =
      version.browser.empty() ? fmt::format("CDP ({})", candidate) : version.browser;
  return cdp_row(fmt::format("cdp:{}", candidate), std::move(title), candidate,
                 fmt_cdp_endpoint(debugger));
}

std::vector<std::string> discovery_candidates(const DiscoveryConfig& config) {
  std::vector<std::string> candidates;
  std::unordered_set<std::string> seen;
  auto add = [&](std::string text) {
    if (!text.empty() && seen.insert(text).second) candidates.push_back(std::move(text));
  };
  // Ports go in before the free-form endpoints. This order carries through to the result rows and
  // decides which of two repeated rows is kept.
  for (std::uint16_t port : config.ports) {
    if (port != 0) add(fmt::format("http://127.0.0.1:{}", port));
  }
  for (const std::string& text : config.endpoints) {
    add(std::string(base::trim_white_space(text)));
  }
  return candidates;
}

// Runs every probe on its own thread and joins them in creation order. A thread the system
// refuses to start leaves its candidate without rows.
std::vector<std::vector<TargetEntry>> probe_all(const std::vector<std::string>& candidates,
                                                const DiscoveryConfig& config) {
  // One slot per candidate, sized before any thread starts. Each thread writes only its own slot,
  // so no lock is needed, and the vector must not be resized while threads run.
  std::vector<std::vector<TargetEntry>> rows(candidates.size());
  std::vector<std::thread> threads;
  // With the capacity reserved, emplace_back never has to move running threads to new storage.
  threads.reserve(candidates.size());
  std::uint64_t timeout_ms = std::max<std::uint64_t>(config.timeout_ms, 1);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    try {
      // The candidate and the config are copied into the thread; only the rows are shared by
      // reference, which holds because the threads are joined before this function returns.
      threads.emplace_back([&rows, i, candidate = candidates[i], timeout_ms, config] {
        // An exception that left a thread's function would end the whole process, so it stops here
        // and the candidate counts as having no rows.
        try {
          rows[i] = probe_cdp_endpoint(candidate, timeout_ms, config.max_bytes, config.allow_remote,
                                       config.include_all_types);
        } catch (...) {
          rows[i].clear();
        }
      });
    } catch (const std::system_error&) {
      continue;
    }
  }
  // The rows may be read only after every join, and destroying a thread that is still joinable
  // would terminate the process.
  for (std::thread& thread : threads) thread.join();
  return rows;
}

// Flattens the groups in candidate order and keeps the first row for each debugger endpoint. A row
// without an endpoint is compared by its id.
std::vector<TargetEntry> without_repeats(std::vector<std::vector<TargetEntry>> groups) {
  std::vector<TargetEntry> rows;
  std::unordered_set<std::string> keys;
  for (std::vector<TargetEntry>& group : groups) {
    for (TargetEntry& row : group) {
      const std::string& key = row.cdp_endpoint ? *row.cdp_endpoint : row.id;
      // The set stores its own copy of the key before the row is moved out, so the reference into
      // the row is not used after the move.
      if (keys.insert(key).second) rows.push_back(std::move(row));
    }
  }
  return rows;
}

// Only the text is lowered here; the query must already be in lower case or it can fail to match.
bool contains_query(std::string_view text, const std::string& query) {
  return base::ascii_lower(text).find(query) != std::string::npos;
}

// With a query, the first candidate whose id, title or url contains it wins, whatever its type,
// and no match gives null. Without one, the first inspectable type is preferred, then simply the
// first candidate; null then means the list was empty. The result points into the caller's target
// list.
const CdpTargetInfo* choose_target(const std::vector<const CdpTargetInfo*>& candidates,
                                   const std::optional<std::string>& query) {
  if (query) {
    for (const CdpTargetInfo* target : candidates) {
      if (contains_query(target->id, *query) || contains_query(target->title, *query) ||
          contains_query(target->url, *query)) {
        return target;
      }
    }
    return nullptr;
  }
  for (const CdpTargetInfo* target : candidates) {
    if (is_inspectable_target_type(target->type)) return target;
  }
  return candidates.empty() ? nullptr : candidates.front();
}

// Turns an empty text into an absent value, so that readers of the resolved target need to test
// only one form of missing.
std::optional<std::string> present(const std::string& text) {
  return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// The target must have a debugger URL, since it is dereferenced unchecked; resolve_cdp_target
// filters out entries without one. The denylist sees the same row that discovery would have built
// for this target.
CdpResult<ResolvedCdpTarget> resolve_chosen(const CdpTargetInfo& target,
                                            RemotePolicy allow_remote) {
  auto debugger = parse_debugger_url(*target.web_socket_debugger_url, allow_remote);
  if (!debugger) return fail(std::move(debugger).error());
  auto denied = core::check_target_entry_denied(summarize_cdp_target(target, *debugger));
  if (!denied) return fail(std::move(denied).error());
  return ResolvedCdpTarget{*debugger, present(target.title), present(target.url),
                           present(target.id)};
}

CdpResult<ResolvedCdpTarget> resolve_browser(std::string_view text, const CdpEndpoint& endpoint,
                                             Deadline overall, std::uint64_t timeout_ms,
                                             std::uint64_t max_bytes, RemotePolicy allow_remote) {
  // Reached when no target could be chosen and no query was given. A browser without a debugger
  // URL is a not_found error here, whereas a probe just returns no rows.
  auto version = fetch_cdp_version(text, overall, timeout_ms, max_bytes, allow_remote);
  if (!version) return fail(std::move(version).error());
  if (!version->web_socket_debugger_url) {
    return fail(CollectError::not_found(
        fmt::format("no inspectable CDP targets or browser webSocketDebuggerUrl at `{}`", text)));
  }
  auto debugger = parse_debugger_url(*version->web_socket_debugger_url, allow_remote);
  if (!debugger) return fail(std::move(debugger).error());
  // This row exists only to run the denylist check on the browser's name and endpoints; it is not
  // returned.
  TargetEntry row = cdp_row(fmt::format("cdp:{}", fmt_cdp_authority(endpoint)), version->browser,
                            cdp_base_url(endpoint), fmt_cdp_endpoint(*debugger));
  auto denied = core::check_target_entry_denied(row);
  if (!denied) return fail(std::move(denied).error());
  return ResolvedCdpTarget{*debugger, present(version->browser), std::nullopt, std::nullopt};
}

// Nothing is requested for a ws endpoint, so title, url and id stay unset and the path is the only
// text checked against the denylist.
CdpResult<ResolvedCdpTarget> resolve_ws_endpoint(const CdpEndpoint& endpoint) {
  if (core::is_denied_text(endpoint.path)) {
    return fail(
        CollectError::denied(fmt_cdp_endpoint(endpoint), std::string(core::DENY_REASON_PROTECTED)));
  }
  return ResolvedCdpTarget{endpoint, std::nullopt, std::nullopt, std::nullopt};
}

}  // namespace

bool is_inspectable_target_type(std::string_view type) {
  return type.empty() || base::ascii_iequals(type, "app") || base::ascii_iequals(type, "page") ||
         base::ascii_iequals(type, "iframe") || base::ascii_iequals(type, "webview");
}

// Fills gaps from the next best text. A target with id "A1", type "page" and neither title nor url
// gets id and title "cdp:A1" and detail "page". Without an id, the debugger endpoint takes its
// place after the prefix.
model::TargetEntry summarize_cdp_target(const CdpTargetInfo& target, const CdpEndpoint& debugger) {
  std::string shown = fmt_cdp_endpoint(debugger);
  std::string id = fmt::format("cdp:{}", target.id.empty() ? shown : target.id);
  std::string title = !target.title.empty() ? target.title : !target.url.empty() ? target.url : id;
  std::string detail = !target.url.empty()    ? target.url
                       : !target.type.empty() ? target.type
                                              : shown;
  return cdp_row(std::move(id), std::move(title), std::move(detail), std::move(shown));
}

// The mirror of http_endpoint_for: only ws endpoints pass. The host is checked again because the
// URL comes from a reply and may name another host than the one queried.
CdpResult<CdpEndpoint> parse_debugger_url(std::string_view url, RemotePolicy allow_remote) {
  auto endpoint = parse_cdp_endpoint(url);
  if (!endpoint) return fail(std::move(endpoint).error());
  if (endpoint->scheme == EndpointScheme::Http) {
    return fail(CollectError::protocol(
        fmt::format("expected ws:// debugger URL from CDP discovery, got `{}`", url)));
  }
  if (!allow_remote && !is_loopback_host(endpoint->host)) {
    return fail(non_loopback_refusal(endpoint->host, allow_remote.opt_in));
  }
  return endpoint;
}

CdpResult<std::vector<CdpTargetInfo>> fetch_cdp_target_list(std::string_view endpoint_text,
                                                            Deadline overall,
                                                            std::uint64_t timeout_ms,
                                                            std::uint64_t max_bytes,
                                                            RemotePolicy allow_remote) {
  auto endpoint = http_endpoint_for(endpoint_text, "/json/list", allow_remote);
  if (!endpoint) return fail(std::move(endpoint).error());
  // Only a bare root path is replaced, so a caller can name a different list path. The version
  // request below overwrites the path in every case.
  if (endpoint->path == "/") endpoint->path = "/json/list";
  auto list = http_get_target_list(*endpoint, overall, std::max<std::uint64_t>(timeout_ms, 1),
                                   max_bytes, allow_remote);
  if (!list) return fail(std::move(list).error());
  for (CdpTargetInfo& target : *list) {
    target.title = decode_title_entities(target.title);
    // A target without a debugger URL stays in the list for the callers to skip, but one URL that
    // breaks the rules fails the entire list.
    if (!target.web_socket_debugger_url) continue;
    auto debugger = parse_debugger_url(*target.web_socket_debugger_url, allow_remote);
    if (!debugger) return fail(std::move(debugger).error());
  }
  return list;
}

CdpResult<CdpVersionInfo> fetch_cdp_version(std::string_view endpoint_text, Deadline overall,
                                            std::uint64_t timeout_ms, std::uint64_t max_bytes,
                                            RemotePolicy allow_remote) {
  auto endpoint = http_endpoint_for(endpoint_text, "/json/version", allow_remote);
  if (!endpoint) return fail(std::move(endpoint).error());
  endpoint->path = "/json/version";
  auto version = http_get_version_info(*endpoint, overall, std::max<std::uint64_t>(timeout_ms, 1),
                                       max_bytes, allow_remote);
  if (!version) return fail(std::move(version).error());
  if (version->web_socket_debugger_url) {
    auto debugger = parse_debugger_url(*version->web_socket_debugger_url, allow_remote);
    if (!debugger) return fail(std::move(debugger).error());
  }
  return version;
}

std::vector<TargetEntry> probe_cdp_endpoint(const std::string& candidate, std::uint64_t timeout_ms,
                                            std::uint64_t max_bytes, bool allow_remote,
                                            bool include_all_types) {
  auto list =
      fetch_cdp_target_list(candidate, NO_OVERALL_DEADLINE, timeout_ms, max_bytes, allow_remote);
  // A failed list request ends the probe; the version request is not tried.
  if (!list) return {};
  std::vector<TargetEntry> rows;
  for (const CdpTargetInfo& target : *list) {
    if (!include_all_types && !is_inspectable_target_type(target.type)) continue;
    if (!target.web_socket_debugger_url) continue;
    auto debugger = parse_debugger_url(*target.web_socket_debugger_url, allow_remote);
    if (debugger) rows.push_back(summarize_cdp_target(target, *debugger));
  }
  // The browser row is a fallback for a list that yields no row, for example one holding only
  // service workers while include_all_types is false.
  if (!rows.empty()) return rows;
  auto version =
      fetch_cdp_version(candidate, NO_OVERALL_DEADLINE, timeout_ms, max_bytes, allow_remote);
  if (!version || !version->web_socket_debugger_url) return {};
  auto debugger = parse_debugger_url(*version->web_socket_debugger_url, allow_remote);
  if (!debugger) return {};
  return {probe_browser_row(candidate, *version, *debugger)};
}

std::vector<TargetEntry> discover_with_config(const DiscoveryConfig& config) {
  std::vector<std::string> candidates = discovery_candidates(config);
  if (candidates.empty()) return {};
  // Repeats go before the denylist is applied, so only the first row for an endpoint is put to it.
  return core::filter_denied_targets(without_repeats(probe_all(candidates, config)));
}

std::vector<TargetEntry> discover_cdp_targets(const std::vector<std::uint16_t>& ports,
                                              std::uint64_t timeout_ms) {
  DiscoveryConfig config;
  config.ports = ports;
  // The default ports are filled in only here; discover_with_config given no ports and no
  // endpoints returns nothing.
  if (config.ports.empty()) {
    config.ports.assign(std::begin(DEFAULT_CDP_PORTS), std::end(DEFAULT_CDP_PORTS));
  }
  // Zero means the default of 250 ms here, while a zero placed directly in a DiscoveryConfig is
  // raised to 1 ms.
  config.timeout_ms = timeout_ms == 0 ? DEFAULT_PROBE_TIMEOUT_MS : timeout_ms;
  return discover_with_config(config);
}

CdpResult<ResolvedCdpTarget> resolve_cdp_target(std::string_view endpoint_text,
                                                std::optional<std::string_view> query,
                                                Deadline overall, std::uint64_t timeout_ms,
                                                std::uint64_t max_bytes,
                                                RemotePolicy allow_remote) {
  auto endpoint = parse_cdp_endpoint(endpoint_text);
  if (!endpoint) return fail(std::move(endpoint).error());
  // Checked here as well as in the fetch functions, because a ws endpoint returns below without
  // passing through them.
  if (!allow_remote && !is_loopback_host(endpoint->host)) {
    return fail(non_loopback_refusal(endpoint->host, allow_remote.opt_in));
  }
  if (endpoint->scheme == EndpointScheme::Ws) return resolve_ws_endpoint(*endpoint);
  auto list = fetch_cdp_target_list(endpoint_text, overall, timeout_ms, max_bytes, allow_remote);
  if (!list) return fail(std::move(list).error());
  // These pointers refer to elements of the fetched list, which must stay alive and unchanged
  // until the chosen target has been resolved.
  std::vector<const CdpTargetInfo*> candidates;
  for (const CdpTargetInfo& target : *list) {
    if (target.web_socket_debugger_url) candidates.push_back(&target);
  }
  std::optional<std::string> lowered;
  // The query is trimmed and lowered as contains_query needs: " Main " becomes "main". A blank
  // query counts as none, because an empty string would match every target.
  if (query && !base::trim_white_space(*query).empty()) {
    lowered = base::ascii_lower(base::trim_white_space(*query));
  }
  const CdpTargetInfo* chosen = choose_target(candidates, lowered);
  if (chosen != nullptr) return resolve_chosen(*chosen, allow_remote);
  // An unmatched query is an error and does not fall back to the browser, so a capture never
  // attaches to something other than what was asked for.
  if (lowered) {
    return fail(CollectError::not_found(
        fmt::format("no CDP target matching `{}` at `{}`", *lowered, endpoint_text)));
  }
  return resolve_browser(endpoint_text, *endpoint, overall, timeout_ms, max_bytes, allow_remote);
}

}  // namespace vistrel::cdp
