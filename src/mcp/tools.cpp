/*
 * Routes a call by tool name to its argument parser and then to the work. A fault in the name or
 * arguments leaves as the error of the returned `Result`, before the backend or store is used,
 * while a failed listing is a successful `Result` holding a tool result marked as an error.
 * Listing is done here; the other tools are handed their parsed arguments.
 */
#include "mcp/tools.hpp"

#include <fmt/format.h>

#include <utility>

#include "core/denylist.hpp"
#include "core/summary.hpp"
#include "core/target_redaction.hpp"
#include "mcp/capture_tools.hpp"
#include "mcp/diff_tool.hpp"
#include "mcp/tool_names.hpp"
#include "model/records_json.hpp"

namespace vistrel::mcp {
namespace {

ToolResult list_targets(const TargetsToolArgs& args, const core::CaptureBackend& backend) {
  auto listed = backend.list_targets(args.cdp_ports);
  if (!listed) return tool_result_error(listed.error().text());
  // Denied targets are removed while their texts are still unmasked, so masking cannot hide what
  // the denylist has to match. Both output formats then share the filtered list.
  auto targets = core::filter_denied_targets(std::move(listed).value());
  if (args.redact) core::redact_target_entries(targets);
  if (args.format == "json") return tool_result_text(model::target_list_json(targets));
  return tool_result_text(format_targets_text(targets));
}

}  // namespace

std::string format_targets_text(std::span<const model::TargetEntry> entries) {
  return core::format_target_lines(entries, NO_TARGETS_HINT);
}

base::Result<ToolResult, std::string> call_tool(std::string_view name, const Arguments& args,
                                                const core::CaptureBackend& backend,
                                                const core::SnapshotStore& store) {
  if (name == TARGETS_TOOL) {
    auto parsed = parse_targets_args(args);
    if (!parsed) return base::fail(std::move(parsed).error());
    return list_targets(*parsed, backend);
  }
  if (name == SEE_TOOL || name == CAPTURE_TOOL) {
    auto parsed = parse_capture_args(args, name == SEE_TOOL);
    if (!parsed) return base::fail(std::move(parsed).error());
    return name == SEE_TOOL ? see(*parsed, backend, store) : capture(*parsed, backend, store);
  }
  if (name == DIFF_TOOL) {
    auto parsed = parse_diff_args(args);
    if (!parsed) return base::fail(std::move(parsed).error());
    return diff(*parsed, store);
  }
  return base::fail(fmt::format("unknown tool `{}`", name));
}

}  // namespace vistrel::mcp
