#pragma once

// The process and window facts the inventory reads, behind one interface so that resolution and
// listing rules can be checked against tables instead of the live system. Every call reads
// afresh; implementations keep no state between calls.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "core/collect_error.hpp"
#include "native/os/processes.hpp"
#include "native/process_window.hpp"

namespace vistrel::native {

class ProcessSystem {
 public:
  virtual ~ProcessSystem() = default;
  virtual base::Result<std::vector<os::ProcessRow>, core::CollectError> processes() const = 0;
  virtual std::optional<std::string> image_path(std::uint32_t pid) const = 0;
  virtual std::optional<std::string> command_line(std::uint32_t pid) const = 0;
  virtual std::optional<std::uint64_t> working_set(std::uint32_t pid) const = 0;
  // Qualifying top-level windows, topmost first (see enum_top_level_windows).
  virtual base::Result<std::vector<WindowInfo>, core::CollectError> top_level_windows() const = 0;
};

// The live system; shared, stateless, usable from any thread.
const ProcessSystem& host_process_system();

}  // namespace vistrel::native
