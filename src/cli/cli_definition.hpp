#pragma once

// The command line of `vistrel`: the root command with `--store`, the eight subcommands with
// their options, and the records the parsed values are read into.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/path_text.hpp"
#include "base/result.hpp"
#include "cli/arg_parser.hpp"
#include "core/capture_request.hpp"

namespace vistrel::cli {

inline constexpr std::string_view VERSION = "0.1.0";

struct CaptureFlags {
  std::optional<std::string> target;
  std::optional<std::string> cdp;
  bool allow_remote_cdp = false;
  std::optional<std::uint32_t> pid;
  std::vector<base::Path> log_paths;
  std::vector<base::Path> storage_dirs;
  std::vector<std::string> sections;
  std::uint64_t watch_ms = 0;
  std::uint64_t timeout_ms = 0;
  std::size_t budget = 0;
  bool full = false;
  bool json = false;
  bool bodies = false;
  bool no_redact = false;
};

struct SeeArgs {
  CaptureFlags capture;
  bool diff = false;
  bool save = false;
  std::optional<base::Path> out;
};

struct CaptureArgs {
  CaptureFlags capture;
  std::optional<base::Path> out;
};

struct DiffArgs {
  std::string old_ref;
  std::string new_ref;
  std::vector<std::string> sections;
  std::optional<std::size_t> budget;
  bool full = false;
  bool json = false;
};

struct TargetsArgs {
  std::vector<std::string> cdp_ports;
  std::uint64_t timeout_ms = 0;
  bool json = false;
  bool no_redact = false;
};

struct RunArgs {
  std::optional<base::Path> out;
  std::uint64_t watch_ms = 0;
  std::optional<std::string> cdp;
  bool allow_remote_cdp = false;
  std::vector<base::Path> log_paths;
  std::vector<base::Path> storage_dirs;
  std::vector<std::string> sections;
  std::uint64_t timeout_ms = 0;
  std::size_t budget = 0;
  bool full = false;
  bool save = false;
  bool json = false;
  bool bodies = false;
  bool no_redact = false;
  bool quiet = false;
  std::vector<std::string> command;
};

struct HistoryArgs {
  std::size_t limit = 0;
  bool json = false;
};

struct GcArgs {
  std::uint64_t days = 0;
  std::uint64_t max_mb = 0;
  bool json = false;
};

struct McpArgs {};

using CliCommand = std::variant<SeeArgs, CaptureArgs, DiffArgs, TargetsArgs, RunArgs, HistoryArgs,
                                GcArgs, McpArgs>;

struct Cli {
  std::optional<base::Path> store_dir;
  CliCommand command;
};

// Built once, on first use.
const CommandSpec& cli_command();

// The record of a parsed command line; the parser has checked every value already.
Cli cli_from_arg_matches(const ParsedArgs& args);

// The request of `see` and `capture`, or the section parser's message.
base::Result<core::CaptureRequest, std::string> capture_request_from_flags(
    const CaptureFlags& flags);

// The joined section lists; all four sections when there are none.
base::Result<model::SectionSet, std::string> sections_from_lists(
    const std::vector<std::string>& lists);

}  // namespace vistrel::cli
