/*
 * Turns an argument list into an exit status. A parse that ends early prints its own text and
 * returns its own status; otherwise the parsed matches become a Cli, the subcommand runs against
 * standard output, and a failure goes to standard error.
 */
#include "cli/entry.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "base/os_paths.hpp"
#include "cli/standard_stream.hpp"

namespace vistrel::cli {

CommandResult run_cli(const Cli& cli) {
  Output out(stdout);
  return dispatch_command(cli, out);
}

int run_main(const std::vector<std::string>& args) {
  auto env = [](const std::string& name) { return base::env_var(name); };
  ParseOutcome parsed = parse_command_line(cli_command(), VERSION, args, env);
  if (parsed.exit) {
    (void)write_text(parsed.exit->to_stderr ? stderr : stdout, parsed.exit->text);
    return parsed.exit->status;
  }
  Cli cli = cli_from_arg_matches(*parsed.args);
  parsed.args.reset();
  auto result = run_cli(cli);
  if (result) return 0;
  (void)write_text(stderr, fmt::format("error: {}\n", fmt_command_error(result.error())));
  return 1;
}

}  // namespace vistrel::cli
