/*
 * Runs a program as a child, captures it and reports the snapshot. run_run drives the steps: check
 * the output path, build the request, refuse denied paths and endpoints, start the child, wait for
 * its end or the watch time, capture through the router, stop a child that is still running, then
 * report. The checks come before the start, so a refused command never launches anything. The
 * child's lines reach the capture through one log buffer, given both to the spawn call and to the
 * router. Each step returns its error at once as a CommandError.
 */
#include <fmt/format.h>

#include <chrono>
#include <cstdio>

#include "cli/command_impl.hpp"
#include "cli/standard_stream.hpp"
#include "core/denylist.hpp"
#include "core/output_file.hpp"
#include "core/render.hpp"
#include "core/snapshot_ref.hpp"
#include "core/summary.hpp"
#include "json/writer.hpp"
#include "native/child_capture.hpp"

namespace vistrel::cli {

namespace {

// Each line goes out whole and flushed, as the child's own bytes; the stream's own lock keeps
// lines of both readers apart.
native::OutputMirror mirror_to(std::FILE* stream) {
  return [stream](std::string_view bytes) { (void)write_bytes(stream, bytes); };
}

// Fails only on a bad section list, which is a usage error. An absent budget stands for --full.
// The watch time is zero here because wait_for does the waiting, before the capture begins.
base::Result<core::CaptureRequest, CommandError> run_request(const RunArgs& args) {
  auto sections = sections_from_lists(args.sections);
  if (!sections) return base::fail(CommandError::usage(std::move(sections).error()));
  core::CaptureRequest request;
  request.budget = args.full ? std::nullopt : std::optional<std::size_t>(args.budget);
  request.log_paths = args.log_paths;
  request.storage_dirs = args.storage_dirs;
  request.watch_ms = 0;
  request.timeout_ms = args.timeout_ms;
  request.sections = *sections;
  request.redact = !args.no_redact;
  request.bodies = args.bodies;
  return request;
}

// Stops at the first denied log path or storage folder, then tests the endpoint text as typed. An
// empty result means the child may be started.
CommandResult check_before_start(const RunArgs& args, const core::CaptureRequest& request) {
  for (const auto& paths : {request.log_paths, request.storage_dirs}) {
    for (const auto& path : paths) {
      if (auto denied = core::check_path_denied(path); !denied) {
        return base::fail(CommandError::from_capture(std::move(denied).error()));
      }
    }
  }
  if (args.cdp && core::is_denied_text(*args.cdp)) {
    return base::fail(CommandError::from_capture(
        core::CollectError::denied(*args.cdp, std::string(core::DENY_REASON_PROTECTED))));
  }
  return {};
}

// wait_for sets exactly one of the two: an exit code for a child that ended, or still_running with
// no code.
struct Waited {
  std::optional<std::int32_t> exit_code;
  bool still_running = false;
};

// A watch time of zero means waiting until the child ends, however long that takes. Otherwise an
// empty inner result means that the time ran out first, which is no error.
base::Result<Waited, CommandError> wait_for(native::CapturedChild& child, std::uint64_t watch_ms) {
  if (watch_ms == 0) {
    auto code = native::wait_captured_child(child);
    if (!code) return base::fail(CommandError::io(std::move(code).error()));
    return Waited{static_cast<std::int32_t>(*code), false};
  }
  // Far beyond any real wait; keeps the deadline representable.
  constexpr std::uint64_t longest_ms = std::uint64_t{1} << 40;
  // The cap of 2^40 ms is about 34.8 years. In nanoseconds that is about 1.1e18, which still fits
  // a signed 64-bit count with its limit near 9.2e18.
  auto waited =
      native::wait_child_timeout(child, std::chrono::milliseconds(std::min(watch_ms, longest_ms)));
  if (!waited) return base::fail(CommandError::io(std::move(waited).error()));
  if (*waited) return Waited{static_cast<std::int32_t>(**waited), false};
  return Waited{std::nullopt, true};
}

std::string display(const base::Path& path) { return base::path_to_utf8_lossy(path); }

void optional_string(json::Writer& writer, std::string_view key,
                     const std::optional<std::string>& text) {
  writer.key(key);
  if (text) {
    writer.string(*text);
  } else {
    writer.null();
  }
}

// What is reported after writing to an output file. `saved` stays absent without --save, and `out`
// is filled only once the file has been written.
struct RunSummary {
  std::optional<std::int32_t> exit_code;
  std::optional<model::HistoryEntry> saved;
  base::Path out;
  std::uint32_t pid = 0;
  bool redacted = true;
  std::string summary;
};

// Keys are written in alphabetical order and none is left out: a value that is absent becomes
// null, so readers can rely on the same set of keys.
std::string run_json_object(const RunSummary& run) {
  std::string text;
  json::Writer writer(text);
  writer.begin_object();
  writer.key("exit_code");
  if (run.exit_code) {
    writer.integer(*run.exit_code);
  } else {
    writer.null();
  }
  optional_string(
      writer, "json_path",
      run.saved ? std::optional<std::string>(display(run.saved->json_path)) : std::nullopt);
  optional_string(writer, "out_path", display(run.out));
  writer.key("pid");
  writer.unsigned_integer(run.pid);
  writer.key("redacted");
  writer.boolean(run.redacted);
  optional_string(writer, "saved_id",
                  run.saved ? std::optional<std::string>(run.saved->id) : std::nullopt);
  optional_string(writer, "summary", run.summary);
  // Null in two cases: nothing was saved, or the saved entry has no text file.
  optional_string(writer, "txt_path",
                  run.saved && run.saved->txt_path
                      ? std::optional<std::string>(display(*run.saved->txt_path))
                      : std::nullopt);
  writer.end_object();
  return text;
}

// Prints either one JSON object or separate lines, stopping at the first line that cannot be
// written. A saved entry without a text file still gets its "store:" line, with nothing after the
// label.
CommandResult print_out_summary(const RunArgs& args, const RunSummary& run, Output& out) {
  if (args.json) return out.block(run_json_object(run));
  std::vector<std::string> lines{fmt::format("saved: {}", display(run.out))};
  if (run.saved) {
    lines.push_back(fmt::format(
        "store: {}", run.saved->txt_path ? display(*run.saved->txt_path) : std::string()));
    lines.push_back(fmt::format("json: {}", display(run.saved->json_path)));
  }
  lines.push_back(fmt::format("summary: {}", run.summary));
  for (const auto& line : lines) {
    if (auto shown = out.block(line); !shown) return shown;
  }
  return {};
}

CommandResult report(const RunArgs& args, const model::Snapshot& snapshot,
                     const core::CaptureRequest& request, Waited waited, std::uint32_t pid,
                     const core::SnapshotStore& store, Output& out) {
  // Rendered once and used for the store, for plain standard output and for an output file without
  // a JSON extension, so all of them hold the same text.
  std::string text = core::render_snapshot_text(
      snapshot, core::render_options_for(request.budget, request.sections));
  RunSummary run{waited.exit_code, std::nullopt, {}, pid, snapshot.redacted, {}};
  // Saving comes before the output so that the summary line can name the saved id. An entry
  // already saved stays in place if the output file then fails.
  if (args.save) {
    auto saved = core::store_save(store, snapshot, text);
    if (!saved) return base::fail(CommandError::from_store(std::move(saved).error()));
    run.saved = std::move(saved).value();
  }
  // Without an output file the snapshot itself is the output, and --json picks its form. With one,
  // the file's extension alone picks the form and --json affects only the printed summary.
  if (!args.out) return out.block(args.json ? core::render_snapshot_json(snapshot, true) : text);
  std::string content =
      core::has_json_extension(*args.out) ? core::render_snapshot_json(snapshot, true) : text;
  auto written = core::write_output_atomic(*args.out, content);
  if (!written) return base::fail(CommandError::from_output_file(std::move(written).error()));
  run.out = *args.out;
  run.summary =
      core::capture_summary_line(snapshot, run.saved ? run.saved->id : "unsaved", content.size());
  return print_out_summary(args, run, out);
}

}  // namespace

CommandResult run_run(const RunArgs& args, const TargetRouter& router,
                      const core::SnapshotStore& store, Output& out) {
  if (auto refused = check_out_path(args.out); !refused) return refused;
  auto request = run_request(args);
  if (!request) return base::fail(std::move(request).error());
  if (auto refused = check_before_start(args, *request); !refused) return refused;
  native::OutputMirror stdout_mirror;
  native::OutputMirror stderr_mirror;
  if (!args.quiet) {
    // Without an output file the snapshot goes to standard output, so the child's standard output
    // is sent to standard error to keep the two apart. With --quiet both mirrors stay empty.
    stdout_mirror = mirror_to(args.out ? stdout : stderr);
    stderr_mirror = mirror_to(stderr);
  }
  auto buffer = native::new_run_log_buffer();
  // The command must hold at least the program name, since front() on an empty vector is
  // undefined.
  const std::string& program = args.command.front();
  std::vector<std::string> child_args(args.command.begin() + 1, args.command.end());
  auto child = native::spawn_captured_child(program, child_args, stdout_mirror, stderr_mirror,
                                            buffer, native::os::ChildTie::end_with_this_program);
  if (!child) return base::fail(CommandError::from_capture(std::move(child).error()));
  std::uint32_t pid = native::captured_child_pid(*child);
  auto waited = wait_for(*child, args.watch_ms);
  if (!waited) return base::fail(std::move(waited).error());
  RunCapture run{
      waited->exit_code,    program, buffer, *request, args.cdp, pid, waited->still_running,
      args.allow_remote_cdp};
  auto snapshot = router.capture_run_child(run);
  // The child is stopped only after the capture, which needs it alive, and before the result is
  // checked, so that a failed capture stops it too.
  if (waited->still_running) native::stop_captured_child(*child);
  if (!snapshot) return base::fail(CommandError::from_capture(std::move(snapshot).error()));
  return report(args, *snapshot, *request, *waited, pid, store, out);
}

}  // namespace vistrel::cli
