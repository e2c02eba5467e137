/*
 * Takes a capture and turns the snapshot into a tool reply. Both entry points start with
 * guarded_capture and stop at the first failed step, whose message becomes the error result. One
 * renders or compares the snapshot and saves it on demand; the other saves first and builds its
 * answer from the history entry the store returned. The baseline of a diff is looked up before the
 * new snapshot is saved, so a capture is not compared with itself.
 */
#include "mcp/capture_tools.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>

#include "base/path_text.hpp"
#include "core/diff.hpp"
#include "core/diff_text.hpp"
#include "core/render.hpp"
#include "core/store_names.hpp"
#include "core/summary.hpp"
#include "json/writer.hpp"
#include "mcp/guarded_capture.hpp"
#include "model/records_json.hpp"
#include "model/target_json.hpp"

namespace vistrel::mcp {
namespace {

struct SeeOutput {
  std::string text;
  // Against the baseline, or no baseline at all: the capture is saved.
  bool changed = false;
};

core::RenderOptions render_options(const core::CaptureRequest& request) {
  return core::render_options_for(request.budget, request.sections, request.hints);
}

// The budget, sections and hints go to the text renderer only; the JSON form is made without them.
std::string snapshot_output(const model::Snapshot& snapshot, const CaptureToolArgs& args) {
  if (args.json) return core::render_snapshot_json(snapshot, true);
  return core::render_snapshot_text(snapshot, render_options(args.request));
}

// A default-constructed diff holds no differences, so equality with it means nothing changed.
bool is_unchanged(const model::SnapshotDiff& diff) { return diff == model::SnapshotDiff{}; }

base::Result<SeeOutput, std::string> diff_output(const model::Snapshot& snapshot,
                                                 const CaptureToolArgs& args,
                                                 const core::SnapshotStore& store) {
  const std::string key = core::snapshot_target_key(snapshot);
  // There are two layers to check: the result fails when the query fails, and the value inside it
  // is empty when the key has no snapshot yet.
  auto latest = core::store_latest_for_key(store, key);
  if (!latest) {
    return base::fail(fmt::format("failed to query snapshot history: {}", latest.error().text()));
  }
  if (!*latest) {
    // The missing baseline is mentioned in the text form only, since a heading line would make the
    // JSON unparseable. Either way changed is true, which makes the caller store this capture as
    // the baseline.
    if (args.json) return SeeOutput{snapshot_output(snapshot, args), true};
    return SeeOutput{fmt::format("# diff: no previous snapshot for \"{}\"; saved baseline\n{}", key,
                                 snapshot_output(snapshot, args)),
                     true};
  }
  const model::SnapshotDiff diff =
      core::diff_snapshots((*latest)->snapshot, snapshot, args.request.sections);
  const std::string text =
      args.json ? model::snapshot_diff_json(diff)
                : core::render_diff_text(diff, args.request.budget, args.request.hints);
  // Taken from the diff itself and not from the text, which depends on the budget.
  return SeeOutput{text, !is_unchanged(diff)};
}

// A saved path as JSON text, which cannot hold what is not valid Unicode.
base::Result<std::string, std::string> unicode_path(const base::Path& path) {
  auto text = base::path_to_utf8_checked(path);
  if (!text) {
    return base::fail(
        fmt::format("path `{}` is not valid Unicode", base::path_to_utf8_lossy(path)));
  }
  return std::move(*text);
}

// The capture result object, or the message of a path that JSON cannot hold.
base::Result<std::string, std::string> capture_result_json(const model::Snapshot& snapshot,
                                                           const model::HistoryEntry& saved,
                                                           const std::string& summary) {
  auto json_path = unicode_path(saved.json_path);
  if (!json_path) return base::fail(std::move(json_path).error());
  // A missing text path is treated as an empty path, so it does not make the whole reply fail.
  auto txt_path = unicode_path(saved.txt_path.value_or(base::Path()));
  if (!txt_path) return base::fail(std::move(txt_path).error());
  json::Value::Object result;
  result["id"] = saved.id;
  result["json_path"] = std::move(*json_path);
  result["redacted"] = snapshot.redacted;
  result["size_bytes"] = saved.size_bytes;
  result["slug"] = saved.slug;
  result["summary"] = summary;
  // The entry's own kind and label win; the snapshot fills in where the entry has none.
  result["target_kind"] =
      model::target_kind_to_value(saved.target_kind.value_or(snapshot.target.kind));
  result["target_label"] = saved.target_label.value_or(snapshot.target.label);
  result["txt_path"] = std::move(*txt_path);
  return json::to_json_text(result, json::Writer::Layout::pretty);
}

// The lossy conversion cannot fail, so a path that is not valid Unicode still gives an answer
// here, where the JSON form reports an error.
std::string capture_lines(const model::HistoryEntry& saved, const std::string& summary) {
  return fmt::format("saved: {}\njson: {}\nsummary: {}",
                     base::path_to_utf8_lossy(saved.txt_path.value_or(base::Path())),
                     base::path_to_utf8_lossy(saved.json_path), summary);
}

}  // namespace

ToolResult see(const CaptureToolArgs& args, const core::CaptureBackend& backend,
               const core::SnapshotStore& store) {
  auto snapshot = guarded_capture(args.request, backend);
  if (!snapshot) return tool_result_error(std::move(snapshot).error());
  // Without a diff, changed stays false and only args.save leads to a save.
  auto output = args.diff ? diff_output(*snapshot, args, store)
                          : SeeOutput{snapshot_output(*snapshot, args), false};
  if (!output) return tool_result_error(std::move(output).error());
  if (args.save || output->changed) {
    // Rendered again for the store, because the output may hold JSON or a diff and not the
    // snapshot's text.
    const std::string text = core::render_snapshot_text(*snapshot, render_options(args.request));
    if (auto saved = core::store_save(store, *snapshot, text); !saved) {
      return tool_result_error(
          fmt::format("captured snapshot but failed to save: {}", saved.error().text()));
    }
  }
  return tool_result_text(std::move(output->text));
}

ToolResult capture(const CaptureToolArgs& args, const core::CaptureBackend& backend,
                   const core::SnapshotStore& store) {
  auto snapshot = guarded_capture(args.request, backend);
  if (!snapshot) return tool_result_error(std::move(snapshot).error());
  const std::string text = core::render_snapshot_text(*snapshot, render_options(args.request));
  auto saved = core::store_save(store, *snapshot, text);
  if (!saved)
    return tool_result_error(fmt::format("failed to save snapshot: {}", saved.error().text()));
  // The line needs the id and size that the store gave the snapshot, so it can only be built after
  // saving.
  const std::string summary = core::capture_summary_line(*snapshot, saved->id, saved->size_bytes);
  if (!args.json) return tool_result_text(capture_lines(*saved, summary));
  // The snapshot is already stored by now; an error from here on reports a failed reply, not a
  // failed save.
  auto result = capture_result_json(*snapshot, *saved, summary);
  if (!result) {
    return tool_result_error(fmt::format("failed to serialize capture result: {}", result.error()));
  }
  return tool_result_text(std::move(result).value());
}

}  // namespace vistrel::mcp
