#pragma once

// A small table-driven command-line parser: one root command with global options and
// subcommands, each with long options, positional arguments, generated help and usage errors.
// It does what this program needs and nothing more: strict value checks, at most one occurrence
// of a non-repeatable option, flags that refuse values, hidden aliases, an environment fallback,
// and a trailing positional that takes every argument after it verbatim.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vistrel::cli {

// The message of a failed value check, or nothing when the value is fine.
using ValueCheck = std::function<std::optional<std::string>(std::string_view)>;

enum class ValueKind {
  Flag,
  Text,  // valid UTF-8, may be empty
  Path,  // any bytes the system can name a path by, never empty
};

struct OptionSpec {
  std::string id;    // the key of the parsed values
  std::string name;  // long name without "--"
  ValueKind kind = ValueKind::Flag;
  std::string value_name;
  std::string help;
  bool repeatable = false;
  std::optional<std::string> default_text;
  ValueCheck check;
  std::vector<std::string> hidden_aliases;
  std::optional<std::string> env;
};

struct PositionalSpec {
  std::string id;
  std::string value_name;
  std::string help;
  ValueKind kind = ValueKind::Text;
  bool required = false;
  // Takes this and every later argument, whatever it looks like.
  bool trailing = false;
  std::optional<std::string> default_text;
  ValueCheck check;
};

struct CommandSpec {
  std::string name;
  std::string description;
  std::vector<OptionSpec> options;
  std::vector<PositionalSpec> positionals;
  std::vector<CommandSpec> subcommands;
};

struct ParsedArgs {
  // The given subcommand's name.
  std::string subcommand;
  // Values by id, in command-line order; defaults and environment values included.
  std::map<std::string, std::vector<std::string>> values;

  bool has(const std::string& id) const;
  // The first value, or nothing.
  std::optional<std::string> first(const std::string& id) const;
  std::vector<std::string> all(const std::string& id) const;
};

// The parser's verdict when it ends the program itself.
struct ParseExit {
  std::string text;  // printed as is, ends with "\n"
  bool to_stderr = false;
  int status = 0;  // 0 after help or version, 2 on a usage error
};

struct ParseOutcome {
  std::optional<ParsedArgs> args;
  std::optional<ParseExit> exit;
};

// `env` looks up environment variables (tests pass their own).
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

// `args` are the process arguments, the program path first. The root's options are global:
// accepted before and after the subcommand name.
ParseOutcome parse_command_line(const CommandSpec& root, std::string_view version,
                                const std::vector<std::string>& args, const EnvLookup& env);

std::string render_help(const CommandSpec& root, const CommandSpec* sub, std::string_view program,
                        const EnvLookup& env);

}  // namespace vistrel::cli
