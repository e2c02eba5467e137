#pragma once

// The command line of a Windows child. A program gets each word quoted so that the standard
// argument parser gives it back unchanged. A batch file runs through cmd.exe, which parses the
// line by its own rules, so it gets cmd.exe's quoting and is kept away from what cmd.exe would
// interpret.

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

// Unchanged when it is not empty and holds none of the blanks, delimiters and other characters
// that cmd.exe wants quoted; otherwise in quotes. Nothing inside is escaped: cmd.exe undoes no
// escape, and an argument holding a quote is refused before it gets here.
std::string quote_batch_argument(std::string_view argument);

// ".bat" or ".cmd" in any ASCII case, as Windows resolves the name.
bool is_batch_program(std::string_view program);

// What CreateProcessW is given.
struct WindowsLaunch {
  std::string application;
  std::string command_line;
};

// The launch of `program`, typed by the user and found at `found`: the file itself with the
// arguments quoted by the standard rules, or, for a batch file, the system's cmd.exe at `cmd`
// given the quoted batch path and its arguments quoted by cmd.exe's rules. `Unsupported` when the
// batch path or an argument holds a character cmd.exe would interpret.
base::Result<WindowsLaunch, core::CollectError> windows_launch(std::string_view program,
                                                               std::string_view found,
                                                               const std::vector<std::string>& args,
                                                               std::string_view cmd);

}  // namespace vistrel::native::os
