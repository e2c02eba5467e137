/*
 * Constant tables that tie the tool names to the arguments they accept, with the phrases messages
 * use for them. The lists have the form `check_argument_names` takes, where a name left out is
 * reported as unknown.
 */
#pragma once

// The names of the four tools, the argument names each one accepts, and how messages name the
// arguments to pass.

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "core/option_hints.hpp"

namespace vistrel::mcp {

inline constexpr std::string_view TARGETS_TOOL = "vistrel_targets";
inline constexpr std::string_view SEE_TOOL = "vistrel_see";
inline constexpr std::string_view CAPTURE_TOOL = "vistrel_capture";
inline constexpr std::string_view DIFF_TOOL = "vistrel_diff";

// Change the count together with the list: too many names do not compile, but too few silently
// leave empty names at the end.
inline constexpr std::array<std::string_view, 16> SEE_ARGUMENTS = {
    "target",    "cdp",          "allow_remote_cdp",
    "pid",       "sections",     "watch_ms",
    "budget",    "full",         "diff",
    "save",      "json",         "include_bodies",
    "log_paths", "storage_dirs", "timeout_ms",
    "redact"};
// The names of `SEE_ARGUMENTS` without `diff` and `save`, so 14 instead of 16.
inline constexpr std::array<std::string_view, 14> CAPTURE_ARGUMENTS = {
    "target", "cdp",  "allow_remote_cdp", "pid",       "sections",     "watch_ms",   "budget",
    "full",   "json", "include_bodies",   "log_paths", "storage_dirs", "timeout_ms", "redact"};
inline constexpr std::array<std::string_view, 6> DIFF_ARGUMENTS = {"old",    "new",  "sections",
                                                                   "budget", "full", "json"};
inline constexpr std::array<std::string_view, 3> TARGETS_ARGUMENTS = {"cdp_ports", "format",
                                                                      "redact"};

// The last hint is built per section name: `logs` gives `sections: "logs"`, backticks included.
inline constexpr core::OptionHints TOOL_ARGUMENT_HINTS{
    "`target`, `cdp`, `pid`, `log_paths`, or `storage_dirs`", "`allow_remote_cdp: true`",
    "`full: true`",
    [](std::string_view name) { return "`sections: \"" + std::string(name) + "\"`"; }};

}  // namespace vistrel::mcp
