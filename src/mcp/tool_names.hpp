#pragma once

// The names of the four tools and the argument names each one accepts.

#include <array>
#include <span>
#include <string_view>

namespace vistrel::mcp {

inline constexpr std::string_view TARGETS_TOOL = "vistrel_targets";
inline constexpr std::string_view SEE_TOOL = "vistrel_see";
inline constexpr std::string_view CAPTURE_TOOL = "vistrel_capture";
inline constexpr std::string_view DIFF_TOOL = "vistrel_diff";

inline constexpr std::array<std::string_view, 16> SEE_ARGUMENTS = {
    "target",    "cdp",          "allow_remote_cdp",
    "pid",       "sections",     "watch_ms",
    "budget",    "full",         "diff",
    "save",      "json",         "include_bodies",
    "log_paths", "storage_dirs", "timeout_ms",
    "redact"};
inline constexpr std::array<std::string_view, 14> CAPTURE_ARGUMENTS = {
    "target", "cdp",  "allow_remote_cdp", "pid",       "sections",     "watch_ms",   "budget",
    "full",   "json", "include_bodies",   "log_paths", "storage_dirs", "timeout_ms", "redact"};
inline constexpr std::array<std::string_view, 6> DIFF_ARGUMENTS = {"old",    "new",  "sections",
                                                                   "budget", "full", "json"};
inline constexpr std::array<std::string_view, 3> TARGETS_ARGUMENTS = {"cdp_ports", "format",
                                                                      "redact"};

}  // namespace vistrel::mcp
