#pragma once

// The collector "cdp": one page, app, frame or webview of a Chromium-based application over
// the DevTools protocol. Every `collect` resolves the target, connects, reads and closes anew on
// the calling thread; nothing is kept between captures.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cdp/discovery.hpp"
#include "core/collector.hpp"

namespace vistrel::cdp {

// Deadline and time-out of the closing Close frame.
inline constexpr std::uint64_t CDP_CLOSE_TIMEOUT_MS = 200;

class CdpCollector final : public core::Collector {
 public:
  CdpCollector(std::string endpoint_text, bool allow_remote_cdp)
      : endpoint(std::move(endpoint_text)), allow_remote(allow_remote_cdp) {}

  std::string name() const override { return "cdp"; }
  // Completes and checks the head, enables the domains the sections need, watches for events,
  // reads the page facts, checks the head again and runs the sections UI, logs, network and
  // storage. From the connection on, a Close frame ends every outcome.
  base::Result<void, core::CollectError> collect(const core::CaptureRequest& request,
                                                 model::Snapshot& snapshot) override;

  std::string endpoint;
  std::optional<std::string> target;  // unchanged query text; absent when blank
  std::uint64_t max_bytes = DEFAULT_MAX_CDP_BYTES;
  bool allow_remote = false;
};

// The collector with its target query replaced: the query unchanged when it is not blank,
// otherwise none.
CdpCollector with_target(CdpCollector collector, std::string_view query);

// The head completed from the resolved target: kind, missing title and url, blank label.
void complete_target_meta(model::TargetMeta& meta, const ResolvedCdpTarget& resolved);

}  // namespace vistrel::cdp
