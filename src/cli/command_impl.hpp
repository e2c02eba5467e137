#pragma once

// The subcommands that capture or serve, each in its own file; dispatch_command calls them.

#include "cli/cli_definition.hpp"
#include "cli/commands.hpp"
#include "cli/output.hpp"
#include "cli/router.hpp"
#include "core/store.hpp"

namespace vistrel::cli {

CommandResult run_see(const SeeArgs& args, const TargetRouter& router,
                      const core::SnapshotStore& store, Output& out);
CommandResult run_capture_command(const CaptureArgs& args, const TargetRouter& router,
                                  const core::SnapshotStore& store, Output& out);
CommandResult run_run(const RunArgs& args, const TargetRouter& router,
                      const core::SnapshotStore& store, Output& out);
CommandResult run_mcp(const TargetRouter& router, const core::SnapshotStore& store);

// Refuses an `--out` path that the denylist protects.
CommandResult check_out_path(const std::optional<base::Path>& out);

}  // namespace vistrel::cli
