/*
 * Loads two snapshot references and compares them. The old reference is resolved first, so its
 * error is the one reported when both are bad. Two JSON snapshots are compared by structure; if
 * either is not JSON, both go through the line diff.
 */
#include "mcp/diff_tool.hpp"

#include <string>
#include <utility>

#include "base/text.hpp"
#include "core/diff.hpp"
#include "core/diff_text.hpp"
#include "core/loaded_diff.hpp"
#include "json/writer.hpp"
#include "mcp/snapshot_resolver.hpp"
#include "mcp/tool_names.hpp"
#include "model/records_json.hpp"

namespace vistrel::mcp {
namespace {

ToolResult structural_diff(const model::Snapshot& old_snapshot, const model::Snapshot& new_snapshot,
                           const DiffToolArgs& args) {
  const model::SnapshotDiff diff = core::diff_snapshots(old_snapshot, new_snapshot, args.sections);
  // The budget is not applied to this form, since cutting JSON at a character count would leave it
  // unparseable.
  if (args.json) return tool_result_text(model::snapshot_diff_json(diff));
  return tool_result_text(core::render_diff_text(diff, args.budget, TOOL_ARGUMENT_HINTS));
}

// Whether the snapshots differ is decided on the whole line diff, before the budget cuts it, so
// that a small budget never reports identical snapshots as changed.
ToolResult line_diff(const core::LoadedSnapshot& old_loaded, const core::LoadedSnapshot& new_loaded,
                     const DiffToolArgs& args) {
  const std::string whole =
      core::diff_loaded_as_text(old_loaded, new_loaded, args.sections, TOOL_ARGUMENT_HINTS);
  const bool unchanged = whole == core::UNCHANGED_TEXT;
  // Without a budget the text stays whole. The cut comes before the text is wrapped in JSON below,
  // so it shortens the "diff" string and leaves the object well formed.
  std::string text = args.budget ? base::truncate_chars(whole, *args.budget) : whole;
  if (!args.json) return tool_result_text(std::move(text));
  const json::Value::Object result{{"diff", std::move(text)}, {"unchanged", unchanged}};
  return tool_result_text(json::to_json_text(result, json::Writer::Layout::pretty));
}

}  // namespace

ToolResult diff(const DiffToolArgs& args, const core::SnapshotStore& store) {
  auto old_loaded = resolve_snapshot_ref(store, args.old_ref);
  if (!old_loaded) return tool_result_error(std::move(old_loaded).error());
  auto new_loaded = resolve_snapshot_ref(store, args.new_ref);
  if (!new_loaded) return tool_result_error(std::move(new_loaded).error());
  // Both checks must come first, because std::get throws when the variant holds another
  // alternative.
  if (old_loaded->is_json() && new_loaded->is_json()) {
    return structural_diff(std::get<core::LoadedSnapshot::Json>(old_loaded->value).snapshot,
                           std::get<core::LoadedSnapshot::Json>(new_loaded->value).snapshot, args);
  }
  return line_diff(*old_loaded, *new_loaded, args);
}

}  // namespace vistrel::mcp
