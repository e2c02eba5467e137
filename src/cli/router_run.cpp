/*
 * Turns a finished plan into a snapshot. Both capture routes plan first, hand a planning error
 * back as it is, and meet in run_plan, which builds the collectors, starts a snapshot from the
 * plan's head and lets core::run_capture fill it. The child route passes run.request on, so the
 * same request serves planning and capture.
 */
#include <optional>

#include "cdp/collector.hpp"
#include "cli/router.hpp"
#include "core/pipeline.hpp"
#include "native/collector.hpp"

namespace vistrel::cli {

namespace {

// Takes the plan by value because the resolved target and the child's log buffer are moved out of
// it. The label is used only when no target was resolved.
native::NativeCollector native_collector(NativePlan plan) {
  native::NativeCaptureTarget target =
      plan.resolved ? native::NativeCaptureTarget::of(std::move(*plan.resolved))
                    : native::NativeCaptureTarget::of_label(plan.label);
  native::NativeCollector collector(std::move(target), plan.skip_uia);
  if (plan.child_output) {
    collector = native::with_child_output(std::move(collector), std::move(plan.child_output));
  }
  return collector;
}

cdp::CdpCollector cdp_collector(const CdpPlan& plan) {
  cdp::CdpCollector collector(plan.endpoint, plan.allow_remote);
  collector.max_bytes = cdp::DEFAULT_MAX_CDP_BYTES;
  if (plan.query) collector = cdp::with_target(std::move(collector), *plan.query);
  return collector;
}

}  // namespace

CaptureResult run_plan(CapturePlan plan, const core::CaptureRequest& request) {
  // The collectors are held in these locals, declared before the list and alive until run_capture
  // has returned.
  std::optional<cdp::CdpCollector> cdp;
  std::optional<native::NativeCollector> native;
  core::CollectorList collectors;
  if (plan.cdp) collectors.push_back(cdp.emplace(cdp_collector(*plan.cdp)));
  if (plan.native) collectors.push_back(native.emplace(native_collector(std::move(*plan.native))));
  model::Snapshot snapshot = model::snapshot_new(std::move(plan.meta));
  // The snapshot is filled in place; when this fails, the partly filled one is dropped and only
  // the error goes back.
  if (auto captured = core::run_capture(collectors, request, snapshot); !captured) {
    return base::fail(std::move(captured).error());
  }
  return snapshot;
}

CaptureResult TargetRouter::capture_target(const core::CaptureRequest& request) const {
  auto plan = plan_capture(request);
  if (!plan) return base::fail(std::move(plan).error());
  return run_plan(std::move(plan).value(), request);
}

CaptureResult TargetRouter::capture_run_child(const RunCapture& run) const {
  auto plan = plan_run_child(run);
  if (!plan) return base::fail(std::move(plan).error());
  return run_plan(std::move(plan).value(), run.request);
}

}  // namespace vistrel::cli
