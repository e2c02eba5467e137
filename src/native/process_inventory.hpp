#pragma once

// The desktop as the native collectors see it: processes and their descendants, visible
// windows and their owners, and one process's details. Protected proxy processes never appear
// in a window list or among descendants, and asking for their details fails with `Denied`.
// Every operation reads the system afresh on the calling thread; the `system` argument exists
// for tests and defaults to the live system.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/result.hpp"
#include "core/collect_error.hpp"
#include "native/process_system.hpp"
#include "native/process_table.hpp"
#include "native/process_window.hpp"

namespace vistrel::native {

struct ProcessDetails {
  std::uint32_t pid = 0;
  std::string exe{};
  std::optional<std::string> image_path{};
  // Read only for the debugging port and the denylist; never shown anywhere.
  std::optional<std::string> command_line{};
  std::optional<std::uint32_t> parent_pid{};
  std::optional<std::uint64_t> memory_bytes{};
  // The port on the process's own command line.
  std::optional<std::uint16_t> cdp_port{};
  // Every unprotected process below this one, ascending.
  std::vector<std::uint32_t> descendants{};
};

base::Result<ProcessTable, core::CollectError> snapshot_processes(
    const ProcessSystem& system = host_process_system());

// Processes whose exe name or image path is protected; empty when no table can be taken.
std::unordered_set<std::uint32_t> protected_pids(
    const ProcessSystem& system = host_process_system());

// The top-level windows of unprotected processes whose titles are not protected, topmost first.
base::Result<std::vector<WindowInfo>, core::CollectError> list_visible_windows(
    const ProcessSystem& system = host_process_system());

// The topmost window of the process, else the topmost of any of `descendants`.
std::optional<WindowInfo> window_for_process(std::uint32_t pid,
                                             const std::vector<std::uint32_t>& descendants,
                                             const ProcessSystem& system = host_process_system());

// Fails with `NotFound` "process pid {} not found", a denial, or the table's failure.
base::Result<ProcessDetails, core::CollectError> load_process_details(
    std::uint32_t pid, const ProcessSystem& system = host_process_system());

// Denies a protected identity, and a command line that mentions a protected proxy.
base::Result<void, core::CollectError> check_native_process_denylist(const ProcessDetails& details);

// The endpoint of the process's own port, else its parent's, else its lowest-numbered
// descendant's that has one.
std::optional<std::string> detect_cdp_endpoint(const ProcessDetails& details,
                                               const ProcessSystem& system = host_process_system());

}  // namespace vistrel::native
