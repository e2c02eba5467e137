#pragma once

// The tool dispatcher: finds a tool by its exact name, reads its arguments and does its work
// through the capture backend, the store, the renderer and the diff. A call it cannot run as
// asked (unknown tool, bad argument) is an error message, answered as a JSON-RPC error; a
// failure of the work is a tool result marked as an error. Every output goes into the result.

#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "core/capture_backend.hpp"
#include "core/store.hpp"
#include "mcp/tool_args.hpp"
#include "mcp/tool_result.hpp"
#include "model/records.hpp"

namespace vistrel::mcp {

inline constexpr std::string_view NO_TARGETS_HINT =
    "(no targets found; try `vistrel_see` with `pid`, `cdp`, `log_paths`, or `storage_dirs`)";

base::Result<ToolResult, std::string> call_tool(std::string_view name, const Arguments& args,
                                                const core::CaptureBackend& backend,
                                                const core::SnapshotStore& store);

// One line per target, or the hint when there are none.
std::string format_targets_text(std::span<const model::TargetEntry> entries);

}  // namespace vistrel::mcp
