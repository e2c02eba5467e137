#pragma once

// The work of the two capture tools once their arguments are read.

#include "core/capture_backend.hpp"
#include "core/store.hpp"
#include "mcp/tool_args.hpp"
#include "mcp/tool_result.hpp"

namespace vistrel::mcp {

// vistrel_see: the text, the JSON or the diff against the latest saved snapshot of the target;
// saves when asked or when the capture changed against that baseline (or had none).
ToolResult see(const CaptureToolArgs& args, const core::CaptureBackend& backend,
               const core::SnapshotStore& store);

// vistrel_capture: always saves; answers the saved paths and the summary line, or the capture
// result object.
ToolResult capture(const CaptureToolArgs& args, const core::CaptureBackend& backend,
                   const core::SnapshotStore& store);

}  // namespace vistrel::mcp
