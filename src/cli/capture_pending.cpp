/*
 * Answers capture, run and mcp requests with an unsupported error, which the two commands wrap in
 * a CommandError. A capture request goes through plan_capture first, so a planning error is
 * reported ahead of the unsupported one.
 */
#include "cli/command_impl.hpp"

namespace vistrel::cli {

CaptureResult TargetRouter::capture_target(const core::CaptureRequest& request) const {
  auto plan = plan_capture(request);
  if (!plan) return base::fail(std::move(plan).error());
  return base::fail(core::CollectError::unsupported("capture collectors are not built yet"));
}

CommandResult run_run(const RunArgs&, const TargetRouter&, const core::SnapshotStore&, Output&) {
  return base::fail(
      CommandError::from_capture(core::CollectError::unsupported("run is not built yet")));
}

CommandResult run_mcp(const TargetRouter&, const core::SnapshotStore&) {
  return base::fail(
      CommandError::from_capture(core::CollectError::unsupported("mcp is not built yet")));
}

}  // namespace vistrel::cli
