#pragma once

// Target discovery (which inspectable CDP targets are on a set of local ports; never fails) and
// resolution (which single target a capture attaches to). Nothing is cached between calls.
// Discovery probes every candidate on a thread of its own and joins them all before it returns;
// resolution runs on the calling thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/saturating.hpp"
#include "cdp/discovery_records.hpp"
#include "cdp/endpoint.hpp"
#include "model/records.hpp"

namespace vistrel::cdp {

inline constexpr std::uint16_t DEFAULT_CDP_PORTS[] = {9222, 9223, 9229, 9333};
inline constexpr std::uint64_t DEFAULT_PROBE_TIMEOUT_MS = 250;
inline constexpr std::uint64_t DEFAULT_MAX_CDP_BYTES = 8388608;

struct DiscoveryConfig {
  std::vector<std::uint16_t> ports;                     // probed on 127.0.0.1; 0 is skipped
  std::vector<std::string> endpoints;                   // further endpoint texts
  std::uint64_t timeout_ms = DEFAULT_PROBE_TIMEOUT_MS;  // per request; 0 counts as 1
  std::uint64_t max_bytes = DEFAULT_MAX_CDP_BYTES;
  bool allow_remote = false;
  bool include_all_types = false;
};

struct ResolvedCdpTarget {
  CdpEndpoint ws;  // scheme Ws
  std::optional<std::string> title;
  std::optional<std::string> url;
  std::optional<std::string> id;

  friend bool operator==(const ResolvedCdpTarget&, const ResolvedCdpTarget&) = default;
};

// The default ports when none are given, 250 ms when the time-out is 0.
std::vector<model::TargetEntry> discover_cdp_targets(const std::vector<std::uint16_t>& ports,
                                                     std::uint64_t timeout_ms);
std::vector<model::TargetEntry> discover_with_config(const DiscoveryConfig& config);
std::vector<model::TargetEntry> probe_cdp_endpoint(const std::string& candidate,
                                                   std::uint64_t timeout_ms,
                                                   std::uint64_t max_bytes, bool allow_remote,
                                                   bool include_all_types);

// Each request runs within max(timeout_ms, 1) ms but never past `overall`, the deadline of the
// capture that resolves.
CdpResult<ResolvedCdpTarget> resolve_cdp_target(std::string_view endpoint_text,
                                                std::optional<std::string_view> query,
                                                base::Deadline overall, std::uint64_t timeout_ms,
                                                std::uint64_t max_bytes, RemotePolicy allow_remote);
// Every debugger URL of the returned list is a usable `Ws` endpoint under the policy.
CdpResult<std::vector<CdpTargetInfo>> fetch_cdp_target_list(std::string_view endpoint_text,
                                                            base::Deadline overall,
                                                            std::uint64_t timeout_ms,
                                                            std::uint64_t max_bytes,
                                                            RemotePolicy allow_remote);
CdpResult<CdpVersionInfo> fetch_cdp_version(std::string_view endpoint_text, base::Deadline overall,
                                            std::uint64_t timeout_ms, std::uint64_t max_bytes,
                                            RemotePolicy allow_remote);
CdpResult<CdpEndpoint> parse_debugger_url(std::string_view url, RemotePolicy allow_remote);

// Empty, or "app", "page", "iframe" or "webview" in any ASCII case.
bool is_inspectable_target_type(std::string_view type);
model::TargetEntry summarize_cdp_target(const CdpTargetInfo& target, const CdpEndpoint& debugger);

}  // namespace vistrel::cdp
