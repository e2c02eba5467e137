#pragma once

// Tool arguments read into typed records before any work starts. Every fault is the message of
// the first faulty argument, naming it in backticks; the server answers it as a JSON-RPC error
// with code -32602. Nothing is corrected or clamped. A member whose value is null counts as
// absent unless a reader says otherwise.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "core/capture_request.hpp"
#include "json/value.hpp"
#include "model/section_set.hpp"

namespace vistrel::mcp {

inline constexpr std::uint64_t MAX_TOOL_WATCH_MS = 300000;
inline constexpr std::uint64_t MAX_TOOL_TIMEOUT_MS = 300000;

template <class T>
using ArgResult = base::Result<T, std::string>;
using ArgStatus = base::Result<void, std::string>;
using Arguments = json::Value::Object;

// The first member name, in ascending byte order, that is not accepted: "unknown argument `{}`".
ArgStatus check_argument_names(const Arguments& args, std::span<const std::string_view> accepted);

// A JSON integer without sign, fraction or exponent.
ArgResult<std::optional<std::uint64_t>> optional_u64_arg(const Arguments& args,
                                                         std::string_view name);
ArgResult<std::optional<bool>> optional_bool_arg(const Arguments& args, std::string_view name);
// Texts, none blank, each kept exactly as sent; empty when absent.
ArgResult<std::vector<std::filesystem::path>> path_list_arg(const Arguments& args,
                                                            std::string_view name);
// `sections`: a list text, or a non-empty array of texts joined with ","; all when absent.
ArgResult<model::SectionSet> parse_sections_arg(const Arguments& args);
// A text that is not blank, exactly as sent; null is refused as not a string.
ArgResult<std::string> required_string_arg(const Arguments& args, std::string_view name);
// `budget`: at least 1.
ArgResult<std::optional<std::size_t>> budget_arg(const Arguments& args);

struct CaptureToolArgs {
  // Its budget is none when `full` was set.
  core::CaptureRequest request;
  bool diff = false;  // vistrel_see only
  bool save = false;  // vistrel_see only
  bool json = false;
};

struct DiffToolArgs {
  std::string old_ref;  // exactly as sent
  std::string new_ref;  // exactly as sent
  model::SectionSet sections;
  // None when `full` was set or no budget was sent.
  std::optional<std::size_t> budget;
  bool json = false;
};

struct TargetsToolArgs {
  // In the order sent, duplicates kept.
  std::vector<std::uint16_t> cdp_ports;
  std::string format = "text";
  bool redact = true;
};

// The arguments of vistrel_see (`is_see`) or vistrel_capture.
ArgResult<CaptureToolArgs> parse_capture_args(const Arguments& args, bool is_see);
ArgResult<DiffToolArgs> parse_diff_args(const Arguments& args);
ArgResult<TargetsToolArgs> parse_targets_args(const Arguments& args);

}  // namespace vistrel::mcp
