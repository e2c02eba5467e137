#pragma once

// The target router: turns a capture request into a plan (which target, which collectors, which
// head) by the selector grammar, then runs the plan through the capture pipeline. It keeps no
// state; every call starts from the request alone and runs on the caller's thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "core/capture_backend.hpp"
#include "core/collect_error.hpp"
#include "native/child_capture.hpp"
#include "native/target_resolution.hpp"

namespace vistrel::cli {

using CaptureResult = base::Result<model::Snapshot, core::CollectError>;

struct CdpPlan {
  std::string endpoint;
  // Kept only when its trimmed form is not empty.
  std::optional<std::string> query;
  bool allow_remote = false;
};

struct NativePlan {
  // Absent: a label-only collector that fills a blank label with `label`.
  std::optional<native::NativeTarget> resolved;
  std::string label;
  bool skip_uia = true;
  // The lines of a watched child, added to the logs section.
  std::shared_ptr<native::LogBuffer> child_output;
};

// The CDP collector runs first whenever there is one.
struct CapturePlan {
  model::TargetMeta meta;
  std::optional<CdpPlan> cdp;
  std::optional<NativePlan> native;
};

// A child that `run` started and waited for, ready to be captured.
struct RunCapture {
  // Present when the child ended before the capture.
  std::optional<std::int32_t> exit_code;
  // The text that named the program, as typed.
  std::string program;
  std::shared_ptr<native::LogBuffer> log_buffer;
  // Only its files, sections and the rendering fields are read.
  core::CaptureRequest request;
  // Untrimmed, as typed.
  std::optional<std::string> cdp_endpoint;
  std::uint32_t pid = 0;
  bool still_running = false;
  bool allow_remote_cdp = false;
};

class TargetRouter final : public core::CaptureBackend {
 public:
  explicit TargetRouter(std::uint64_t probe_timeout_ms) : probe_timeout_ms_(probe_timeout_ms) {}

  base::Result<std::vector<model::TargetEntry>, core::CollectError> list_targets(
      const std::vector<std::uint16_t>& cdp_ports) const override;
  CaptureResult capture_target(const core::CaptureRequest& request) const override;

  base::Result<CapturePlan, core::CollectError> plan_capture(
      const core::CaptureRequest& request) const;

  // Names the snapshot after the program, records how the child ended and adds its output to
  // the logs; a still running child is also captured natively.
  CaptureResult capture_run_child(const RunCapture& run) const;
  base::Result<CapturePlan, core::CollectError> plan_run_child(const RunCapture& run) const;

  // The first discovered CDP target matching the query on the default and detected ports.
  base::Result<model::TargetEntry, core::CollectError> find_cdp_target(
      std::string_view query) const;

 private:
  base::Result<CapturePlan, core::CollectError> plan_selector(
      const std::string& selector, const core::CaptureRequest& request) const;
  // `rest` is the selector after its "cdp:" prefix.
  base::Result<CapturePlan, core::CollectError> plan_cdp_selector(
      const std::string& rest, const core::CaptureRequest& request) const;

  std::uint64_t probe_timeout_ms_;
};

// Builds the plan's collectors and runs them through the capture pipeline.
CaptureResult run_plan(CapturePlan plan, const core::CaptureRequest& request);

// Refuses a protected selector or endpoint text, then a protected log path or storage folder.
base::Result<void, core::CollectError> check_request_denylist(
    const std::optional<std::string>& selector, const std::optional<std::string>& endpoint,
    const core::CaptureRequest& request);

// Narrows the target to the window `hwnd` when that window belongs to it; an unknown handle or a
// failed window listing leaves the target as it was.
base::Result<void, core::CollectError> select_native_window(native::NativeTarget& target,
                                                            std::uint64_t hwnd);

// The ports of native rows that expose a debugging endpoint, appended unless already held.
void append_detected_ports(std::vector<std::uint16_t>& ports,
                           const std::vector<model::TargetEntry>& native_rows);

}  // namespace vistrel::cli
