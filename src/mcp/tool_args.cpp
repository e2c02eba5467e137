/*
 * Turns the JSON arguments of a tool call into typed structures, or into a text that names the
 * first fault. Each tool's parse function refuses unknown names first, then reads its arguments in
 * a fixed order and stops at the first bad one. The small readers report an absent or null
 * optional argument as an empty value, and take and take_present either store what was read or
 * pass the fault on. Cross-argument rules, such as `full` removing the budget, are applied after
 * both values have been read.
 */
#include "mcp/tool_args.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "base/path_text.hpp"
#include "base/text.hpp"
#include "mcp/tool_names.hpp"

namespace vistrel::mcp {
namespace {

constexpr std::uint64_t kMaxPid = 4294967295;
// The largest value of a 16-bit port, which keeps the cast in port_entry lossless.
constexpr std::uint64_t kMaxPort = 65535;

// The member, or nullptr when it is absent or null.
const json::Value* present(const Arguments& args, std::string_view name) {
  const auto found = args.find(name);
  if (found == args.end() || found->second.is_null()) return nullptr;
  return &found->second;
}

bool is_blank(std::string_view text) { return base::trim_white_space(text).empty(); }

// Moves a read value into its field, or passes the fault on.
template <class T, class U>
ArgStatus take(ArgResult<T> result, U& field) {
  if (!result) return base::fail(std::move(result).error());
  // An empty optional is stored too, so an absent argument replaces whatever the field held;
  // take_present is the one that keeps a default.
  field = std::move(*result);
  return {};
}

// Leaves the field at its default when the argument is absent.
template <class T, class U>
ArgStatus take_present(ArgResult<std::optional<T>> result, U& field) {
  if (!result) return base::fail(std::move(result).error());
  // The first star opens the result, the second the optional. The cast does not check the range,
  // so a reader has to bound its number before it gets here, as pid_arg does.
  if (*result) field = static_cast<U>(std::move(**result));
  return {};
}

// Blank text is accepted here, unlike in required_string_arg, and is returned as a value.
ArgResult<std::optional<std::string>> optional_string_arg(const Arguments& args,
                                                          std::string_view name) {
  const json::Value* value = present(args, name);
  if (!value) return std::optional<std::string>();
  if (!value->is_string()) return base::fail(fmt::format("argument `{}` must be a string", name));
  return std::optional(*value->as_string());
}

// A non-negative integer within [min, max], else `range_message`.
ArgResult<std::optional<std::uint64_t>> bounded_u64_arg(const Arguments& args,
                                                        std::string_view name, std::uint64_t min,
                                                        std::uint64_t max,
                                                        std::string range_message) {
  auto number = optional_u64_arg(args, name);
  // A fault about the kind of value passes through unchanged, and an absent argument is not
  // range-checked. The range message is therefore only for integers: a `pid` of 0 gets it, a `pid`
  // given as text does not.
  if (number && *number && (**number < min || **number > max)) {
    return base::fail(std::move(range_message));
  }
  return number;
}

ArgResult<std::optional<std::uint64_t>> pid_arg(const Arguments& args) {
  return bounded_u64_arg(
      args, "pid", 1, kMaxPid,
      fmt::format("argument `pid` must be an integer between 1 and {}", kMaxPid));
}

// 0 is within the range, so only the upper bound can fail and the message names just that one.
ArgResult<std::optional<std::uint64_t>> watch_ms_arg(const Arguments& args) {
  return bounded_u64_arg(args, "watch_ms", 0, MAX_TOOL_WATCH_MS,
                         fmt::format("`watch_ms` must be <= {}", MAX_TOOL_WATCH_MS));
}

// Unlike the watch time, a timeout of 0 is refused.
ArgResult<std::optional<std::uint64_t>> timeout_ms_arg(const Arguments& args) {
  return bounded_u64_arg(args, "timeout_ms", 1, MAX_TOOL_TIMEOUT_MS,
                         fmt::format("`timeout_ms` must be between 1 and {}", MAX_TOOL_TIMEOUT_MS));
}

// Builds the comma-separated form, so that both ways of giving sections go through the same
// parser: ["a","b"] becomes "a,b". An entry that itself contains a comma therefore reads like two
// entries.
ArgResult<std::string> joined_section_list(const json::Value::Array& entries) {
  // Joining nothing would give an empty text, which could no longer be told from an empty string
  // argument.
  if (entries.empty())
    return base::fail(std::string("argument `sections` array must not be empty"));
  std::string joined;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string* text = entries[i].as_string();
    if (!text) return base::fail(std::string("every entry in `sections` must be a string"));
    if (i > 0) joined += ',';
    joined += *text;
  }
  return joined;
}

ArgResult<std::uint16_t> port_entry(const json::Value& entry, std::string_view name) {
  const auto port = entry.as_u64();
  if (!port) {
    return base::fail(fmt::format("every entry in `{}` must be a port integer (1..=65535)", name));
  }
  // Must come before the narrowing cast, which would turn 65536 into 0.
  if (*port == 0 || *port > kMaxPort) {
    return base::fail(fmt::format("port `{}` in `{}` must be between 1 and 65535", *port, name));
  }
  return static_cast<std::uint16_t>(*port);
}

// An absent argument and an empty array both give an empty list. Order and duplicates are kept,
// and one bad entry refuses the whole list.
ArgResult<std::vector<std::uint16_t>> port_list_arg(const Arguments& args, std::string_view name) {
  std::vector<std::uint16_t> ports;
  const json::Value* value = present(args, name);
  if (!value) return ports;
  const auto* entries = value->as_array();
  if (!entries) return base::fail(fmt::format("argument `{}` must be an array of ports", name));
  for (const json::Value& entry : *entries) {
    auto port = port_entry(entry, name);
    if (!port) return base::fail(std::move(port).error());
    ports.push_back(*port);
  }
  return ports;
}

// Selector, endpoint, remote opt-in and process id.
ArgStatus read_target_args(const Arguments& args, core::CaptureRequest& request) {
  // A status is true on success, so each step returns early only with its fault, and the order of
  // the steps decides which of several faults is reported.
  if (auto s = take(optional_string_arg(args, "target"), request.target); !s) return s;
  if (auto s = take(optional_string_arg(args, "cdp"), request.cdp); !s) return s;
  auto remote = optional_bool_arg(args, "allow_remote_cdp");
  if (auto s = take_present(std::move(remote), request.allow_remote_cdp); !s) return s;
  return take_present(pid_arg(args), request.pid);
}

// Sections, watch time and the budget, which `full` removes (a bad budget is refused anyway).
ArgStatus read_extent_args(const Arguments& args, core::CaptureRequest& request) {
  if (auto s = take(parse_sections_arg(args), request.sections); !s) return s;
  if (auto s = take_present(watch_ms_arg(args), request.watch_ms); !s) return s;
  // Stays false unless the argument is given, since take_present leaves it alone otherwise.
  bool full = false;
  if (auto s = take_present(optional_bool_arg(args, "full"), full); !s) return s;
  std::optional<std::size_t> budget;
  if (auto s = take(budget_arg(args), budget); !s) return s;
  // With no budget given the default applies, a budget of 500 stays 500, and `full` leaves the
  // request without any budget.
  request.budget = full ? std::nullopt : std::optional(budget.value_or(core::DEFAULT_BUDGET));
  return {};
}

// For the capture tool `diff` and `save` are not read at all, so those fields keep their defaults.
ArgStatus read_output_args(const Arguments& args, bool is_see, CaptureToolArgs& out) {
  if (is_see) {
    if (auto s = take_present(optional_bool_arg(args, "diff"), out.diff); !s) return s;
    if (auto s = take_present(optional_bool_arg(args, "save"), out.save); !s) return s;
  }
  if (auto s = take_present(optional_bool_arg(args, "json"), out.json); !s) return s;
  return take_present(optional_bool_arg(args, "include_bodies"), out.request.bodies);
}

// Path lists are replaced by what was read, even when empty, while the timeout and `redact` keep
// the request's defaults when absent.
ArgStatus read_source_args(const Arguments& args, core::CaptureRequest& request) {
  if (auto s = take(path_list_arg(args, "log_paths"), request.log_paths); !s) return s;
  if (auto s = take(path_list_arg(args, "storage_dirs"), request.storage_dirs); !s) return s;
  if (auto s = take_present(timeout_ms_arg(args), request.timeout_ms); !s) return s;
  return take_present(optional_bool_arg(args, "redact"), request.redact);
}

}  // namespace

// Names must match exactly, and the value plays no part: an unknown name is refused even when its
// value is null. Only the first one found is reported.
ArgStatus check_argument_names(const Arguments& args, std::span<const std::string_view> accepted) {
  for (const auto& [name, value] : args) {
    if (std::find(accepted.begin(), accepted.end(), name) == accepted.end()) {
      return base::fail(fmt::format("unknown argument `{}`", name));
    }
  }
  return {};
}

// Keeps three outcomes apart: a fault for a value of the wrong kind, an empty optional for an
// absent or null argument, and the number itself, which may be 0.
ArgResult<std::optional<std::uint64_t>> optional_u64_arg(const Arguments& args,
                                                         std::string_view name) {
  const json::Value* value = present(args, name);
  if (!value) return std::optional<std::uint64_t>();
  const auto number = value->as_u64();
  if (!number) return base::fail(fmt::format("argument `{}` must be a non-negative integer", name));
  return std::optional(*number);
}

ArgResult<std::optional<bool>> optional_bool_arg(const Arguments& args, std::string_view name) {
  const json::Value* value = present(args, name);
  if (!value) return std::optional<bool>();
  const auto flag = value->as_bool();
  if (!flag) return base::fail(fmt::format("argument `{}` must be a boolean", name));
  // A given false is a value, not an absence, so it can switch off a field whose default is true.
  return std::optional(*flag);
}

// Reads the entries in order, keeping duplicates, and gives up at the first bad one. Nothing here
// looks at the file system, so a path that does not exist is accepted.
ArgResult<std::vector<std::filesystem::path>> path_list_arg(const Arguments& args,
                                                            std::string_view name) {
  std::vector<std::filesystem::path> paths;
  const json::Value* value = present(args, name);
  if (!value) return paths;
  const auto* entries = value->as_array();
  if (!entries)
    return base::fail(fmt::format("argument `{}` must be an array of file paths", name));
  for (const json::Value& entry : *entries) {
    const std::string* text = entry.as_string();
    if (!text) return base::fail(fmt::format("every entry in `{}` must be a string path", name));
    // Trimming serves only this check; the path keeps surrounding spaces as they were given.
    if (is_blank(*text)) return base::fail(fmt::format("entries in `{}` must not be empty", name));
    paths.push_back(base::path_from_utf8(*text));
  }
  return paths;
}

// Accepts "a,b" or ["a","b"] and gives both to the same section parser. An absent or null argument
// yields a default-constructed set without calling that parser.
ArgResult<model::SectionSet> parse_sections_arg(const Arguments& args) {
  const json::Value* value = present(args, "sections");
  if (!value) return model::SectionSet{};
  std::string list;
  if (const std::string* text = value->as_string()) {
    list = *text;
  } else if (const auto* entries = value->as_array()) {
    if (auto s = take(joined_section_list(*entries), list); !s) return base::fail(s.error());
  } else {
    return base::fail(
        std::string("argument `sections` must be a comma-separated string or array of strings"));
  }
  // The parser's own fault, if there is one, becomes the result unchanged.
  return model::parse_sections(list);
}

ArgResult<std::string> required_string_arg(const Arguments& args, std::string_view name) {
  // Looks the member up directly instead of through present(), so an explicit null is reported as
  // not being a string, not as missing.
  const auto found = args.find(name);
  if (found == args.end()) return base::fail(fmt::format("missing required argument `{}`", name));
  const std::string* text = found->second.as_string();
  if (!text) return base::fail(fmt::format("argument `{}` must be a string", name));
  if (is_blank(*text)) return base::fail(fmt::format("argument `{}` must not be empty", name));
  // Returned untrimmed, although blank text was refused; resolve_snapshot_ref does its own
  // trimming.
  return *text;
}

// An absent budget stays empty, leaving each caller to decide what that means: read_extent_args
// fills in a default, parse_diff_args does not. 0 is a fault, not a way to ask for no limit.
ArgResult<std::optional<std::size_t>> budget_arg(const Arguments& args) {
  auto budget = optional_u64_arg(args, "budget");
  if (!budget) return base::fail(std::move(budget).error());
  if (!*budget) return std::optional<std::size_t>();
  if (**budget == 0) return base::fail(std::string("argument `budget` must be >= 1"));
  return std::optional(static_cast<std::size_t>(**budget));
}

// Serves both the see and the capture tool; `is_see` selects the accepted names and whether `diff`
// and `save` are read.
ArgResult<CaptureToolArgs> parse_capture_args(const Arguments& args, bool is_see) {
  // Converting one branch to a span gives the conditional a common type, to which the other branch
  // then converts.
  const std::span<const std::string_view> accepted =
      is_see ? std::span<const std::string_view>(SEE_ARGUMENTS) : CAPTURE_ARGUMENTS;
  // Comes first, so a misspelled name is reported even when another argument also has a bad value.
  if (auto s = check_argument_names(args, accepted); !s) return base::fail(s.error());
  CaptureToolArgs out;
  out.request.hints = TOOL_ARGUMENT_HINTS;
  if (auto s = read_target_args(args, out.request); !s) return base::fail(s.error());
  if (auto s = read_extent_args(args, out.request); !s) return base::fail(s.error());
  if (auto s = read_output_args(args, is_see, out); !s) return base::fail(s.error());
  if (auto s = read_source_args(args, out.request); !s) return base::fail(s.error());
  return out;
}

// Both references are required and are only checked as text here; no file is opened.
ArgResult<DiffToolArgs> parse_diff_args(const Arguments& args) {
  if (auto s = check_argument_names(args, DIFF_ARGUMENTS); !s) return base::fail(s.error());
  DiffToolArgs out;
  if (auto s = take(required_string_arg(args, "old"), out.old_ref); !s)
    return base::fail(s.error());
  if (auto s = take(required_string_arg(args, "new"), out.new_ref); !s)
    return base::fail(s.error());
  if (auto s = take(parse_sections_arg(args), out.sections); !s) return base::fail(s.error());
  bool full = false;
  if (auto s = take_present(optional_bool_arg(args, "full"), full); !s) {
    return base::fail(s.error());
  }
  if (auto s = take(budget_arg(args), out.budget); !s) return base::fail(s.error());
  // Cleared only after budget_arg has checked it, so a budget of 0 is refused even together with
  // `full`. Without `full`, an absent budget also leaves the field empty.
  if (full) out.budget.reset();
  if (auto s = take_present(optional_bool_arg(args, "json"), out.json); !s) {
    return base::fail(s.error());
  }
  return out;
}

// Reads the ports, the output format and the redaction switch, in that order; a bad port is
// therefore reported before a bad format.
ArgResult<TargetsToolArgs> parse_targets_args(const Arguments& args) {
  if (auto s = check_argument_names(args, TARGETS_ARGUMENTS); !s) return base::fail(s.error());
  TargetsToolArgs out;
  if (auto s = take(port_list_arg(args, "cdp_ports"), out.cdp_ports); !s) {
    return base::fail(s.error());
  }
  if (auto s = take_present(optional_string_arg(args, "format"), out.format); !s) {
    return base::fail(s.error());
  }
  // Runs for the default as well, so the default must be one of these two words. The comparison is
  // exact, and "JSON" is refused.
  if (out.format != "text" && out.format != "json") {
    return base::fail(fmt::format("`format` must be `text` or `json`, got `{}`", out.format));
  }
  if (auto s = take_present(optional_bool_arg(args, "redact"), out.redact); !s) {
    return base::fail(s.error());
  }
  return out;
}

}  // namespace vistrel::mcp
