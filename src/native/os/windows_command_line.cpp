#include "native/os/windows_command_line.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "native/os/windows_program_search.hpp"

namespace vistrel::native::os {

namespace {

// Expanded even inside quotes: variables (%, and ! when delayed expansion is on) and the quote.
constexpr std::string_view kBatchPathRefused = "%!\"";
// Besides those, the characters that end or escape a command, and line breaks.
constexpr std::string_view kBatchArgumentRefused = "%!^&|<>()\"\r\n";
// The blanks and delimiters that split parameters, and the other characters `cmd /?` lists as
// needing quotes.
constexpr std::string_view kBatchQuoted = " \t,;=&()[]{}^!'+`~";

bool needs_quotes(std::string_view argument) {
  return argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

core::CollectError batch_refusal(std::string_view what) {
  return core::CollectError::unsupported(
      fmt::format("refusing to pass {}: cmd.exe would interpret it", what));
}

base::Result<void, core::CollectError> check_batch_command(std::string_view batch,
                                                           const std::vector<std::string>& args) {
  if (batch.find_first_of(kBatchPathRefused) != std::string_view::npos) {
    return base::fail(batch_refusal(
        fmt::format("batch file path `{}` to cmd.exe", base::escape_control_characters(batch))));
  }
  for (const auto& argument : args) {
    if (argument.find_first_of(kBatchArgumentRefused) != std::string::npos) {
      return base::fail(batch_refusal(fmt::format("`{}` to batch file `{}`",
                                                  base::escape_control_characters(argument),
                                                  base::escape_control_characters(batch))));
    }
  }
  return {};
}

// With /s, cmd.exe takes off the first and the last quote of what follows /c and runs the rest;
// /d keeps the AutoRun commands of the registry out.
std::string batch_command_line(std::string_view batch, const std::vector<std::string>& args) {
  std::string line = fmt::format("cmd.exe /d /s /c \"\"{}\"", batch);
  for (const auto& argument : args) {
    line.push_back(' ');
    line += quote_batch_argument(argument);
  }
  line.push_back('"');
  return line;
}

}  // namespace

std::string quote_windows_argument(std::string_view argument) {
  if (!needs_quotes(argument)) return std::string(argument);
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count double only in front of a quote.
    std::size_t repeat = c == '"' ? backslashes * 2 + 1 : backslashes;
    quoted.append(repeat, '\\');
    quoted.push_back(c);
    backslashes = 0;
  }
  quoted.append(backslashes * 2, '\\');
  quoted.push_back('"');
  return quoted;
}

std::string windows_command_line(std::string_view program, const std::vector<std::string>& args) {
  std::string line = quote_windows_argument(program);
  for (const auto& argument : args) {
    line.push_back(' ');
    line += quote_windows_argument(argument);
  }
  return line;
}

std::string quote_batch_argument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(kBatchQuoted) == std::string_view::npos) {
    return std::string(argument);
  }
  return fmt::format("\"{}\"", argument);
}

bool is_batch_program(std::string_view program) {
  std::string_view name = as_windows_resolves(program);
  return base::ascii_iends_with(name, ".bat") || base::ascii_iends_with(name, ".cmd");
}

base::Result<WindowsLaunch, core::CollectError> windows_launch(std::string_view program,
                                                               std::string_view found,
                                                               const std::vector<std::string>& args,
                                                               std::string_view cmd) {
  if (!is_batch_program(found)) {
    return WindowsLaunch{std::string(found), windows_command_line(program, args)};
  }
  if (auto refused = check_batch_command(found, args); !refused) {
    return base::fail(std::move(refused).error());
  }
  return WindowsLaunch{std::string(cmd), batch_command_line(found, args)};
}

}  // namespace vistrel::native::os
