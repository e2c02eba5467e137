#pragma once

// The work of vistrel_diff once its arguments are read: a structural diff of two JSON
// snapshots, else the line diff of their texts.

#include "core/store.hpp"
#include "mcp/tool_args.hpp"
#include "mcp/tool_result.hpp"

namespace vistrel::mcp {

ToolResult diff(const DiffToolArgs& args, const core::SnapshotStore& store);

}  // namespace vistrel::mcp
