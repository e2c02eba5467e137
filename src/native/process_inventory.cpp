/*
 * Builds the process and window views from what a ProcessSystem reports and filters them through
 * the denylist. Process rows become a table keyed by pid; the window list drops the pids that
 * protected_pids derives from such a table, while load_process_details looks up one entry and
 * walks the child links below it. detect_cdp_endpoint works on finished details and asks the
 * system only for the command lines of relatives.
 */
#include "native/process_inventory.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <deque>

#include "core/denylist.hpp"
#include "native/process_debug_port.hpp"

namespace vistrel::native {

namespace {

constexpr std::string_view kCommandLineReason = "command line references ADR-006 protected proxy";

bool is_protected_name(std::string_view exe) {
  return core::is_denied_exe_basename(exe) || core::is_denied_path_text(exe);
}

// The name is judged first because that needs no query; the image path is fetched only when the
// name passes. The path catches an ordinary name, such as helper.exe, that runs from a protected
// folder.
bool is_protected_process(std::uint32_t pid, std::string_view exe, const ProcessSystem& system) {
  if (is_protected_name(exe)) return true;
  std::optional<std::string> image = system.image_path(pid);
  return image && core::is_denied_path_text(*image);
}

// Walks the child links breadth first. A protected child is neither reported nor queued, so
// nothing below it is reached through it. The final sort is needed because the walk yields tree
// order, not pid order.
std::vector<std::uint32_t> walk_descendants(std::uint32_t root, const ProcessTable& table,
                                            const ProcessSystem& system) {
  std::vector<std::uint32_t> descendants;
  // Holding the root from the start keeps it out of its own result when the parent links form a
  // cycle.
  std::unordered_set<std::uint32_t> seen{root};
  std::deque<std::uint32_t> queue{root};
  while (!queue.empty()) {
    std::uint32_t pid = queue.front();
    queue.pop_front();
    auto children = table.children.find(pid);
    if (children == table.children.end()) continue;
    for (std::uint32_t child : children->second) {
      // A pid listed twice under one parent, or met again through a cycle, is dropped here, which
      // is also what makes the walk end.
      if (!seen.insert(child).second) continue;
      auto entry = table.by_pid.find(child);
      if (entry != table.by_pid.end() && is_protected_process(child, entry->second.exe, system)) {
        continue;
      }
      descendants.push_back(child);
      queue.push_back(child);
    }
  }
  std::sort(descendants.begin(), descendants.end());
  return descendants;
}

std::optional<std::uint16_t> port_of_process(std::uint32_t pid, const ProcessSystem& system) {
  std::optional<std::string> command_line = system.command_line(pid);
  if (!command_line) return std::nullopt;
  return find_remote_debugging_port(*command_line);
}

}  // namespace

base::Result<ProcessTable, core::CollectError> snapshot_processes(const ProcessSystem& system) {
  auto rows = system.processes();
  if (!rows) return base::fail(std::move(rows).error());
  return build_process_table(*rows);
}

std::unordered_set<std::uint32_t> protected_pids(const ProcessSystem& system) {
  std::unordered_set<std::uint32_t> pids;
  auto table = snapshot_processes(system);
  if (!table) return pids;
  for (const auto& [pid, entry] : table->by_pid) {
    if (is_protected_process(pid, entry.exe, system)) pids.insert(pid);
  }
  return pids;
}

base::Result<std::vector<WindowInfo>, core::CollectError> list_visible_windows(
    const ProcessSystem& system) {
  auto windows = system.top_level_windows();
  // A failure passes through unchanged, and an empty list needs no process table.
  if (!windows || windows->empty()) return windows;
  // Taken once for the whole list, since it reads the process table and may query an image path
  // for each process.
  std::unordered_set<std::uint32_t> protected_set = protected_pids(system);
  // Erasing keeps the remaining windows in their reported order, which window_for_process relies
  // on to find the topmost one.
  std::erase_if(*windows, [&protected_set](const WindowInfo& window) {
    return protected_set.contains(window.pid) || core::is_denied_text(window.title);
  });
  return windows;
}

std::optional<WindowInfo> window_for_process(std::uint32_t pid,
                                             const std::vector<std::uint32_t>& descendants,
                                             const ProcessSystem& system) {
  auto windows = list_visible_windows(system);
  if (!windows) return std::nullopt;
  // Copies the first match out, because the list it points into ends with this function.
  auto owned_by = [&](auto matches) -> std::optional<WindowInfo> {
    auto found = std::find_if(windows->begin(), windows->end(), matches);
    if (found == windows->end()) return std::nullopt;
    return *found;
  };
  // The process's own window wins even when a descendant's window lies above it.
  if (auto own = owned_by([pid](const WindowInfo& w) { return w.pid == pid; })) return own;
  std::unordered_set<std::uint32_t> below(descendants.begin(), descendants.end());
  return owned_by([&below](const WindowInfo& w) { return below.contains(w.pid); });
}

base::Result<ProcessDetails, core::CollectError> load_process_details(std::uint32_t pid,
                                                                      const ProcessSystem& system) {
  auto table = snapshot_processes(system);
  if (!table) return base::fail(std::move(table).error());
  auto entry = table->by_pid.find(pid);
  if (entry == table->by_pid.end()) {
    return base::fail(core::CollectError::not_found(fmt::format("process pid {} not found", pid)));
  }
  const ProcessEntry& process = entry->second;
  // A protected name is refused here, before the process's path and command line are read. The
  // image path is not known yet, so it is left to the fuller check below.
  if (auto denied = core::check_process_identity_denied(process.exe, std::nullopt); !denied) {
    return base::fail(std::move(denied).error());
  }
  ProcessDetails details;
  details.pid = pid;
  details.exe = process.exe;
  details.parent_pid = process.parent;
  // The path, command line and memory size are optional: a missing one leaves its field empty and
  // does not fail the load.
  details.image_path = system.image_path(pid);
  details.command_line = system.command_line(pid);
  if (details.command_line) details.cdp_port = find_remote_debugging_port(*details.command_line);
  details.memory_bytes = system.working_set(pid);
  details.descendants = walk_descendants(pid, *table, system);
  // Runs only now because it needs the image path and command line filled in above; on denial the
  // gathered details are dropped.
  if (auto denied = check_native_process_denylist(details); !denied) {
    return base::fail(std::move(denied).error());
  }
  return details;
}

base::Result<void, core::CollectError> check_native_process_denylist(
    const ProcessDetails& details) {
  std::optional<std::string_view> image;
  // The view points into `details`, which outlives the check.
  if (details.image_path) image = *details.image_path;
  if (auto denied = core::check_process_identity_denied(details.exe, image); !denied) {
    return denied;
  }
  if (details.command_line && core::is_denied_text(*details.command_line)) {
    // The error carries the exe name and a fixed reason, so the command line itself does not show
    // up in the message.
    return base::fail(core::CollectError::denied(details.exe, std::string(kCommandLineReason)));
  }
  return {};
}

std::optional<std::string> detect_cdp_endpoint(const ProcessDetails& details,
                                               const ProcessSystem& system) {
  std::optional<std::uint16_t> port = details.cdp_port;
  if (!port && details.parent_pid) port = port_of_process(*details.parent_pid, system);
  // The list is ascending, so the first hit is the lowest pid: with ports on 10 and 20, the one on
  // 10 is taken. A port found earlier skips the loop and its queries.
  for (std::size_t i = 0; !port && i < details.descendants.size(); ++i) {
    port = port_of_process(details.descendants[i], system);
  }
  if (!port) return std::nullopt;
  return cdp_endpoint_for_port(*port);
}

}  // namespace vistrel::native
