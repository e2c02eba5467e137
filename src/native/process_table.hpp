#pragma once

// One snapshot of every process: who runs and who started whom.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "native/os/processes.hpp"

namespace vistrel::native {

struct ProcessEntry {
  // The executable file name, without its folder.
  std::string exe{};
  // Absent when the system reported 0 or the process's own id.
  std::optional<std::uint32_t> parent{};
};

// Only membership and the order of each children list are meaningful.
struct ProcessTable {
  std::unordered_map<std::uint32_t, ProcessEntry> by_pid{};
  // Children in the order the system reported them.
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> children{};
};

// A later row with the same pid replaces the earlier entry; its place in a children list stays.
ProcessTable build_process_table(const std::vector<os::ProcessRow>& rows);

}  // namespace vistrel::native
