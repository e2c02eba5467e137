#pragma once

// A capture backend for tests: answers with fixed targets and a fixed snapshot (or fixed
// failures) and records what it was asked.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/capture_backend.hpp"

namespace vistrel::mcp {

class FakeBackend final : public core::CaptureBackend {
 public:
  base::Result<std::vector<model::TargetEntry>, core::CollectError> list_targets(
      const std::vector<std::uint16_t>& cdp_ports) const override {
    listed_ports.push_back(cdp_ports);
    if (list_error) return base::fail(*list_error);
    return targets;
  }

  base::Result<model::Snapshot, core::CollectError> capture_target(
      const core::CaptureRequest& request) const override {
    requests.push_back(request);
    if (capture_error) return base::fail(*capture_error);
    return snapshot;
  }

  std::vector<model::TargetEntry> targets;
  std::optional<core::CollectError> list_error;
  model::Snapshot snapshot;
  std::optional<core::CollectError> capture_error;

  mutable std::vector<std::vector<std::uint16_t>> listed_ports;
  mutable std::vector<core::CaptureRequest> requests;
};

}  // namespace vistrel::mcp
