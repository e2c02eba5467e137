#pragma once

// The program from its arguments to its exit status.

#include <string>
#include <vector>

#include "cli/cli_definition.hpp"
#include "cli/commands.hpp"

namespace vistrel::cli {

// Runs one subcommand with standard output as its result stream.
CommandResult run_cli(const Cli& cli);

// Parses, runs and reports: 0 on success or after help and version, 1 after the "error: {}"
// line, 2 on a usage error.
int run_main(const std::vector<std::string>& args);

}  // namespace vistrel::cli
