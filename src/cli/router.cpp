/*
 * Decides what a capture collects by building a plan with a CDP part, a native part or both, plus
 * the meta describing the target. Requests and run children pass the denylist before a lookup
 * starts, and resolved native targets are checked again when their meta is known. A request is
 * settled by its endpoint, then its pid, then its selector, with named files enough on their own.
 * A native target that exposes a debugger endpoint gets both parts. Listing merges the same two
 * sources, and ports detected on native targets widen the CDP search.
 */
#include "cli/router.hpp"

#include <algorithm>
#include <set>

#include "base/path_text.hpp"
#include "base/text.hpp"
#include "cdp/discovery.hpp"
#include "cdp/endpoint.hpp"
#include "cli/selector.hpp"
#include "core/denylist.hpp"
#include "native/process_inventory.hpp"
#include "native/target_listing.hpp"

namespace vistrel::cli {

namespace {

using PlanResult = base::Result<CapturePlan, core::CollectError>;

core::CollectError protected_text(std::string_view text) {
  return core::CollectError::denied(std::string(text), std::string(core::DENY_REASON_PROTECTED));
}

bool files_named(const core::CaptureRequest& request) {
  return !request.log_paths.empty() || !request.storage_dirs.empty();
}

// A blank query counts as none; another one is returned as given, with its outer spaces kept.
std::optional<std::string> query_or_none(const std::optional<std::string>& query) {
  if (!query || base::trim_white_space(*query).empty()) return std::nullopt;
  return query;
}

// A native part without a process behind it: the label stands in for the target.
NativePlan label_only(std::string label) {
  return NativePlan{std::nullopt, std::move(label), true, nullptr};
}

PlanResult hybrid_plan(std::string endpoint, std::optional<std::string> query,
                       native::NativeTarget target, bool allow_remote) {
  model::TargetMeta full = native::target_meta_from_native(target);
  // The check needs the full meta, because the plan below copies only some of its fields and a
  // denied title or label would otherwise pass unseen.
  if (auto denied = core::check_target_meta_denied(full); !denied) {
    return base::fail(std::move(denied).error());
  }
  CapturePlan plan;
  plan.meta.kind = model::TargetKind::cdp_native;
  plan.meta.memory_bytes = full.memory_bytes;
  plan.meta.exe = full.exe;
  plan.meta.pid = full.pid;
  plan.meta.extra = full.extra;
  plan.cdp = CdpPlan{std::move(endpoint), query_or_none(query), allow_remote};
  // The target is moved last; the fields copied above come from full, not from it.
  plan.native = NativePlan{std::move(target), {}, true, nullptr};
  return plan;
}

// A target with its own debugger endpoint goes to hybrid_plan, which makes its own denylist check;
// the check below covers the purely native case.
PlanResult native_plan(native::NativeTarget target, bool allow_remote) {
  if (target.cdp_endpoint) {
    // Copied out first, because the next call moves target and its arguments are evaluated in no
    // fixed order.
    std::string endpoint = *target.cdp_endpoint;
    return hybrid_plan(std::move(endpoint), std::nullopt, std::move(target), allow_remote);
  }
  CapturePlan plan;
  plan.meta = native::target_meta_from_native(target);
  if (auto denied = core::check_target_meta_denied(plan.meta); !denied) {
    return base::fail(std::move(denied).error());
  }
  plan.native = NativePlan{std::move(target), {}, false, nullptr};
  return plan;
}

CapturePlan cdp_endpoint_plan(std::string endpoint, const core::CaptureRequest& request) {
  CapturePlan plan;
  plan.meta.kind = model::TargetKind::cdp;
  plan.cdp = CdpPlan{std::move(endpoint), std::nullopt, request.allow_remote_cdp};
  // Named files need a native part to carry them, so one with just a label is added; without files
  // the plan has a CDP part alone.
  if (files_named(request)) plan.native = label_only(files_only_label(request));
  return plan;
}

PlanResult native_id_plan(const std::string& selector, const core::CaptureRequest& request) {
  auto id = parse_native_target_id(selector);
  if (!id) {
    return base::fail(
        core::CollectError::not_found(fmt::format("invalid native target id `{}`", selector)));
  }
  auto target = native::resolve_native_pid(id->pid);
  if (!target) return base::fail(std::move(target).error());
  // Narrowing to a window comes before native_plan, so the denylist check there sees the title of
  // the chosen window. An hwnd that matches nothing is no error, and the target stays as the pid
  // resolved it.
  if (id->hwnd) {
    if (auto narrowed = select_native_window(*target, *id->hwnd); !narrowed) {
      return base::fail(std::move(narrowed).error());
    }
  }
  return native_plan(std::move(target).value(), request.allow_remote_cdp);
}

CapturePlan files_only_plan(const core::CaptureRequest& request) {
  CapturePlan plan;
  plan.meta.label = files_only_label(request);
  plan.meta.kind = model::TargetKind::native;
  plan.native = label_only(plan.meta.label);
  return plan;
}

// With an endpoint given, the selector no longer picks the target but becomes the query sent along
// with that endpoint. A pid adds the native process, and failing to resolve it fails the plan.
PlanResult explicit_endpoint_plan(std::string endpoint, const std::optional<std::string>& selector,
                                  const core::CaptureRequest& request) {
  std::optional<std::string> query;
  if (selector) query = strip_cdp_prefix(*selector);
  if (request.pid) {
    auto target = native::resolve_native_pid(*request.pid);
    if (!target) return base::fail(std::move(target).error());
    return hybrid_plan(std::move(endpoint), std::move(query), std::move(target).value(),
                       request.allow_remote_cdp);
  }
  CapturePlan plan;
  plan.meta.kind = model::TargetKind::cdp;
  plan.cdp = CdpPlan{std::move(endpoint), query_or_none(query), request.allow_remote_cdp};
  if (files_named(request)) {
    // The query has already passed query_or_none, so a blank selector falls back to the label made
    // from the files.
    plan.native = label_only(plan.cdp->query ? *plan.cdp->query : files_only_label(request));
  }
  return plan;
}

}  // namespace

// Checks the request's own texts and paths and returns the first denial. Targets found later need
// their own check, since a harmless query can still match a protected one.
base::Result<void, core::CollectError> check_request_denylist(
    const std::optional<std::string>& selector, const std::optional<std::string>& endpoint,
    const core::CaptureRequest& request) {
  if (selector && core::is_denied_text(*selector)) return base::fail(protected_text(*selector));
  if (endpoint && core::is_denied_text(*endpoint)) return base::fail(protected_text(*endpoint));
  for (const auto& path : request.log_paths) {
    if (auto denied = core::check_path_denied(path); !denied) return denied;
  }
  for (const auto& path : request.storage_dirs) {
    if (auto denied = core::check_path_denied(path); !denied) return denied;
  }
  return {};
}

// Points target at the window hwnd if the target owns it. Success does not mean a match: a failed
// listing or an unknown window returns success with target unchanged, and only a denied title
// fails.
base::Result<void, core::CollectError> select_native_window(native::NativeTarget& target,
                                                            std::uint64_t hwnd) {
  auto windows = native::list_visible_windows();
  if (!windows) return {};
  const auto& descendants = target.details.descendants;
  for (const auto& window : *windows) {
    // A window of a descendant process counts as the target's own. For target 100 with descendants
    // 101 and 102, a window of 102 is accepted, while one of 200 is skipped even if its hwnd
    // matches.
    bool owned = window.pid == target.pid ||
                 std::find(descendants.begin(), descendants.end(), window.pid) != descendants.end();
    if (static_cast<std::uint64_t>(window.hwnd) != hwnd || !owned) continue;
    // Checked before the assignments, so a denial leaves target untouched.
    if (core::is_denied_text(window.title)) return base::fail(protected_text(window.title));
    target.hwnd = window.hwnd;
    target.title = window.title;
    target.rect = window.rect;
    return {};
  }
  return {};
}

// Adds the ports of the rows' endpoints, skipping those that do not parse and ports already
// present. Ports {9222} with rows on 9222, 9333 and 9333 become {9222, 9333}, so no port is added
// twice.
void append_detected_ports(std::vector<std::uint16_t>& ports,
                           const std::vector<model::TargetEntry>& native_rows) {
  for (const auto& row : native_rows) {
    if (!row.cdp_endpoint) continue;
    auto endpoint = cdp::parse_cdp_endpoint(*row.cdp_endpoint);
    if (!endpoint) continue;
    if (std::find(ports.begin(), ports.end(), endpoint->port) == ports.end()) {
      ports.push_back(endpoint->port);
    }
  }
}

base::Result<model::TargetEntry, core::CollectError> TargetRouter::find_cdp_target(
    std::string_view query) const {
  std::string lowered = base::ascii_lower(base::trim_white_space(query));
  std::vector<std::uint16_t> ports(std::begin(cdp::DEFAULT_CDP_PORTS),
                                   std::end(cdp::DEFAULT_CDP_PORTS));
  // A failed native listing costs only the detected ports; the default ones are still probed.
  if (auto rows = native::list_native_targets()) append_detected_ports(ports, *rows);
  auto entries = cdp::discover_cdp_targets(ports, probe_timeout_ms_);
  if (auto found = match_cdp_target(entries, lowered)) return *found;
  return base::fail(core::CollectError::not_found(fmt::format(
      "no running CDP target matching `{}` on default/detected local CDP ports", query)));
}

PlanResult TargetRouter::plan_cdp_selector(const std::string& rest,
                                           const core::CaptureRequest& request) const {
  if (rest.empty()) {
    return base::fail(core::CollectError::not_found(
        "empty `cdp:` selector; pass `cdp:<port>`, `cdp:<url>`, or `cdp:<query>`"));
  }
  if (is_cdp_endpoint_selector(rest)) return cdp_endpoint_plan(rest, request);
  auto entry = find_cdp_target(rest);
  if (!entry) return base::fail(std::move(entry).error());
  // Without an endpoint there is nothing for the CDP part to connect to, so a match alone is not
  // enough.
  if (!entry->cdp_endpoint) {
    return base::fail(core::CollectError::not_found(
        fmt::format("discovered CDP target `{}` has no debugger endpoint", entry->id)));
  }
  return cdp_endpoint_plan(*entry->cdp_endpoint, request);
}

// Tries the explicit forms first: URL, cdp prefix, native id. A plain text is looked up among
// native targets, and CDP discovery, which probes ports, runs only when that finds nothing.
PlanResult TargetRouter::plan_selector(const std::string& selector,
                                       const core::CaptureRequest& request) const {
  if (has_url_scheme(selector)) return cdp_endpoint_plan(selector, request);
  if (has_cdp_prefix(selector)) return plan_cdp_selector(strip_cdp_prefix(selector), request);
  if (has_native_id_prefix(selector)) return native_id_plan(selector, request);
  auto target = native::resolve_native_selector(selector);
  if (target) return native_plan(std::move(target).value(), request.allow_remote_cdp);
  // Only NotFound may fall through to discovery. A denial must end here, or the same program could
  // be reached through its debugger port.
  if (target.error().kind != core::CollectError::Kind::NotFound) {
    return base::fail(std::move(target).error());
  }
  auto entry = find_cdp_target(selector);
  if (entry && entry->cdp_endpoint) return cdp_endpoint_plan(*entry->cdp_endpoint, request);
  // The native lookup's error is reported, not the one from discovery, which was only a fallback.
  return base::fail(std::move(target).error());
}

PlanResult TargetRouter::plan_capture(const core::CaptureRequest& request) const {
  auto selector = trimmed_or_none(request.target);
  auto endpoint = trimmed_or_none(request.cdp);
  if (auto denied = check_request_denylist(selector, endpoint, request); !denied) {
    return base::fail(std::move(denied).error());
  }
  // Tested before the pid, because explicit_endpoint_plan uses both together; the pid branch below
  // would ignore the endpoint.
  if (endpoint) return explicit_endpoint_plan(std::move(*endpoint), selector, request);
  if (request.pid) {
    auto target = native::resolve_native_pid(*request.pid);
    if (!target) return base::fail(std::move(target).error());
    return native_plan(std::move(target).value(), request.allow_remote_cdp);
  }
  if (!selector) {
    if (files_named(request)) return files_only_plan(request);
    return base::fail(core::CollectError::not_found(
        fmt::format("no target specified; pass {}", request.hints.target_options)));
  }
  return plan_selector(*selector, request);
}

namespace {

// An exit code takes precedence over the running state; with neither, the meta gets no entry.
void add_run_state(model::TargetMeta& meta, const RunCapture& run) {
  if (run.exit_code) {
    meta.extra["exit_code"] = std::to_string(*run.exit_code);
  } else if (run.still_running) {
    meta.extra["state"] = "running_at_capture";
  }
}

}  // namespace

PlanResult TargetRouter::plan_run_child(const RunCapture& run) const {
  if (auto denied = check_request_denylist(run.program, run.cdp_endpoint, run.request); !denied) {
    return base::fail(std::move(denied).error());
  }
  // The label is the program's last path component, or the whole text when there is no usable one.
  std::string label =
      usable_last_component(base::path_from_utf8(run.program)).value_or(run.program);
  std::optional<native::NativeTarget> resolved;
  // Looked up only while the child runs, because the system may give the pid of a finished process
  // to another one.
  if (run.still_running) {
    auto target = native::resolve_native_pid(run.pid);
    if (target) {
      resolved = std::move(target).value();
    } else if (target.error().kind == core::CollectError::Kind::Denied) {
      return base::fail(std::move(target).error());
    }
  }
  std::optional<std::string> endpoint = trimmed_or_none(run.cdp_endpoint);
  // An endpoint given for the run wins over one detected on the process.
  if (!endpoint && resolved) endpoint = resolved->cdp_endpoint;
  CapturePlan plan;
  if (resolved) {
    plan.meta = native::target_meta_from_native(*resolved);
    if (endpoint) {
      plan.meta.kind = model::TargetKind::cdp_native;
      // The title and viewport of the native window are dropped, leaving both unset as hybrid_plan
      // does.
      plan.meta.title.reset();
      plan.meta.viewport.reset();
    }
  } else {
    plan.meta.label = label;
    // The kind is combined even without a resolved process, because the native part still carries
    // the run's log buffer.
    plan.meta.kind = endpoint ? model::TargetKind::cdp_native : model::TargetKind::native;
    plan.meta.pid = run.pid;
    plan.meta.exe = run.program;
  }
  add_run_state(plan.meta, run);
  // Moves resolved, so this must stay after the endpoint and meta have been read from it.
  plan.native = resolved ? NativePlan{std::move(resolved), {}, false, run.log_buffer}
                         : NativePlan{std::nullopt, label, true, run.log_buffer};
  if (endpoint) plan.cdp = CdpPlan{std::move(*endpoint), std::nullopt, run.allow_remote_cdp};
  return plan;
}

base::Result<std::vector<model::TargetEntry>, core::CollectError> TargetRouter::list_targets(
    const std::vector<std::uint16_t>& cdp_ports) const {
  std::vector<model::TargetEntry> native_rows;
  auto listed = native::list_native_targets();
  if (listed) {
    native_rows = std::move(listed).value();
  } else if (listed.error().kind == core::CollectError::Kind::Denied) {
    return base::fail(std::move(listed).error());
  }
  std::vector<std::uint16_t> ports = cdp_ports;
  // The default ports apply only when the caller names none; detected ports are added in both
  // cases.
  if (ports.empty())
    ports.assign(std::begin(cdp::DEFAULT_CDP_PORTS), std::end(cdp::DEFAULT_CDP_PORTS));
  append_detected_ports(ports, native_rows);
  std::vector<model::TargetEntry> merged;
  std::set<std::string> seen;
  // Keeps the first row for each id. CDP rows are taken first, so they come first in the list and
  // win over a native row with the same id.
  auto take = [&](std::vector<model::TargetEntry> rows) {
    for (auto& row : rows) {
      if (seen.insert(row.id).second) merged.push_back(std::move(row));
    }
  };
  take(cdp::discover_cdp_targets(ports, probe_timeout_ms_));
  take(std::move(native_rows));
  // Filtering after the merge covers rows from both sources.
  return core::filter_denied_targets(std::move(merged));
}

}  // namespace vistrel::cli
