#pragma once

// The command line of a Windows child: each word quoted so that the standard argument parser
// gives it back unchanged, and the check that keeps batch files (run by cmd.exe, which parses
// the line again by its own rules) away from arguments it would interpret.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "core/collect_error.hpp"

namespace vistrel::native::os {

// Unchanged when it holds no blank and no quote and is not empty; otherwise in quotes, with
// backslashes doubled where they precede a quote or the closing quote.
std::string quote_windows_argument(std::string_view argument);
// The program and the arguments, each quoted, separated by single spaces.
std::string windows_command_line(std::string_view program, const std::vector<std::string>& args);

// ".bat" or ".cmd" in any ASCII case.
bool is_batch_program(std::string_view program);
// `Unsupported` when the program is a batch file and an argument holds a character cmd.exe
// would interpret.
base::Result<void, core::CollectError> check_batch_arguments(std::string_view program,
                                                             const std::vector<std::string>& args);

}  // namespace vistrel::native::os
