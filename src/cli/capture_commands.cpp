/*
 * Runs the two commands that capture a target: one prints the rendered snapshot or a diff, the
 * other saves it and prints where it went. Both use the same helper, which vets the output path,
 * turns the flags into a request and asks the router for a snapshot. The store carries state
 * between runs: a diff reads the latest entry for the target's key, so that read must come before
 * the new snapshot is saved. Results go to the store, then to the optional file, then to the
 * output, and the first error ends the command.
 */
#include <fmt/format.h>

#include <map>

#include "cli/command_impl.hpp"
#include "core/denylist.hpp"
#include "core/diff.hpp"
#include "core/diff_text.hpp"
#include "core/output_file.hpp"
#include "core/render.hpp"
#include "core/snapshot_ref.hpp"
#include "core/store_names.hpp"
#include "core/summary.hpp"
#include "json/writer.hpp"
#include "model/records_json.hpp"

namespace vistrel::cli {

// An absent path passes, since there is nothing to write. A denied one becomes a capture error,
// the same kind the router's failures get.
CommandResult check_out_path(const std::optional<base::Path>& out) {
  if (!out) return {};
  if (auto denied = core::check_path_denied(*out); !denied) {
    return base::fail(CommandError::from_capture(std::move(denied).error()));
  }
  return {};
}

namespace {

struct Captured {
  core::CaptureRequest request;
  model::Snapshot snapshot;
};

// The output path is checked before the router is called, so a denied path costs no capture. The
// request is returned with the snapshot because callers still need its budget and sections for
// rendering and diffing.
base::Result<Captured, CommandError> capture(const CaptureFlags& flags,
                                             const std::optional<base::Path>& out,
                                             const TargetRouter& router) {
  if (auto refused = check_out_path(out); !refused) return base::fail(std::move(refused).error());
  auto request = capture_request_from_flags(flags);
  if (!request) return base::fail(CommandError::usage(std::move(request).error()));
  auto snapshot = router.capture_target(*request);
  if (!snapshot) return base::fail(CommandError::from_capture(std::move(snapshot).error()));
  return Captured{std::move(request).value(), std::move(snapshot).value()};
}

CommandResult write_out(const std::optional<base::Path>& out, std::string_view content) {
  if (!out) return {};
  auto written = core::write_output_atomic(*out, content);
  if (!written) return base::fail(CommandError::from_output_file(std::move(written).error()));
  return {};
}

// changed stays false when no diff was asked for, so a plain see stores nothing unless --save is
// given.
struct SeeOutput {
  std::string text;
  bool changed = false;
};

base::Result<SeeOutput, CommandError> diff_output(const Captured& captured, bool json,
                                                  const core::RenderOptions& options,
                                                  const core::SnapshotStore& store) {
  std::string key = core::snapshot_target_key(captured.snapshot);
  auto previous = core::store_latest_for_key(store, key);
  if (!previous) return base::fail(CommandError::from_store(std::move(previous).error()));
  // No earlier snapshot is a normal first run, not an error: the whole snapshot is shown instead
  // of a diff.
  if (!*previous) {
    std::string text =
        json ? core::render_snapshot_json(captured.snapshot, true)
             : fmt::format("# diff: no previous snapshot for \"{}\"; saved baseline\n{}", key,
                           core::render_snapshot_text(captured.snapshot, options));
    // True makes run_see store this snapshot as the baseline. run_see prints the text after that
    // save has succeeded, so a store failure gives an error, not a false "saved baseline".
    return SeeOutput{std::move(text), true};
  }
  auto diff =
      core::diff_snapshots((*previous)->snapshot, captured.snapshot, captured.request.sections);
  // One non-empty part is enough: a single new log entry counts as a change.
  bool changed = !(diff.meta.empty() && diff.ui.empty() && diff.logs.empty() &&
                   diff.network.empty() && diff.storage.empty());
  std::string text = json ? model::snapshot_diff_json(diff)
                          : core::render_diff_text(diff, captured.request.budget);
  return SeeOutput{std::move(text), changed};
}

std::string display(const base::Path& path) { return base::path_to_utf8_lossy(path); }

// Keys are written in alphabetical order by hand, so a new key belongs at its sorted place.
// out_path is left out when no path was given, whereas a missing txt_path becomes an empty string.
std::string capture_json_object(const model::HistoryEntry& saved, const model::Snapshot& snapshot,
                                const std::optional<base::Path>& out, const std::string& summary) {
  std::string text;
  json::Writer writer(text);
  writer.begin_object();
  writer.key("id");
  writer.string(saved.id);
  writer.key("json_path");
  writer.string(display(saved.json_path));
  if (out) {
    writer.key("out_path");
    writer.string(display(*out));
  }
  writer.key("redacted");
  writer.boolean(snapshot.redacted);
  writer.key("size_bytes");
  writer.unsigned_integer(saved.size_bytes);
  writer.key("slug");
  writer.string(saved.slug);
  writer.key("summary");
  writer.string(summary);
  writer.key("target_kind");
  writer.string(model::target_kind_fmt(saved.target_kind.value_or(snapshot.target.kind)));
  writer.key("target_label");
  writer.string(saved.target_label.value_or(snapshot.target.label));
  writer.key("txt_path");
  writer.string(saved.txt_path ? display(*saved.txt_path) : std::string());
  writer.end_object();
  return text;
}

}  // namespace

CommandResult run_see(const SeeArgs& args, const TargetRouter& router,
                      const core::SnapshotStore& store, Output& out) {
  auto captured = capture(args.capture, args.out, router);
  if (!captured) return base::fail(std::move(captured).error());
  auto options = core::render_options_for(captured->request.budget, captured->request.sections);
  SeeOutput output;
  if (args.diff) {
    auto diffed = diff_output(*captured, args.capture.json, options, store);
    if (!diffed) return base::fail(std::move(diffed).error());
    output = std::move(diffed).value();
  } else {
    output.text = args.capture.json ? core::render_snapshot_json(captured->snapshot, true)
                                    : core::render_snapshot_text(captured->snapshot, options);
  }
  // Has to follow diff_output: saved earlier, the new snapshot would be the latest for its key and
  // would be compared with itself.
  if (output.changed || args.save) {
    // The store gets the snapshot's text rendering even when JSON or a diff is printed.
    auto text = core::render_snapshot_text(captured->snapshot, options);
    auto saved = core::store_save(store, captured->snapshot, text);
    if (!saved) return base::fail(CommandError::from_store(std::move(saved).error()));
  }
  if (auto written = write_out(args.out, output.text); !written) return written;
  return out.block(output.text);
}

CommandResult run_capture_command(const CaptureArgs& args, const TargetRouter& router,
                                  const core::SnapshotStore& store, Output& out) {
  auto captured = capture(args.capture, args.out, router);
  if (!captured) return base::fail(std::move(captured).error());
  auto options = core::render_options_for(captured->request.budget, captured->request.sections);
  std::string text = core::render_snapshot_text(captured->snapshot, options);
  auto saved = core::store_save(store, captured->snapshot, text);
  if (!saved) return base::fail(CommandError::from_store(std::move(saved).error()));
  if (args.out) {
    // The extension picks the file's format, while --json changes what is printed. With --json and
    // out.txt, the file holds text and the output gets the JSON object.
    std::string content = core::has_json_extension(*args.out)
                              ? core::render_snapshot_json(captured->snapshot, true)
                              : text;
    if (auto written = write_out(args.out, content); !written) return written;
  }
  std::string summary =
      core::capture_summary_line(captured->snapshot, saved->id, saved->size_bytes);
  if (args.capture.json) {
    return out.block(capture_json_object(*saved, captured->snapshot, args.out, summary));
  }
  if (args.out) {
    if (auto shown = out.block(fmt::format("out: {}", display(*args.out))); !shown) return shown;
  }
  std::string txt = saved->txt_path ? display(*saved->txt_path) : std::string();
  for (const auto& line :
       {fmt::format("saved: {}", txt), fmt::format("json: {}", display(saved->json_path)),
        fmt::format("summary: {}", summary)}) {
    if (auto shown = out.block(line); !shown) return shown;
  }
  return {};
}

}  // namespace vistrel::cli
