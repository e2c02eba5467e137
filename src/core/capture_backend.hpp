#pragma once

// What a front end asks of the capture side: the target listing and one capture. The command
// line owns the implementation (the target router); the MCP server borrows it as this interface
// for its whole run. Both operations run to completion on the calling thread and keep no state
// between calls.

#include <cstdint>
#include <vector>

#include "base/result.hpp"
#include "core/capture_request.hpp"
#include "core/collect_error.hpp"
#include "model/records.hpp"
#include "model/snapshot.hpp"

namespace vistrel::core {

class CaptureBackend {
 public:
  virtual ~CaptureBackend() = default;

  // Native desktop targets and CDP targets on loopback ports, protected rows removed. An empty
  // `cdp_ports` probes the default ports; given ports replace them. Fails only on a denial.
  virtual base::Result<std::vector<model::TargetEntry>, CollectError> list_targets(
      const std::vector<std::uint16_t>& cdp_ports) const = 0;

  // Resolves the request's selector, endpoint, process id and files and runs the capture
  // pipeline; the snapshot is already denylist-checked, capped and redacted as asked.
  virtual base::Result<model::Snapshot, CollectError> capture_target(
      const CaptureRequest& request) const = 0;
};

}  // namespace vistrel::core
