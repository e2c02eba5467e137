/*
 * Fills a snapshot from one native process, or from a bare label, through a replaceable set of
 * sources. `collect` first runs the denial checks, finds the process and completes the snapshot's
 * head, then takes the requested sections in the order UI, logs, sockets, storage. Sections are
 * added to, so what the snapshot already holds stays, except that sockets are cut to a common
 * limit. A denial ends the capture at once; other UI and socket failures become warnings, while
 * log and storage failures end it too.
 */
#include "native/collector.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/saturating.hpp"
#include "base/text.hpp"
#include "core/denylist.hpp"
#include "core/redact.hpp"
#include "native/process_inventory.hpp"
#include "native/socket_scan.hpp"
#include "native/target_listing.hpp"

namespace vistrel::native {

namespace {

using Step = base::Result<void, core::CollectError>;
using Kind = core::CollectError::Kind;

constexpr std::string_view kNoWindowWarning =
    "native target has no visible top-level window for UIA capture";

// Forwards to the free functions and keeps no state, so one constant instance can serve all
// collectors.
class HostNativeSources final : public NativeSources {
 public:
  base::Result<NativeTarget, core::CollectError> resolve(
      const TargetSelector& selector) const override {
    return resolve_native_target(selector);
  }
  UiaCaptureResult capture_uia(std::intptr_t hwnd, std::uint64_t timeout_ms) const override {
    return capture_uia_tree(hwnd, timeout_ms);
  }
  base::Result<LogTail, core::CollectError> tail_logs(const std::vector<base::Path>& paths,
                                                      std::size_t limit) const override {
    return tail_log_files(paths, limit);
  }
  SocketScanResult scan_sockets(const std::vector<std::uint32_t>& pids) const override {
    return scan_process_sockets(pids);
  }
  base::Result<StorageScan, core::CollectError> inspect_storage(
      const std::vector<base::Path>& paths, std::size_t limit) const override {
    return inspect_storage_paths(paths, limit);
  }
};

// Success means not denied. The error carries the text that matched, so the caller can tell which
// value was refused.
Step deny_text(std::string_view text) {
  if (!core::is_denied_text(text)) return {};
  return base::fail(
      core::CollectError::denied(std::string(text), std::string(core::DENY_REASON_PROTECTED)));
}

Step check_named_paths(const core::CaptureRequest& request) {
  for (const auto* paths : {&request.log_paths, &request.storage_dirs}) {
    for (const auto& path : *paths) {
      // `denied` holds a result whose failure is the denial, so `!denied` reads as "was refused".
      // The same form is used throughout this code.
      if (auto denied = core::check_path_denied(path); !denied) return denied;
    }
  }
  return {};
}

bool is_blank(std::string_view text) { return base::trim_white_space(text).empty(); }

// The process to capture; none for a label.
base::Result<std::optional<NativeTarget>, core::CollectError> capture_target(
    const NativeCaptureTarget& target, const NativeSources& sources) {
  using Target = NativeCaptureTarget::Kind;
  switch (target.kind) {
    case Target::Resolved: {
      // A target handed in already resolved does not pass through `sources.resolve`, so its
      // process details and title are checked here.
      if (auto denied = check_native_process_denylist(target.resolved.details); !denied) {
        return base::fail(std::move(denied).error());
      }
      if (target.resolved.title) {
        if (auto denied = deny_text(*target.resolved.title); !denied) {
          return base::fail(std::move(denied).error());
        }
      }
      return std::optional<NativeTarget>(target.resolved);
    }
    case Target::Pid: {
      auto resolved = sources.resolve(TargetSelector::by_pid(target.pid));
      if (!resolved) return base::fail(std::move(resolved).error());
      return std::optional<NativeTarget>(std::move(*resolved));
    }
    case Target::Label:
      break;
  }
  // Only a label gets here. The empty optional returned after it is a success without a process,
  // which callers must keep apart from an error.
  if (auto denied = deny_text(target.label); !denied) return base::fail(std::move(denied).error());
  return std::optional<NativeTarget>();
}

template <class T>
void fill_absent(std::optional<T>& field, const std::optional<T>& built) {
  if (!field) field = built;
}

// Adds what the snapshot's head lacks; nothing it holds is replaced.
void merge_head(model::TargetMeta& head, const model::TargetMeta& built) {
  // A label of nothing but white space counts as missing and is replaced.
  if (is_blank(head.label)) head.label = built.label;
  // The kind changes in one direction: a plain native head becomes `cdp_native` when the process
  // turns out to be one, and other kinds stay.
  if (head.kind == model::TargetKind::native && built.kind == model::TargetKind::cdp_native) {
    head.kind = model::TargetKind::cdp_native;
  }
  fill_absent(head.pid, built.pid);
  fill_absent(head.exe, built.exe);
  fill_absent(head.title, built.title);
  fill_absent(head.viewport, built.viewport);
  fill_absent(head.memory_bytes, built.memory_bytes);
  // `try_emplace` leaves a key that exists alone, so the head's own value wins here as well.
  for (const auto& [key, value] : built.extra) head.extra.try_emplace(key, value);
}

// Takes the source by value, so callers give up their vector with `std::move` and the entries are
// moved, not copied.
template <class Entry>
void append_all(std::vector<Entry>& to, std::vector<Entry> from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// With `mask_cut_values` (redaction on), a partial secret at the end of a cut value is masked.
void merge_ui(model::Snapshot& snapshot, UiaCapture capture, bool mask_cut_values) {
  if (mask_cut_values) {
    // The positions index the capture's own nodes, so the masking must come before they are moved
    // behind the nodes the snapshot already has.
    for (std::size_t position : capture.cut_values) {
      std::optional<std::string>& value = capture.nodes[position].value;
      if (value) *value = core::redact_cut_text(*value);
    }
  }
  auto& ui = snapshot.ui;
  // Taken before the append. With 3 nodes held and no total, adding 2 gives 3 + 2 = 5; read
  // afterwards, the length would already be 5 and the sum 7.
  std::uint64_t before = model::total_count_or_len(ui);
  // The capture's total may be absent or lower than the nodes it brought: no total and 20 nodes
  // count as 20, a total of 50 with 20 nodes as 50.
  std::uint64_t added =
      std::max<std::uint64_t>(capture.total_count.value_or(0), capture.nodes.size());
  append_all(ui.nodes, std::move(capture.nodes));
  ui.total_count = base::saturating_add(before, added);
  ui.truncated = ui.truncated || capture.truncated;
  // A focus already recorded stays; the capture's is used only when there is none.
  if (!snapshot.target.focus_ref) snapshot.target.focus_ref = std::move(capture.focused);
}

}  // namespace

const NativeSources& host_native_sources() {
  // Built at the first call and kept until the program ends, so collectors may store its address.
  static const HostNativeSources sources;
  return sources;
}

NativeCaptureTarget NativeCaptureTarget::of(NativeTarget target) {
  return {.kind = Kind::Resolved, .resolved = std::move(target)};
}

NativeCaptureTarget NativeCaptureTarget::of_pid(std::uint32_t pid) {
  return {.kind = Kind::Pid, .pid = pid};
}

NativeCaptureTarget NativeCaptureTarget::of_label(std::string label) {
  return {.kind = Kind::Label, .label = std::move(label)};
}

// Only the address of `sources` is kept, so the object must outlive the collector and its copies.
NativeCollector::NativeCollector(NativeCaptureTarget capture_target, bool skip_ui,
                                 const NativeSources& sources)
    : target(std::move(capture_target)), skip_uia(skip_ui), sources_(&sources) {}

// The buffer is shared, not copied: lines that readers push after this call, but before the logs
// step, are still captured.
NativeCollector with_child_output(NativeCollector collector, std::shared_ptr<LogBuffer> buffer) {
  collector.child_output = std::move(buffer);
  return collector;
}

// The target comes first, then its descendants in their order, each id once: target 10 with
// descendants 20, 10, 20 gives 10, 20.
std::vector<std::uint32_t> socket_scan_pids(const NativeTarget& target) {
  std::vector<std::uint32_t> pids = {target.pid};
  for (std::uint32_t pid : target.details.descendants) {
    if (std::find(pids.begin(), pids.end(), pid) == pids.end()) pids.push_back(pid);
  }
  return pids;
}

namespace {

// The steps after the head, each on the collector's sources.
struct CollectSteps {
  // The members refer to locals and arguments of `collect`, so the object must not be kept beyond
  // that call.
  const core::CaptureRequest& request;
  model::Snapshot& snapshot;
  const NativeSources& sources;
  const std::optional<NativeTarget>& process;

  Step ui() {
    // A label has no window to look for, so the step passes silently; a process without a window
    // leaves a warning.
    if (!process) return {};
    if (!process->hwnd) {
      snapshot.warnings.emplace_back(kNoWindowWarning);
      return {};
    }
    auto capture = sources.capture_uia(*process->hwnd, request.timeout_ms);
    if (capture) {
      merge_ui(snapshot, std::move(*capture), request.redact);
      return {};
    }
    // A denial must end the capture. Any other failure costs just this section, and the steps
    // after it still run.
    if (capture.error().kind == Kind::Denied) return base::fail(std::move(capture).error());
    snapshot.warnings.push_back(
        fmt::format("native UIA capture skipped: {}", capture.error().text()));
    return {};
  }

  Step logs(const std::shared_ptr<LogBuffer>& child_output) {
    auto& section = snapshot.logs;
    // Child output goes in first, so the total read below includes it: a child's 600 counted lines
    // and a tail total of 40 give 640.
    if (child_output) append_child_logs(*child_output, section, request.redact);
    if (request.log_paths.empty()) return {};
    auto tail = sources.tail_logs(request.log_paths, NATIVE_SECTION_LIMIT);
    // Unlike the UI and socket steps, any failure here ends the capture, not just a denial.
    if (!tail) return base::fail(std::move(tail).error());
    // `cut` runs parallel to the tail's entries, so the masking has to happen before they are
    // moved into the section.
    if (request.redact) mask_cut_messages(tail->entries, tail->cut);
    std::uint64_t before = model::total_count_or_len(section);
    append_all(section.entries, std::move(tail->entries));
    section.total_count = base::saturating_add(before, tail->total_count);
    section.truncated = section.truncated || tail->truncated;
    return {};
  }

  Step sockets(const std::vector<std::uint32_t>& extra_pids) {
    std::vector<std::uint32_t> pids;
    if (process) pids = socket_scan_pids(*process);
    // Extra ids are scanned even for a label without a process; ids already in the list are not
    // scanned twice.
    for (std::uint32_t pid : extra_pids) {
      if (std::find(pids.begin(), pids.end(), pid) == pids.end()) pids.push_back(pid);
    }
    if (pids.empty()) return {};
    auto scan = sources.scan_sockets(pids);
    if (!scan) {
      if (scan.error().kind == Kind::Denied) return base::fail(std::move(scan).error());
      snapshot.warnings.push_back(
          fmt::format("native socket scan skipped: {}", scan.error().text()));
      return {};
    }
    auto& network = snapshot.network;
    std::uint64_t before = model::total_sockets_or_len(network);
    // Compared before the rows are moved away: a vector that was moved from is normally empty, and
    // then every scan with a row would look truncated.
    network.truncated = network.truncated || scan->total > scan->rows.size();
    append_all(network.sockets, std::move(scan->rows));
    network.total_sockets = base::saturating_add(before, scan->total);
    // The limit holds for the whole section, rows from before this step included, and the last
    // ones are dropped. The total was set above, so it still counts them.
    if (network.sockets.size() > NATIVE_SECTION_LIMIT) {
      network.sockets.resize(NATIVE_SECTION_LIMIT);
      network.truncated = true;
    }
    return {};
  }

  Step storage() {
    // Without directories the section stays as it is, so its total is not touched either.
    if (request.storage_dirs.empty()) return {};
    auto scan = sources.inspect_storage(request.storage_dirs, NATIVE_SECTION_LIMIT);
    if (!scan) return base::fail(std::move(scan).error());
    auto& section = snapshot.storage;
    std::uint64_t before = model::total_count_or_len(section);
    append_all(section.items, std::move(scan->items));
    section.total_count = base::saturating_add(before, scan->total_count);
    section.truncated = section.truncated || scan->truncated;
    return {};
  }
};

}  // namespace

// On failure the snapshot is not rolled back: a merged head, warnings and sections from earlier
// steps remain in it.
base::Result<void, core::CollectError> NativeCollector::collect(const core::CaptureRequest& request,
                                                                model::Snapshot& snapshot) {
  // Looks at what the caller put in the head, before any source is asked.
  if (auto denied = core::check_target_meta_denied(snapshot.target); !denied) return denied;
  if (auto denied = check_named_paths(request); !denied) return denied;
  auto process = capture_target(target, *sources_);
  if (!process) return base::fail(std::move(process).error());
  // The result holds an optional: `*process` asks whether there is a process, `**process` is the
  // target itself.
  if (*process) {
    merge_head(snapshot.target, target_meta_from_native(**process));
  } else if (is_blank(snapshot.target.label)) {
    snapshot.target.label = target.label;
  }
  // The head may have gained a label, title or program path since the first check. This has to
  // pass before any section is read.
  if (auto denied = core::check_target_meta_denied(snapshot.target); !denied) return denied;

  // The steps keep a reference to the optional inside `process`, which lives until this function
  // returns.
  CollectSteps steps{request, snapshot, *sources_, *process};
  const auto& sections = request.sections;
  if (sections.ui && !skip_uia) {
    if (auto step = steps.ui(); !step) return step;
  }
  if (sections.logs) {
    if (auto step = steps.logs(child_output); !step) return step;
  }
  if (sections.network) {
    if (auto step = steps.sockets(extra_pids); !step) return step;
  }
  // Storage is the last step, so its result is the result of the whole capture.
  if (sections.storage) return steps.storage();
  return {};
}

}  // namespace vistrel::native
