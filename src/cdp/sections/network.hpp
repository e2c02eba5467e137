#pragma once

// The requests of a CDP capture's network section: Network events folded into one request per
// protocol request id, optional response-body previews, and the page's resource-timing entries
// for requests made before the capture watched.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cdp/client.hpp"
#include "core/capture_request.hpp"
#include "json/value.hpp"
#include "model/snapshot.hpp"

namespace vistrel::cdp {

inline constexpr std::size_t MAX_BODY_PREVIEWS = 25;
inline constexpr std::size_t BODY_PREVIEW_CHARS = 512;
// Body calls awaiting their replies at once: a body reply may be as big as a message, so the
// replies that come ahead of the one awaited stay within MAX_HELD_REPLY_BYTES.
inline constexpr std::size_t MAX_BODY_CALLS_IN_FLIGHT = 3;

// One protocol request while the events are folded.
struct NetworkEntry {
  model::NetRequest request;
  std::optional<double> started_at;  // protocol seconds
  std::string request_id;
  bool finished = false;
};

// The section's calls, sent ahead: the first body previews asked for and the resource
// timings. The other bodies are asked for as earlier ones are answered.
struct NetworkCalls {
  std::vector<NetworkEntry> entries;
  std::vector<std::size_t> bodies;       // entry positions, in fetch order
  std::vector<CdpValueCall> body_calls;  // one per body asked for so far, in `bodies` order
  CdpValueCall timing;
  CallBudget budget;
  bool mask_cut_bodies = false;  // the capture is redacted
};

NetworkCalls send_network_section(CdpClient& client, const std::vector<CdpEvent>& events,
                                  const core::CaptureRequest& request, const CallBudget& budget);
// Fails only when the body fetches or the resource-timing evaluation lose the connection;
// then nothing of the section reaches the snapshot.
CdpResult<void> collect_network_section(CdpClient& client, NetworkCalls calls,
                                        model::Snapshot& snapshot);

// The entries in the order their request ids were first seen.
std::vector<NetworkEntry> fold_network_events(const std::vector<CdpEvent>& events);
// Positions of the entries whose bodies are fetched, in fetch order: problems first, then the
// latest first, at most MAX_BODY_PREVIEWS.
std::vector<std::size_t> body_preview_candidates(const std::vector<NetworkEntry>& entries);
// The preview of a Network.getResponseBody result, if it has a body. A preview cut at
// BODY_PREVIEW_CHARS may end inside a secret that its start alone does not show; with
// `mask_cut_end` (redaction on) that end is masked too.
std::optional<std::string> body_preview_text(const json::Value& result, bool mask_cut_end);
// Requests of resource-timing entries whose names no event request has.
std::vector<model::NetRequest> resource_timing_requests(const json::Value& entries,
                                                        const std::set<std::string>& known_urls);
// Copies the string, boolean and number members of a protocol headers object into the map.
void merge_cdp_headers(const json::Value* headers, model::TextMap& map);

}  // namespace vistrel::cdp
