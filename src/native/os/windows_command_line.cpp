#include "native/os/windows_command_line.hpp"

#include <fmt/format.h>

#include "base/text.hpp"

namespace vistrel::native::os {

namespace {

constexpr std::string_view kCmdMetacharacters = "%!^&|<>()\"\r\n";

bool needs_quotes(std::string_view argument) {
  return argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string_view::npos;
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

bool is_batch_program(std::string_view program) {
  std::string_view trimmed = base::trim_white_space_end(program);
  return base::ascii_iends_with(trimmed, ".bat") || base::ascii_iends_with(trimmed, ".cmd");
}

base::Result<void, core::CollectError> check_batch_arguments(std::string_view program,
                                                             const std::vector<std::string>& args) {
  if (!is_batch_program(program)) return {};
  for (const auto& argument : args) {
    if (argument.find_first_of(kCmdMetacharacters) != std::string::npos) {
      return base::fail(core::CollectError::unsupported(
          fmt::format("refusing to pass `{}` to batch file `{}`: cmd.exe would interpret it",
                      argument, program)));
    }
  }
  return {};
}

}  // namespace vistrel::native::os
