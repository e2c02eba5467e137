#pragma once

// The one path every capture takes: denylist checks on the head and on every named path, the
// collectors in order, warnings for their failures, the head checked again, then caps and
// redaction.

#include <functional>
#include <vector>

#include "base/result.hpp"
#include "core/capture_request.hpp"
#include "core/collect_error.hpp"
#include "core/collector.hpp"
#include "model/snapshot.hpp"

namespace vistrel::core {

using CollectorList = std::vector<std::reference_wrapper<Collector>>;

// Runs `collectors` in list order into `snapshot`; the collectors are borrowed for the call
// only. A denial ends the capture at once (with the entry lists emptied when a collector had
// run); other failures become warnings, and only when every collector failed is the last
// failure returned. On failure the caller discards the snapshot.
base::Result<void, CollectError> run_capture(const CollectorList& collectors,
                                             const CaptureRequest& request,
                                             model::Snapshot& snapshot);

// Empties the UI nodes, log entries, requests, sockets and storage items; totals, flags, the
// head and the warnings stay.
void clear_captured_sections(model::Snapshot& snapshot);

}  // namespace vistrel::core
