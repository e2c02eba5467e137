#pragma once

// What a capture asks of the router and the collectors. Built by the front ends; nothing changes
// it afterwards.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/option_hints.hpp"
#include "model/section_set.hpp"

namespace vistrel::core {

inline constexpr std::uint64_t DEFAULT_TIMEOUT_MS = 5000;
inline constexpr std::size_t DEFAULT_BUDGET = 12000;

struct CaptureRequest {
  std::optional<std::string> target;
  std::optional<std::string> cdp;
  bool allow_remote_cdp = false;
  std::optional<std::uint32_t> pid;
  std::vector<std::filesystem::path> log_paths;
  std::vector<std::filesystem::path> storage_dirs;
  model::SectionSet sections;
  std::uint64_t watch_ms = 0;
  std::uint64_t timeout_ms = DEFAULT_TIMEOUT_MS;
  std::optional<std::size_t> budget = DEFAULT_BUDGET;
  bool bodies = false;
  bool redact = true;
  // How messages about this capture name the options to pass.
  OptionHints hints = COMMAND_LINE_HINTS;
};

}  // namespace vistrel::core
