/*
 * Drives the real command specification through the parser and checks the two possible outcomes:
 * an exit with a status, a stream and a text, or values read into the typed records. `parse`
 * supplies a program path and an environment lookup, and `parse_ok` goes on to
 * `cli_from_arg_matches`. Capture options are followed one step further, through
 * `capture_request_from_flags`, since that is where section lists are read and `--full` removes
 * the budget. The closing tests call the number and port checks directly, with no command line
 * around them.
 */
#include "cli/cli_definition.hpp"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <map>

#include "cli/value_checks.hpp"

namespace vistrel::cli {
namespace {

// Environment held in a map, so a test does not depend on the variables of the process that runs
// it. The function from `lookup` captures `this`, so the `Env` must outlive it.
struct Env {
  std::map<std::string, std::string> vars;
  EnvLookup lookup() const {
    return [this](const std::string& name) -> std::optional<std::string> {
      auto found = vars.find(name);
      // An absent name gives nullopt, which keeps an unset variable distinct from one set to an
      // empty string.
      if (found == vars.end()) return std::nullopt;
      return found->second;
    };
  }
};

// The default `env` is a temporary that lives until the end of the caller's full expression, so
// the pointer captured by `lookup` is still valid while the parser runs.
ParseOutcome parse(std::vector<std::string> args, const Env& env = {}) {
  // Element zero is the program, as in argv. It is a full path here, yet `--version` is expected
  // to print plain `vistrel`.
  args.insert(args.begin(), "/usr/bin/vistrel");
  return parse_command_line(cli_command(), VERSION, args, env.lookup());
}

Cli parse_ok(std::vector<std::string> args, const Env& env = {}) {
  auto outcome = parse(args, env);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns `Cli`.
  EXPECT_TRUE(outcome.args.has_value()) << (outcome.exit ? outcome.exit->text : "");
  // A default `Cli` holds `SeeArgs`, the first alternative. After a failed parse, `std::get` for
  // another record throws and ends the test.
  if (!outcome.args) return Cli{};
  return cli_from_arg_matches(*outcome.args);
}

// Each case must end in an exit with status 2 on standard error; a piece of the message is
// searched for, not the whole text.
TEST(CommandLine, RefusesUsageErrorsWithStatusTwoOnStandardError) {
  // Numbers are plain decimal: a leading space and `0x10` are refused, and 4294967296 is one above
  // the 32-bit maximum for `--pid`. Zero is well formed but out of range, so it gets a different
  // message from `abc`. An empty `--log-path=` is reported as `--log <PATH>`, the name the alias
  // stands for. `run --quiet --` fails because nothing is left for the command.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--store", "D"}, "requires a subcommand"},
      {{"--store", "D", "--store", "E", "history"}, "cannot be used multiple times"},
      {{"--store=", "history"}, "a value is required for '--store <DIR>'"},
      {{"see", "--pid", "0"}, "value must be >= 1"},
      {{"see", "--pid", "abc"}, "invalid positive integer `abc`"},
      {{"see", "--pid", "-1"}, "invalid positive integer `-1`"},
      {{"see", "--pid", "4294967296"}, "invalid positive integer `4294967296`"},
      {{"see", "--pid", " 5"}, "invalid positive integer ` 5`"},
      {{"see", "--pid", "0x10"}, "invalid positive integer `0x10`"},
      {{"see", "--timeout", "0"}, "value must be >= 1"},
      {{"see", "--budget=0"}, "value must be >= 1"},
      {{"see", "--watch", "-1"}, "invalid value '-1' for '--watch <MS>'"},
      {{"see", "--full=true"}, "unexpected value 'true' for '--full'"},
      {{"see", "--json", "--json"}, "cannot be used multiple times"},
      {{"see", "a", "b"}, "unexpected argument 'b'"},
      {{"see", "-x"}, "unexpected argument '-x'"},
      {{"see", "--log", ""}, "a value is required for '--log <PATH>'"},
      {{"see", "--log-path="}, "a value is required for '--log <PATH>'"},
      {{"see", "--cdp"}, "a value is required for '--cdp <ENDPOINT>'"},
      {{"see", "--diff", "--diff"}, "cannot be used multiple times"},
      {{"capture", "--diff"}, "unexpected argument '--diff'"},
      {{"see", "\xff"}, "invalid UTF-8"},
      {{"diff", "a"}, "<NEW>"},
      {{"diff", "a", "b", "c"}, "unexpected argument 'c'"},
      {{"diff", "a", "b", "--budget", "0"}, "value must be >= 1"},
      {{"targets", "--timeout", "0"}, "value must be >= 1"},
      {{"targets", "--json", "--json"}, "cannot be used multiple times"},
      {{"history", "abc"}, "invalid value 'abc'"},
      {{"history", ""}, "invalid value ''"},
      {{"history", "1", "2"}, "unexpected argument '2'"},
      {{"gc", "--days", "1.5"}, "invalid value '1.5'"},
      {{"gc", "--days", "1", "--days", "2"}, "cannot be used multiple times"},
      {{"run"}, "<COMMAND>..."},
      {{"run", "--quiet", "--"}, "<COMMAND>..."},
      {{"run", "--out", "", "x"}, "a value is required for '--out <PATH>'"},
      {{"frobnicate"}, "unrecognized subcommand 'frobnicate'"},
      {{"See"}, "unrecognized subcommand 'See'"},
  };
  for (const auto& [args, needle] : cases) {
    auto outcome = parse(args);
    // ASSERT stops here when there is no exit, since the next lines dereference it.
    ASSERT_TRUE(outcome.exit.has_value()) << args.front();
    EXPECT_EQ(outcome.exit->status, 2) << args.front();
    EXPECT_TRUE(outcome.exit->to_stderr);
    EXPECT_NE(outcome.exit->text.find(needle), std::string::npos)
        << outcome.exit->text << " lacks " << needle;
  }
}

// Help and version requests are exits too, but with status 0 and on standard output.
TEST(CommandLine, PrintsHelpAndVersionOnStandardOutput) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--version"}, "vistrel 0.1.0\n"},
      {{"see", "--version"}, "0.1.0\n"},
      {{"see", "-V"}, "0.1.0\n"},
      {{"help", "see"}, "Capture a target and print compact budgeted"},
      {{"see", "--help"}, "--no-redact"},
      {{"-h"}, "Start the stdio JSON-RPC 2.0 MCP server"},
      {{"help"}, "Override the snapshot store directory"},
  };
  for (const auto& [args, needle] : cases) {
    auto outcome = parse(args);
    ASSERT_TRUE(outcome.exit.has_value());
    EXPECT_EQ(outcome.exit->status, 0);
    EXPECT_FALSE(outcome.exit->to_stderr);
    EXPECT_NE(outcome.exit->text.find(needle), std::string::npos) << outcome.exit->text;
  }
}

// A bare program name prints the same kind of help as `help` does, but as a failure, so a script
// that left out the subcommand sees a non-zero status.
TEST(CommandLine, NoArgumentsPrintsRootHelpAsUsageError) {
  auto outcome = parse_command_line(cli_command(), VERSION, {"vistrel"}, Env{}.lookup());
  ASSERT_TRUE(outcome.exit.has_value());
  EXPECT_EQ(outcome.exit->status, 2);
  EXPECT_TRUE(outcome.exit->to_stderr);
  EXPECT_NE(outcome.exit->text.find("Commands:"), std::string::npos);
}

// `--log-path` and `--section` are still accepted by the parser, as `ReadsCaptureOptions` shows;
// the help text just must not list them.
TEST(CommandLine, HiddenAliasesStayOutOfHelp) {
  auto outcome = parse({"see", "--help"});
  ASSERT_TRUE(outcome.exit.has_value());
  EXPECT_EQ(outcome.exit->text.find("log-path"), std::string::npos);
  // The trailing space matters: without it the search would also match the visible `--sections`.
  EXPECT_EQ(outcome.exit->text.find("--section "), std::string::npos);
  EXPECT_NE(outcome.exit->text.find("[default: 12000]"), std::string::npos);
}

// Pins the defaults at the far end of the path, in the request rather than in the flags.
TEST(CommandLine, ReadsSeeDefaultsIntoTheRequest) {
  Cli cli = parse_ok({"see"});
  const auto& see = std::get<SeeArgs>(cli.command);
  auto request = capture_request_from_flags(see.capture);
  ASSERT_TRUE(request.has_value());
  EXPECT_FALSE(request->target || request->cdp || request->pid);
  EXPECT_EQ(request->budget, std::optional<std::size_t>(12000));
  EXPECT_EQ(request->watch_ms, 0u);
  EXPECT_EQ(request->timeout_ms, 5000u);
  // With no section list the result equals a default-built set, which means all four sections.
  EXPECT_EQ(request->sections, model::SectionSet{});
  // The option is negative and the request field positive, so an absent `--no-redact` has to come
  // out as true.
  EXPECT_TRUE(request->redact);
  EXPECT_FALSE(request->bodies || request->allow_remote_cdp);
  EXPECT_FALSE(cli.store_dir.has_value());
}

// One long command line covers repeated options, aliases, both value forms (`--log c` and
// `--log=c`) and a target that looks like an option.
TEST(CommandLine, ReadsCaptureOptions) {
  // `--` ends the options, so `-odd` is taken as the target; without it a leading dash is refused,
  // as `-x` is above.
  Cli cli = parse_ok({"see", "--full", "--budget", "500", "--pid", "+42", "--log", "a.log",
                      "--log-path", "b.log", "--log=c.log", "--sections", "UI", "--section", "logs",
                      "--no-redact", "--bodies", "--", "-odd"});
  const auto& see = std::get<SeeArgs>(cli.command);
  auto request = capture_request_from_flags(see.capture);
  ASSERT_TRUE(request.has_value());
  // `--full` wins over `--budget 500`: an empty budget means no limit.
  EXPECT_FALSE(request->budget.has_value());
  EXPECT_EQ(request->pid, std::optional<std::uint32_t>(42));
  ASSERT_EQ(request->log_paths.size(), 3u);
  // An option and its alias fill one list in command-line order, so the path given by `--log-path`
  // sits between the two given by `--log`.
  EXPECT_EQ(request->log_paths[1], base::Path("b.log"));
  // `UI` and `logs` come from two separate options and are joined into one set; letter case is
  // ignored.
  EXPECT_EQ(request->sections, (model::SectionSet{true, true, false, false}));
  EXPECT_FALSE(request->redact);
  EXPECT_TRUE(request->bodies);
  EXPECT_EQ(request->target, std::optional<std::string>("-odd"));
}

// The parser accepts any section text, so `parse_ok` succeeds and the fault first appears when the
// request is built. These inputs therefore do not take the status 2 exit.
TEST(CommandLine, SectionListFaultsAreLeftToTheCommand) {
  // A lone comma is a list that names nothing, which is an error, unlike no list at all. In
  // `foo,all` the unknown name comes first and is reported.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {",", "at least one section must be enabled"},
      {"foo", "unknown section `foo`"},
      {"foo,all", "unknown section `foo`"},
  };
  for (const auto& [list, message] : cases) {
    Cli cli = parse_ok({"see", "--sections", list});
    auto request = capture_request_from_flags(std::get<SeeArgs>(cli.command).capture);
    ASSERT_FALSE(request.has_value());
    EXPECT_NE(request.error().find(message), std::string::npos) << request.error();
  }
  // Order decides: `all` is met before `foo`, so the unknown name after it causes no error.
  Cli cli = parse_ok({"see", "--sections", "all,foo"});
  EXPECT_TRUE(capture_request_from_flags(std::get<SeeArgs>(cli.command).capture).has_value());
}

// The store option may stand before or after the subcommand, and it takes precedence over
// `VISTREL_HOME`.
TEST(CommandLine, StoreIsGlobalAndFallsBackToTheEnvironment) {
  EXPECT_EQ(parse_ok({"--store", "D", "history"}).store_dir, base::Path("D"));
  EXPECT_EQ(parse_ok({"history", "--store", "D"}).store_dir, base::Path("D"));
  Env env{{{"VISTREL_HOME", "E"}}};
  EXPECT_EQ(parse_ok({"history"}, env).store_dir, base::Path("E"));
  EXPECT_EQ(parse_ok({"--store", "D", "history"}, env).store_dir, base::Path("D"));
}

// The first word that is not an option of `run` starts the child command, and from there on
// everything is passed through unread.
TEST(CommandLine, RunTakesItsCommandVerbatim) {
  // In `run --quiet node app.js --quiet` the first flag belongs to `run` and the second to `node`.
  // A `--` before the command is dropped, but one after `node` is kept. `--pid` is no option of
  // `run`, so it starts the command itself, and so does an empty string.
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
      {{"run", "--", "node", "server.js", "--port", "3000"},
       {"node", "server.js", "--port", "3000"}},
      {{"run", "node", "server.js", "--port", "3000"}, {"node", "server.js", "--port", "3000"}},
      {{"run", "--quiet", "node", "app.js", "--quiet"}, {"node", "app.js", "--quiet"}},
      {{"run", "node", "--", "x"}, {"node", "--", "x"}},
      {{"run", "--pid", "5", "node"}, {"--pid", "5", "node"}},
      {{"run", "", "x"}, {"", "x"}},
  };
  for (const auto& [args, command] : cases) {
    Cli cli = parse_ok(args);
    EXPECT_EQ(std::get<RunArgs>(cli.command).command, command);
  }
  EXPECT_TRUE(std::get<RunArgs>(parse_ok({"run", "--quiet", "x", "--quiet"}).command).quiet);
  // `--cdp=` is kept as a present but empty value, whereas an empty `--log` is a usage error.
  EXPECT_EQ(std::get<RunArgs>(parse_ok({"run", "--cdp=", "x"}).command).cdp,
            std::optional<std::string>(""));
}

// Covers the records of the commands that list, compare or clean up, with their defaults and a few
// given values.
TEST(CommandLine, ReadsListingOptions) {
  auto history = std::get<HistoryArgs>(parse_ok({"history"}).command);
  EXPECT_EQ(history.limit, 20u);
  EXPECT_EQ(std::get<HistoryArgs>(parse_ok({"history", "+5"}).command).limit, 5u);
  auto gc = std::get<GcArgs>(parse_ok({"gc"}).command);
  EXPECT_EQ(gc.days, 7u);
  EXPECT_EQ(gc.max_mb, 200u);
  auto targets = std::get<TargetsArgs>(parse_ok({"targets", "--cdp", "9222,9229"}).command);
  EXPECT_EQ(targets.timeout_ms, 250u);
  // The port list is stored as typed; splitting and range checks wait for `parse_cdp_ports` in
  // `run_targets`.
  EXPECT_EQ(targets.cdp_ports, std::vector<std::string>{"9222,9229"});
  EXPECT_FALSE(targets.no_redact);
  EXPECT_TRUE(std::get<TargetsArgs>(parse_ok({"targets", "--no-redact"}).command).no_redact);
  auto diff = std::get<DiffArgs>(
      parse_ok({"diff", "", "b", "--full", "--budget", "100", "--section", "ui"}).command);
  // An empty reference passes the parser, since references are resolved when the command runs.
  EXPECT_EQ(diff.old_ref, "");
  // Here `--full` leaves the budget in the record; `run_diff` is what discards it.
  EXPECT_EQ(diff.budget, std::optional<std::size_t>(100));
  EXPECT_TRUE(diff.full);
}

TEST(ValueChecks, PositiveNumbers) {
  // Leading zeros do not switch to octal.
  EXPECT_EQ(*parse_positive_u32("007"), 7u);
  EXPECT_EQ(*parse_positive_u32("4294967295"), 4294967295u);
  EXPECT_EQ(*parse_positive_u64("18446744073709551615"), 18446744073709551615u);
  // The last value is one above the 64-bit maximum accepted just before; overflow gets the same
  // message as bad syntax.
  for (const char* bad : {"", "+", "-1", "++1", "1 ", "1e3", "18446744073709551616"}) {
    auto parsed = parse_positive_u64(bad);
    ASSERT_FALSE(parsed.has_value()) << bad;
    EXPECT_EQ(parsed.error(), fmt::format("invalid positive integer `{}`", bad));
  }
  // `+0` is a well-formed number, so it fails on range, while `+` alone fails on syntax.
  EXPECT_EQ(parse_positive_u64("+0").error(), "value must be >= 1");
}

TEST(ValueChecks, CdpPortLists) {
  using Ports = std::vector<std::uint16_t>;
  // Values are split at commas, trimmed and joined, keeping the first occurrence of each port:
  // `9222,9229` and `9333 , 9222` give 9222, 9229, 9333. Blank pieces are skipped, so ` , ,` gives
  // an empty list. `+9222` and `09222` are the same number and count once.
  const std::vector<std::pair<std::vector<std::string>, Ports>> good = {
      {{"9222,9229", "9333 , 9222"}, {9222, 9229, 9333}},
      {{"9222", "9222"}, {9222}},
      {{}, {}},
      {{""}, {}},
      {{" , ,"}, {}},
      {{"+9222", "09222", "65535"}, {9222, 65535}},
  };
  for (const auto& [values, ports] : good) EXPECT_EQ(*parse_cdp_ports(values), ports);
  // Zero in any spelling gets the range message, while 65536 gets the message for invalid ports.
  // The text quotes the trimmed piece at fault, not the whole value: `9222,abc` reports `abc`.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"0", "CDP port must be between 1 and 65535"},
      {"00000", "CDP port must be between 1 and 65535"},
      {"65536", "invalid CDP port `65536` (expected 1..=65535)"},
      {"12345678901234567890", "invalid CDP port `12345678901234567890` (expected 1..=65535)"},
      {"9222,abc", "invalid CDP port `abc` (expected 1..=65535)"},
      {" x ", "invalid CDP port `x` (expected 1..=65535)"},
      {"1 2", "invalid CDP port `1 2` (expected 1..=65535)"},
      {"1;2", "invalid CDP port `1;2` (expected 1..=65535)"},
      {"-1", "invalid CDP port `-1` (expected 1..=65535)"},
      {"+", "invalid CDP port `+` (expected 1..=65535)"},
  };
  for (const auto& [value, message] : bad) EXPECT_EQ(parse_cdp_ports({value}).error(), message);
}

}  // namespace
}  // namespace vistrel::cli
