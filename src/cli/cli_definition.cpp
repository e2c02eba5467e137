/*
 * Builds the command table for the argument parser and turns parsed values back into typed
 * arguments. Small helpers assemble option specs by wrapping one another, command builders group
 * them, and the finished tree is built once and shared. On the way back, values are looked up by
 * the id strings the specs declare, so an id changed on one side alone reads as an absent option
 * without a compile error. Numbers arrive as text and rely on the checks attached to their specs.
 * A last step turns capture flags into a capture request and can fail on a bad section list.
 */
#include "cli/cli_definition.hpp"

#include <limits>

#include "base/decimal.hpp"
#include "cli/value_checks.hpp"
#include "model/section_set.hpp"

namespace vistrel::cli {

namespace {

// kind keeps its default, Flag, so the option takes no value and is read back with has(). name is
// what the user types and id the key of the parsed value: no-redact is stored as no_redact.
OptionSpec flag(std::string name, std::string id, std::string help) {
  OptionSpec option;
  option.id = std::move(id);
  option.name = std::move(name);
  option.help = std::move(help);
  return option;
}

// Starts from a flag and makes it take a value by changing its kind. value_name is the placeholder
// for that value, such as MS or PATH.
OptionSpec valued(std::string name, std::string id, ValueKind kind, std::string value_name,
                  std::string help) {
  OptionSpec option = flag(std::move(name), std::move(id), std::move(help));
  option.kind = kind;
  option.value_name = std::move(value_name);
  return option;
}

// Takes and returns the option by value, so the helpers can be nested. A nullopt default keeps
// absence visible: pid has no value when it is not given, whereas budget then reads as 12000.
OptionSpec checked(OptionSpec option, ValueCheck check, std::optional<std::string> default_text) {
  option.check = std::move(check);
  option.default_text = std::move(default_text);
  return option;
}

// Replaces the alias list instead of adding to it, so pass the aliases in one call.
OptionSpec repeatable(OptionSpec option, std::vector<std::string> hidden_aliases = {}) {
  option.repeatable = true;
  option.hidden_aliases = std::move(hidden_aliases);
  return option;
}

constexpr const char* kSectionsCaptureHelp =
    "Comma-separated sections to capture (`ui,logs,network,storage` or `all`)";

// A user can repeat the option and also put several names in one value; sections_from_lists merges
// both forms, so --sections ui,logs --section network becomes ui,logs,network. No check is
// attached here, so a wrong name surfaces when the joined list is parsed.
OptionSpec sections_option(std::string help) {
  return repeatable(valued("sections", "sections", ValueKind::Text, "LIST", std::move(help)),
                    {"section"});
}

// The default is a parameter because callers differ: 5000 ms for a collector, 250 ms for a port
// probe.
OptionSpec timeout_option(std::string help, std::string default_text) {
  return checked(valued("timeout", "timeout_ms", ValueKind::Text, "MS", std::move(help)),
                 check_positive_u64, std::move(default_text));
}

// Because of the 12000 default, leaving the option out does not lift the limit; --full does.
OptionSpec budget_option() {
  return checked(valued("budget", "budget", ValueKind::Text, "CHARS",
                        "Character budget for compact `.vistrel.txt` rendering"),
                 check_positive_u64, "12000");
}

// Uses the unsigned check, not the positive one of the timeouts, because 0 is the default here and
// has a meaning of its own: for run it captures on child exit.
OptionSpec watch_option(std::string help) {
  return checked(valued("watch", "watch_ms", ValueKind::Text, "MS", std::move(help)),
                 check_unsigned_u64, "0");
}

OptionSpec storage_option() {
  return repeatable(
      valued("storage-dir", "storage_dirs", ValueKind::Path, "PATH",
             "Local app storage directory to inspect read-only into `[storage]` (repeatable)"));
}

OptionSpec json_option(std::string help) { return flag("json", "json", std::move(help)); }

const char* const kJsonSnapshotHelp = "Output canonical JSON instead of compact `.vistrel.txt`";
const char* const kJsonListHelp = "Output JSON instead of text";
const char* const kAllowRemoteHelp =
    "Explicitly allow non-loopback CDP hosts (disabled by default)";
const char* const kSaveHelp = "Also persist the captured snapshot into the local store";

// Shared by see and capture, which append their own options to the returned list.
// capture_flags_from_arg_matches reads these ids, so a new option means extending both functions
// and CaptureFlags.
std::vector<OptionSpec> capture_flag_options() {
  return {
      valued("cdp", "cdp", ValueKind::Text, "ENDPOINT",
             "Explicit CDP endpoint (`port`, `host:port`, `http://...`, or `ws://...`)"),
      flag("allow-remote-cdp", "allow_remote_cdp", kAllowRemoteHelp),
      checked(valued("pid", "pid", ValueKind::Text, "PID", "Explicit native OS process ID"),
              check_positive_u32, std::nullopt),
      repeatable(valued("log", "log_paths", ValueKind::Path, "PATH",
                        "Local log file path to tail into `[logs]` (repeatable)"),
                 {"log-path"}),
      storage_option(),
      sections_option(kSectionsCaptureHelp),
      watch_option("Milliseconds to collect live console/network events before snapshotting"),
      timeout_option("Per-collector timeout in milliseconds", "5000"),
      budget_option(),
      flag("full", "full", "Disable character budget truncation"),
      json_option(kJsonSnapshotHelp),
      flag("bodies", "bodies", "Include truncated network response body previews (CDP only)"),
      flag("no-redact", "no_redact",
           "Disable secret value redaction (prints `[WARNING: redaction disabled]`)"),
  };
}

// required stays false, so a capture can be requested without a target; the request then carries
// an empty optional.
PositionalSpec target_positional() {
  PositionalSpec target;
  target.id = "target";
  target.value_name = "TARGET";
  target.help =
      "Target selector: window title substring, `cdp:<query>`, `http://`/`ws://`, target ID, or "
      "exe name";
  return target;
}

CommandSpec command(std::string name, std::string description) {
  CommandSpec result;
  result.name = std::move(name);
  result.description = std::move(description);
  return result;
}

CommandSpec see_command() {
  CommandSpec see =
      command("see", "Capture a target and print compact budgeted `.vistrel.txt` (or JSON / diff)");
  see.positionals = {target_positional()};
  see.options = capture_flag_options();
  see.options.push_back(flag(
      "diff", "diff",
      "Compare against the latest saved snapshot for the same target (saving baseline/latest)"));
  see.options.push_back(flag("save", "save", kSaveHelp));
  see.options.push_back(valued("out", "out", ValueKind::Path, "PATH",
                               "Also write the rendered output to this file path"));
  return see;
}

CommandSpec capture_command() {
  CommandSpec capture = command(
      "capture",
      "Capture a target, save `.json` + `.txt` snapshots, and print paths + 1-line summary");
  capture.positionals = {target_positional()};
  capture.options = capture_flag_options();
  capture.options.push_back(
      valued("out", "out", ValueKind::Path, "PATH",
             "Also write the captured `.vistrel.txt` (or JSON) to this file path"));
  return capture;
}

// id doubles as the placeholder, so OLD is both lookup key and value name. Callers that want
// another key overwrite id afterwards, as run and history do.
PositionalSpec positional(std::string id, std::string help, bool required) {
  PositionalSpec result;
  // Copied before the next line moves id away; in the other order value_name would be read from a
  // moved-from string.
  result.value_name = id;
  result.id = std::move(id);
  result.help = std::move(help);
  result.required = required;
  return result;
}

CommandSpec diff_command() {
  CommandSpec diff =
      command("diff", "Compare two saved snapshots (by snapshot ID or `.json`/`.txt` file path)");
  diff.positionals = {
      positional("OLD", "Baseline snapshot ID or path to a saved `.json`/`.txt` snapshot", true),
      positional("NEW", "Newer snapshot ID or path to a saved `.json`/`.txt` snapshot", true)};
  // The budget has no default here, unlike in the capture commands, so DiffArgs can tell an absent
  // budget from a given one.
  diff.options = {
      sections_option("Comma-separated sections to compare (`ui,logs,network,storage` or `all`)"),
      checked(valued("budget", "budget", ValueKind::Text, "CHARS",
                     "Optional character budget for rendered diff output"),
              check_positive_u64, std::nullopt),
      flag("full", "full", "Disable diff character budget truncation"),
      json_option("Output structured JSON diff instead of compact text")};
  return diff;
}

CommandSpec targets_command() {
  CommandSpec targets = command(
      "targets",
      "List discoverable CDP targets and visible desktop windows (excluding ADR-006 denylist)");
  // --cdp differs from the option of that name in see: it is repeatable and stored under
  // cdp_ports, not as one endpoint under cdp. Values are passed on unsplit, so 9222,9223 is still
  // one string in TargetsArgs.
  targets.options = {
      repeatable(valued("cdp", "cdp_ports", ValueKind::Text, "PORT",
                        "Local loopback CDP port(s) to probe (repeatable or comma-separated)")),
      timeout_option("Per-port CDP probe timeout in milliseconds", "250"),
      json_option(kJsonListHelp),
      flag("no-redact", "no_redact", "Disable secret value redaction in listed URLs and titles")};
  return targets;
}

// Has its own option list instead of capture_flag_options: there is no target or pid, and out,
// save and quiet are added. A new capture option that run should accept too has to be added here
// and in run_args_from_arg_matches.
CommandSpec run_command() {
  CommandSpec run = command(
      "run", "Spawn a command, tee stdout/stderr into `[logs]`, and snapshot on `--watch` or exit");
  run.options = {
      valued("out", "out", ValueKind::Path, "PATH",
             "Write the captured snapshot to this file path instead of stdout"),
      watch_option(
          "Capture while the child is running after this delay (ms); `0` captures on child exit"),
      valued("cdp", "cdp", ValueKind::Text, "ENDPOINT",
             "Explicit CDP endpoint to attach while capturing the child"),
      flag("allow-remote-cdp", "allow_remote_cdp", kAllowRemoteHelp),
      repeatable(valued("log", "log_paths", ValueKind::Path, "PATH",
                        "Additional local log file path to tail into `[logs]` (repeatable)"),
                 {"log-path"}),
      storage_option(),
      sections_option(kSectionsCaptureHelp),
      timeout_option("Per-collector timeout in milliseconds", "5000"),
      budget_option(),
      flag("full", "full", "Disable character budget truncation"),
      flag("save", "save", kSaveHelp),
      json_option(kJsonSnapshotHelp),
      flag("bodies", "bodies", "Include truncated network response body previews (CDP only)"),
      flag("no-redact", "no_redact",
           "Disable secret value redaction (prints `[WARNING: redaction disabled]`)"),
      flag("quiet", "quiet",
           "Do not mirror child stdout/stderr to the terminal (still captured into `[logs]`)")};
  PositionalSpec child =
      positional("COMMAND", "Command and arguments to execute (pass after `--`)", true);
  // Replaces the key COMMAND with the lower-case one that run_args_from_arg_matches looks up; the
  // placeholder stays COMMAND.
  child.id = "command";
  // From the first command word on, arguments belong to the child. In run --quiet tool --json,
  // quiet is set for run, while tool and --json go into the command list.
  child.trailing = true;
  run.positionals = {child};
  return run;
}

CommandSpec history_command() {
  CommandSpec history = command("history", "List recently saved snapshots in the local store");
  PositionalSpec limit =
      positional("LIMIT", "Maximum number of recent snapshots to display (default: 20)", false);
  limit.id = "limit";
  // The help text above repeats this 20 by hand, so the two have to change together.
  limit.default_text = "20";
  limit.check = check_unsigned_u64;
  history.positionals = {limit};
  history.options = {json_option(kJsonListHelp)};
  return history;
}

CommandSpec gc_command() {
  CommandSpec gc = command("gc", "Prune old or oversized snapshots from the local store");
  // Both limits have defaults, so a bare gc still carries 7 days and 200 MiB.
  gc.options = {checked(valued("days", "days", ValueKind::Text, "DAYS",
                               "Remove snapshots older than this many days"),
                        check_unsigned_u64, "7"),
                checked(valued("max-mb", "max_mb", ValueKind::Text, "MAX_MB",
                               "Maximum total snapshot store size in MiB"),
                        check_unsigned_u64, "200"),
                json_option(kJsonListHelp)};
  return gc;
}

// Root options and subcommand options end up in one map of values, so an id on the root must not
// be reused by a subcommand.
CommandSpec build_cli_command() {
  CommandSpec root = command("vistrel", "CLI and MCP entrypoint for vistrel.");
  OptionSpec store = valued("store", "store_dir", ValueKind::Path, "DIR",
                            "Override the snapshot store directory (defaults to `~/.vistrel`)");
  // Consulted when --store is not given. The value arrives under store_dir either way, so readers
  // need not know its source.
  store.env = "VISTREL_HOME";
  root.options = {store};
  root.subcommands = {see_command(),
                      capture_command(),
                      diff_command(),
                      targets_command(),
                      run_command(),
                      history_command(),
                      gc_command(),
                      command("mcp",
                              "Start the stdio JSON-RPC 2.0 MCP server (`vistrel_targets`, "
                              "`vistrel_see`, `vistrel_capture`, `vistrel_diff`)")};
  return root;
}

// Absent and unparsable values both give 0, while "250" gives 250. Bad text is expected to have
// been rejected by the option's check before this point; where absence matters, use
// optional_number.
std::uint64_t number(const ParsedArgs& args, const std::string& id) {
  return base::parse_unsigned_decimal(args.first(id).value_or("0"),
                                      std::numeric_limits<std::uint64_t>::max())
      .value_or(0);
}

// Tests presence first, because number() would turn an absent option into 0. For diff, no --budget
// gives nullopt and --budget 500 gives 500.
std::optional<std::uint64_t> optional_number(const ParsedArgs& args, const std::string& id) {
  if (!args.has(id)) return std::nullopt;
  return number(args, id);
}

// Keeps command-line order and duplicates; an option that was not given yields an empty list.
std::vector<base::Path> paths(const ParsedArgs& args, const std::string& id) {
  std::vector<base::Path> list;
  for (const auto& value : args.all(id)) list.push_back(base::path_from_utf8(value));
  return list;
}

std::optional<base::Path> optional_path(const ParsedArgs& args, const std::string& id) {
  auto value = args.first(id);
  if (!value) return std::nullopt;
  return base::path_from_utf8(*value);
}

// Serves see and capture alike; what they don't share, such as diff and save, is read by the
// caller.
CaptureFlags capture_flags_from_arg_matches(const ParsedArgs& args) {
  CaptureFlags flags;
  flags.target = args.first("target");
  flags.cdp = args.first("cdp");
  flags.allow_remote_cdp = args.has("allow_remote_cdp");
  // The cast narrows 64 bits to 32 and would silently drop high bits; it relies on the
  // check_positive_u32 attached to the pid option.
  if (auto pid = optional_number(args, "pid")) flags.pid = static_cast<std::uint32_t>(*pid);
  flags.log_paths = paths(args, "log_paths");
  flags.storage_dirs = paths(args, "storage_dirs");
  flags.sections = args.all("sections");
  flags.watch_ms = number(args, "watch_ms");
  flags.timeout_ms = number(args, "timeout_ms");
  flags.budget = static_cast<std::size_t>(number(args, "budget"));
  flags.full = args.has("full");
  flags.json = args.has("json");
  flags.bodies = args.has("bodies");
  flags.no_redact = args.has("no_redact");
  return flags;
}

// Reads the ids declared in run_command. Options that run shares with see and capture keep the
// same ids, so a key means the same in both readers.
RunArgs run_args_from_arg_matches(const ParsedArgs& args) {
  RunArgs run;
  run.out = optional_path(args, "out");
  run.watch_ms = number(args, "watch_ms");
  run.cdp = args.first("cdp");
  run.allow_remote_cdp = args.has("allow_remote_cdp");
  run.log_paths = paths(args, "log_paths");
  run.storage_dirs = paths(args, "storage_dirs");
  run.sections = args.all("sections");
  run.timeout_ms = number(args, "timeout_ms");
  run.budget = static_cast<std::size_t>(number(args, "budget"));
  run.full = args.has("full");
  run.save = args.has("save");
  run.json = args.has("json");
  run.bodies = args.has("bodies");
  run.no_redact = args.has("no_redact");
  run.quiet = args.has("quiet");
  // The program and its arguments stay separate strings in the given order; nothing is joined or
  // split here.
  run.command = args.all("command");
  return run;
}

// The names compared here must match those in build_cli_command. Most structs are filled by
// position, so swapping two booleans such as json and no_redact would still compile.
CliCommand cli_command_from_arg_matches(const ParsedArgs& args) {
  const std::string& name = args.subcommand;
  if (name == "see") {
    return SeeArgs{capture_flags_from_arg_matches(args), args.has("diff"), args.has("save"),
                   optional_path(args, "out")};
  }
  if (name == "capture") {
    return CaptureArgs{capture_flags_from_arg_matches(args), optional_path(args, "out")};
  }
  if (name == "diff") {
    auto budget = optional_number(args, "budget");
    // OLD and NEW are required positionals, so the empty fallback merely unwraps the optional.
    return DiffArgs{
        args.first("OLD").value_or(""),
        args.first("NEW").value_or(""),
        args.all("sections"),
        budget ? std::optional<std::size_t>(static_cast<std::size_t>(*budget)) : std::nullopt,
        args.has("full"),
        args.has("json")};
  }
  if (name == "targets") {
    return TargetsArgs{args.all("cdp_ports"), number(args, "timeout_ms"), args.has("json"),
                       args.has("no_redact")};
  }
  if (name == "run") return run_args_from_arg_matches(args);
  if (name == "history") {
    return HistoryArgs{static_cast<std::size_t>(number(args, "limit")), args.has("json")};
  }
  if (name == "gc") return GcArgs{number(args, "days"), number(args, "max_mb"), args.has("json")};
  // What is left is mcp, which has no options of its own. A subcommand added to the table without
  // a branch above would also land here and be taken for mcp.
  return McpArgs{};
}

}  // namespace

// Built on the first call, and the language makes that initialisation thread-safe. The reference
// stays valid for the rest of the program, so pointers into the tree may be kept.
const CommandSpec& cli_command() {
  static const CommandSpec root = build_cli_command();
  return root;
}

Cli cli_from_arg_matches(const ParsedArgs& args) {
  return Cli{optional_path(args, "store_dir"), cli_command_from_arg_matches(args)};
}

// An empty list of lists gives a default SectionSet without parsing. Otherwise the entries are
// joined with commas and parsed once: "ui,logs" and "network" become ui,logs,network.
base::Result<model::SectionSet, std::string> sections_from_lists(
    const std::vector<std::string>& lists) {
  if (lists.empty()) return model::SectionSet{};
  std::string joined;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    if (i > 0) joined += ',';
    joined += lists[i];
  }
  return model::parse_sections(joined);
}

// Sections are parsed first because that is the step that can fail; the rest copies fields,
// leaving the flags usable by the caller.
base::Result<core::CaptureRequest, std::string> capture_request_from_flags(
    const CaptureFlags& flags) {
  auto sections = sections_from_lists(flags.sections);
  if (!sections) return base::fail(std::move(sections).error());
  core::CaptureRequest request;
  // An empty budget stands for no limit. full wins over a number, so --full --budget 500 gives
  // nullopt, as does --full with the default 12000.
  request.budget = flags.full ? std::nullopt : std::optional<std::size_t>(flags.budget);
  request.log_paths = flags.log_paths;
  request.storage_dirs = flags.storage_dirs;
  request.watch_ms = flags.watch_ms;
  request.timeout_ms = flags.timeout_ms;
  request.sections = *sections;
  // The flag is negative and the request field positive, so redaction stays on unless --no-redact
  // is given.
  request.redact = !flags.no_redact;
  request.bodies = flags.bodies;
  request.target = flags.target;
  request.cdp = flags.cdp;
  request.pid = flags.pid;
  request.allow_remote_cdp = flags.allow_remote_cdp;
  return request;
}

}  // namespace vistrel::cli
