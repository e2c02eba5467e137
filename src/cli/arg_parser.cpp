/*
 * Turns a command line into either parsed values or a ready-made exit with text and status, and
 * renders help and usage from the same command description. `run` hands each token to `step`,
 * which sends it on as an option, a positional or, for the first plain word, the subcommand. These
 * handlers share one cursor, so an option can take the token after it, and each returns an exit to
 * stop or nothing to go on. Once the tokens run out, `finish` checks for missing arguments and
 * only then fills in environment values and defaults.
 */
#include "cli/arg_parser.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.hpp"

namespace vistrel::cli {

// True for a flag that was given, although its stored value is an empty string; use this rather
// than the value to test a flag.
bool ParsedArgs::has(const std::string& id) const { return values.count(id) != 0; }

// With a repeatable option this is the earliest value given. An unknown id and an empty list both
// give nothing.
std::optional<std::string> ParsedArgs::first(const std::string& id) const {
  auto found = values.find(id);
  if (found == values.end() || found->second.empty()) return std::nullopt;
  return found->second.front();
}

std::vector<std::string> ParsedArgs::all(const std::string& id) const {
  auto found = values.find(id);
  return found == values.end() ? std::vector<std::string>{} : found->second;
}

namespace {

constexpr std::string_view kHelpCommandText =
    "Print this message or the help of the given subcommand(s)";

std::string option_display(const OptionSpec& option) {
  if (option.kind == ValueKind::Flag) return fmt::format("--{}", option.name);
  return fmt::format("--{} <{}>", option.name, option.value_name);
}

// `trailing` is tested first, so such an argument shows as `<X>...` whether or not it is required.
std::string positional_display(const PositionalSpec& positional) {
  if (positional.trailing) return fmt::format("<{}>...", positional.value_name);
  if (positional.required) return fmt::format("<{}>", positional.value_name);
  return fmt::format("[{}]", positional.value_name);
}

std::string usage_line(const CommandSpec& root, const CommandSpec* sub, std::string_view program) {
  if (!sub) return fmt::format("Usage: {} [OPTIONS] <COMMAND>", program);
  std::string line = fmt::format("Usage: {} {} [OPTIONS]", program, sub->name);
  for (const auto& positional : sub->positionals)
    line += fmt::format(" {}", positional_display(positional));
  (void)root;
  return line;
}

// Keeps what follows the last slash or backslash: `/usr/bin/tool` gives `tool`. No arguments, or a
// path ending in a separator, gives the fallback name. The path may hold any bytes, so it is made
// valid UTF-8 before it is printed.
std::string program_name(const std::vector<std::string>& args) {
  if (args.empty()) return "vistrel";
  std::string_view path = args.front();
  auto slash = path.find_last_of("/\\");
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return path.empty() ? std::string("vistrel") : base::to_valid_utf8(path);
}

struct HelpRow {
  std::string left;
  std::string right;
};

// A section without rows prints nothing, not even its title.
void append_rows(std::string& out, std::string_view title, const std::vector<HelpRow>& rows) {
  if (rows.empty()) return;
  std::size_t width = 0;
  for (const auto& row : rows) width = std::max(width, base::count_chars(row.left));
  out += fmt::format("\n{}:\n", title);
  for (const auto& row : rows) {
    // Widths are counted in characters, not bytes, so non-ASCII text still lines up. With a widest
    // entry of 10, an entry of 4 gets 10 - 4 + 2 = 8 spaces, and the widest itself gets 2.
    std::string pad(width - base::count_chars(row.left) + 2, ' ');
    out += fmt::format("  {}{}{}\n", row.left, pad, row.right);
  }
}

// The default is shown unless the help text already names it.
std::string with_default(std::string text, const std::optional<std::string>& default_text) {
  // Only the exact form counts: for default `3`, a text with `(default: 3)` stays as it is, while
  // any other wording gets ` [default: 3]` added.
  if (default_text && text.find(fmt::format("(default: {})", *default_text)) == std::string::npos)
    text += fmt::format(" [default: {}]", *default_text);
  return text;
}

// Shows the variable's present value when it is set, so the same help can read differently from
// one environment to another.
std::string option_help(const OptionSpec& option, const EnvLookup& env) {
  std::string text = option.help;
  if (option.env) {
    auto value = env(*option.env);
    text += value ? fmt::format(" [env: {}={}]", *option.env, *value)
                  : fmt::format(" [env: {}]", *option.env);
  }
  return with_default(std::move(text), option.default_text);
}

std::vector<HelpRow> option_rows(const CommandSpec& root, const CommandSpec* sub,
                                 const EnvLookup& env) {
  std::vector<HelpRow> rows;
  auto add = [&](const std::vector<OptionSpec>& options) {
    for (const auto& option : options) {
      // The four spaces take the place of `-h, `, so that long names line up with `--help` and
      // `--version`.
      rows.push_back({fmt::format("    {}", option_display(option)), option_help(option, env)});
    }
  };
  // The subcommand's own options come before the ones shared through the root.
  if (sub) add(sub->options);
  add(root.options);
  rows.push_back({"-h, --help", "Print help"});
  rows.push_back({"-V, --version", "Print version"});
  return rows;
}

}  // namespace

// A null `sub` gives the top-level help, which lists commands; otherwise the subcommand's
// arguments are listed.
std::string render_help(const CommandSpec& root, const CommandSpec* sub, std::string_view program,
                        const EnvLookup& env) {
  std::string out = fmt::format("{}\n\n{}\n", sub ? sub->description : root.description,
                                usage_line(root, sub, program));
  if (sub) {
    std::vector<HelpRow> rows;
    for (const auto& positional : sub->positionals) {
      rows.push_back(
          {positional_display(positional), with_default(positional.help, positional.default_text)});
    }
    append_rows(out, "Arguments", rows);
  } else {
    std::vector<HelpRow> rows;
    for (const auto& command : root.subcommands)
      rows.push_back({command.name, command.description});
    // `help` is handled by the parser and is not part of the described subcommands, so its row is
    // added by hand.
    rows.push_back({"help", std::string(kHelpCommandText)});
    append_rows(out, "Commands", rows);
  }
  append_rows(out, "Options", option_rows(root, sub, env));
  return out;
}

namespace {

// The built-in `help` subcommand takes no options of its own.
std::string render_help_command_help(std::string_view program) {
  std::string out = fmt::format("{}\n\nUsage: {} help [COMMAND]\n", kHelpCommandText, program);
  append_rows(out, "Arguments", {{"[COMMAND]", "The subcommand whose help to print"}});
  append_rows(out, "Options", {{"-h, --help", "Print help"}});
  return out;
}

// Good for a single `run`, which moves the parsed values out. The description, arguments and
// environment lookup are held by reference and must outlive the object.
class Parser {
 public:
  Parser(const CommandSpec& root, std::string_view version, const std::vector<std::string>& args,
         const EnvLookup& env)
      : root_(root), version_(version), args_(args), env_(env), program_(program_name(args)) {}

  ParseOutcome run();

 private:
  std::optional<ParseExit> step();
  std::optional<ParseExit> take_option_token(const std::string& token);
  std::optional<ParseExit> take_option(const OptionSpec& option,
                                       std::optional<std::string> inline_value);
  std::optional<ParseExit> take_positional(const std::string& token);
  std::optional<ParseExit> take_subcommand(const std::string& token);
  std::optional<ParseExit> check_value(std::string_view shown, ValueKind kind,
                                       const ValueCheck& check, const std::string& value);
  std::optional<ParseExit> finish();
  void apply_defaults(const std::vector<OptionSpec>& options);

  const OptionSpec* find_option(std::string_view name) const;
  bool is_option_name(const std::string& token) const;
  bool has_trailing_positional() const;
  ParseExit usage_error(const std::string& message) const;
  ParseExit help_exit(const CommandSpec* command, bool to_stderr, int status) const;

  const CommandSpec& root_;
  std::string_view version_;
  const std::vector<std::string>& args_;
  const EnvLookup& env_;
  std::string program_;
  // Null until the subcommand is seen. It decides which options are known, which usage line an
  // error shows and whether a plain word is a subcommand or an argument.
  const CommandSpec* sub_ = nullptr;
  ParsedArgs parsed_;
  // Counted by option id, so an option and its hidden alias count as the same one.
  std::map<std::string, int> occurrences_;
  // Index of the next unread token; 0 is the program name and is skipped.
  std::size_t next_ = 1;
  std::size_t positional_index_ = 0;
  bool options_ended_ = false;
  bool trailing_started_ = false;
};

// Errors go to stderr with status 2, with the subcommand's usage line once one is chosen and the
// general one before that.
ParseExit Parser::usage_error(const std::string& message) const {
  return {fmt::format("error: {}\n\n{}\n\nFor more information, try '--help'.\n", message,
                      usage_line(root_, sub_, program_)),
          true, 2};
}

ParseExit Parser::help_exit(const CommandSpec* command, bool to_stderr, int status) const {
  return {render_help(root_, command, program_, env_), to_stderr, status};
}

// The subcommand's options are searched first, so they hide root options of the same name. The
// result points into the description, not into a copy.
const OptionSpec* Parser::find_option(std::string_view name) const {
  auto search = [&](const std::vector<OptionSpec>& options) -> const OptionSpec* {
    for (const auto& option : options) {
      if (option.name == name) return &option;
      for (const auto& alias : option.hidden_aliases) {
        if (alias == name) return &option;
      }
    }
    return nullptr;
  };
  if (sub_) {
    if (const auto* found = search(sub_->options)) return found;
  }
  return search(root_.options);
}

// Tells whether a token would be taken as a known option, so that it is not swallowed as the value
// of the one before. With `format` known, `--out --format=json` reports a missing value for
// `--out`. Unknown names, a bare `--` and negative numbers such as `-5` may serve as values.
bool Parser::is_option_name(const std::string& token) const {
  if (token == "-h" || token == "-V" || token == "--help" || token == "--version") return true;
  if (token.size() <= 2 || token.compare(0, 2, "--") != 0) return false;
  std::string_view name = std::string_view(token).substr(2);
  // Without an `=`, `find` returns `npos` and the whole name is looked up.
  return find_option(name.substr(0, name.find('='))) != nullptr;
}

bool Parser::has_trailing_positional() const {
  if (!sub_) return false;
  return std::any_of(sub_->positionals.begin(), sub_->positionals.end(),
                     [](const PositionalSpec& positional) { return positional.trailing; });
}

// `shown` is how the argument is named in messages. Only `Text` must be valid UTF-8; a `Path` may
// hold any bytes but not be empty. The optional check runs last, so for `Text` it sees only valid
// UTF-8, and any message it returns is the failure.
std::optional<ParseExit> Parser::check_value(std::string_view shown, ValueKind kind,
                                             const ValueCheck& check, const std::string& value) {
  if (kind == ValueKind::Path && value.empty()) {
    return usage_error(fmt::format("a value is required for '{}' but none was supplied", shown));
  }
  if (kind == ValueKind::Text && !base::is_valid_utf8(value)) {
    return usage_error("invalid UTF-8 was detected in one or more arguments");
  }
  if (check) {
    if (auto message = check(value)) {
      return usage_error(fmt::format("invalid value '{}' for '{}': {}", base::to_valid_utf8(value),
                                     shown, *message));
    }
  }
  return std::nullopt;
}

// `inline_value` is what followed `=`. `--name=` gives a present but empty value, which is not the
// same as none: the next token is then left alone.
std::optional<ParseExit> Parser::take_option(const OptionSpec& option,
                                             std::optional<std::string> inline_value) {
  std::string shown = option_display(option);
  if (option.kind == ValueKind::Flag && inline_value) {
    return usage_error(fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                   base::to_valid_utf8(*inline_value), shown));
  }
  // The count is compared before it is raised, so the first use passes and the second fails unless
  // the option is repeatable.
  if (occurrences_[option.id]++ > 0 && !option.repeatable) {
    return usage_error(fmt::format("the argument '{}' cannot be used multiple times", shown));
  }
  std::string value;
  if (option.kind != ValueKind::Flag) {
    if (inline_value) {
      value = std::move(*inline_value);
    } else if (next_ < args_.size() && !is_option_name(args_[next_])) {
      // Moving the cursor here keeps `step` from reading the value again as a token of its own.
      value = args_[next_++];
    } else {
      return usage_error(fmt::format("a value is required for '{}' but none was supplied", shown));
    }
    if (auto failed = check_value(shown, option.kind, option.check, value)) return failed;
  }
  // A flag stores an empty string, so that its id is present and no default is added for it later.
  parsed_.values[option.id].push_back(std::move(value));
  return std::nullopt;
}

std::optional<ParseExit> Parser::take_subcommand(const std::string& token) {
  auto find = [&](std::string_view name) -> const CommandSpec* {
    for (const auto& command : root_.subcommands) {
      if (command.name == name) return &command;
    }
    return nullptr;
  };
  // Tested before the described commands are searched, so a described command named `help` would
  // not be reached. Only the next token is looked at as the topic; anything after it is ignored.
  if (token == "help") {
    if (next_ >= args_.size()) return help_exit(nullptr, false, 0);
    const std::string& topic = args_[next_];
    if (topic == "help" || topic == "-h" || topic == "--help") {
      return ParseExit{render_help_command_help(program_), false, 0};
    }
    const auto* named = find(topic);
    if (!named) {
      return usage_error(fmt::format("unrecognized subcommand '{}'", base::to_valid_utf8(topic)));
    }
    return help_exit(named, false, 0);
  }
  // On failure this leaves `sub_` null, so the error shows the general usage line.
  sub_ = find(token);
  if (!sub_)
    return usage_error(fmt::format("unrecognized subcommand '{}'", base::to_valid_utf8(token)));
  parsed_.subcommand = sub_->name;
  return std::nullopt;
}

// The first plain word selects the subcommand; later ones fill its positionals in order. The index
// stays on a trailing positional, which therefore collects all remaining tokens.
std::optional<ParseExit> Parser::take_positional(const std::string& token) {
  if (!sub_) return take_subcommand(token);
  if (positional_index_ >= sub_->positionals.size()) {
    return usage_error(fmt::format("unexpected argument '{}' found", base::to_valid_utf8(token)));
  }
  const PositionalSpec& positional = sub_->positionals[positional_index_];
  if (auto failed =
          check_value(positional_display(positional), positional.kind, positional.check, token)) {
    return failed;
  }
  parsed_.values[positional.id].push_back(token);
  if (positional.trailing) {
    trailing_started_ = true;
  } else {
    ++positional_index_;
  }
  return std::nullopt;
}

std::optional<ParseExit> Parser::take_option_token(const std::string& token) {
  if (token == "-h" || token == "--help") return help_exit(sub_, false, 0);
  if (token == "-V" || token == "--version") {
    // After a subcommand the name is joined to it, as in `tool-run 1.2`.
    std::string name = sub_ ? fmt::format("{}-{}", root_.name, sub_->name) : root_.name;
    return ParseExit{fmt::format("{} {}\n", name, version_), false, 0};
  }
  const OptionSpec* option = nullptr;
  std::optional<std::string> inline_value;
  if (token.compare(0, 2, "--") == 0) {
    std::string_view rest = std::string_view(token).substr(2);
    auto equals = rest.find('=');
    // Split at the first `=` only, so `--set=a=b` looks up `set` with the value `a=b`. Tokens with
    // a single dash never get here and stay unmatched.
    option = find_option(rest.substr(0, equals));
    if (equals != std::string_view::npos) inline_value = std::string(rest.substr(equals + 1));
  }
  if (option) return take_option(*option, std::move(inline_value));
  // For a command with a trailing positional, an unknown option is taken as an argument, so
  // options meant for a wrapped command can pass through. For other commands it is an error.
  if (has_trailing_positional()) return take_positional(token);
  return usage_error(fmt::format("unexpected argument '{}' found", base::to_valid_utf8(token)));
}

std::optional<ParseExit> Parser::step() {
  // The cursor moves on before the token is handled, so handlers find the following token at
  // `next_`.
  const std::string& token = args_[next_++];
  // Tested before `--`, so once trailing arguments have begun, or after a first `--`, a further
  // `--` is kept as an argument.
  if (trailing_started_ || options_ended_) return take_positional(token);
  if (token == "--") {
    options_ended_ = true;
    return std::nullopt;
  }
  // A lone `-` has size 1 and counts as a positional.
  if (token.size() > 1 && token.front() == '-') return take_option_token(token);
  return take_positional(token);
}

// The command line wins over the environment, and the environment over the built-in default. An
// option with none of the three stays absent.
void Parser::apply_defaults(const std::vector<OptionSpec>& options) {
  for (const auto& option : options) {
    if (parsed_.has(option.id)) continue;
    std::optional<std::string> value;
    if (option.env) value = env_(*option.env);
    if (!value) value = option.default_text;
    if (value) parsed_.values[option.id].push_back(std::move(*value));
  }
}

std::optional<ParseExit> Parser::finish() {
  if (!sub_)
    return usage_error(
        fmt::format("'{}' requires a subcommand but one was not provided", program_));
  // Missing arguments are gathered first, so that one error names them all.
  std::vector<std::string> missing;
  for (const auto& positional : sub_->positionals) {
    if (parsed_.has(positional.id)) continue;
    if (positional.required)
      missing.push_back(fmt::format("\n  {}", positional_display(positional)));
    if (positional.default_text) parsed_.values[positional.id].push_back(*positional.default_text);
  }
  if (!missing.empty()) {
    std::string list;
    for (const auto& line : missing) list += line;
    return usage_error(fmt::format("the following required arguments were not provided:{}", list));
  }
  // The order matters when both levels use the same id: the subcommand's value is stored first,
  // and the root's is then skipped.
  apply_defaults(sub_->options);
  apply_defaults(root_.options);
  return std::nullopt;
}

ParseOutcome Parser::run() {
  // With nothing but the program name, help goes to stderr with status 2, whereas an explicit
  // request for help exits with 0 and does not use stderr.
  if (args_.size() <= 1) return {std::nullopt, help_exit(nullptr, true, 2)};
  while (next_ < args_.size()) {
    if (auto exit = step()) return {std::nullopt, std::move(exit)};
  }
  if (auto exit = finish()) return {std::nullopt, std::move(exit)};
  return {std::move(parsed_), std::nullopt};
}

}  // namespace

ParseOutcome parse_command_line(const CommandSpec& root, std::string_view version,
                                const std::vector<std::string>& args, const EnvLookup& env) {
  return Parser(root, version, args, env).run();
}

}  // namespace vistrel::cli
