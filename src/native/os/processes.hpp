#pragma once

// The operating system's process facts: one pass over every process, and per-process queries
// that open the process only for the time of the call. Every call reads the system afresh and
// may run on any thread; a process that exits between calls simply yields no answer.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "core/collect_error.hpp"

namespace vistrel::native::os {

struct ProcessRow {
  std::uint32_t pid = 0;
  // As the system reports it: 0 (or the pid itself) when there is no parent.
  std::uint32_t parent_pid = 0;
  // The executable file name without its folder.
  std::string exe{};
};

// Every process, in the order the system reports them. Fails with `Other` when the system
// refuses the snapshot itself.
base::Result<std::vector<ProcessRow>, core::CollectError> list_processes();

// The full path of the process's executable; none when it cannot be opened or read.
std::optional<std::string> process_image_path(std::uint32_t pid);
// The command line the process was started with, at most 65536 bytes of it; none when it
// cannot be read. Only ever used to look for a debugging port and for the denylist.
std::optional<std::string> process_command_line(std::uint32_t pid);
// The resident (working-set) size in bytes; none when it cannot be read.
std::optional<std::uint64_t> process_working_set(std::uint32_t pid);

}  // namespace vistrel::native::os
