#pragma once

// The eight subcommands and their dispatch. Each writes its result blocks through `out` and
// returns success or the CommandError that main prints.

#include "base/result.hpp"
#include "cli/cli_definition.hpp"
#include "cli/command_error.hpp"
#include "cli/output.hpp"
#include "core/store.hpp"

namespace vistrel::cli {

using CommandResult = base::Result<void, CommandError>;

// Opens the store (every subcommand, before any work), then runs the subcommand.
CommandResult dispatch_command(const Cli& cli, Output& out);

// An empty or absent option opens the default store; a given one must pass the denylist.
base::Result<core::SnapshotStore, CommandError> open_store(const std::optional<base::Path>& dir);

// The text listing of `history`.
std::string format_history_lines(const std::vector<model::HistoryEntry>& entries);

// The text cut to `budget` characters, the last one "…" when cut above a budget of 1.
std::string truncate_with_ellipsis(std::string_view text, std::optional<std::size_t> budget);

}  // namespace vistrel::cli
