/*
 * Answers the ProcessSystem queries from public containers that a test fills through add and
 * window or edits directly. The containers are independent: a window or command line may belong to
 * a pid that has no process row. Process and window reads are counted, and setting a failure makes
 * the matching read return that error instead of data.
 */
#pragma once

// An in-memory desktop for the inventory, resolution and listing tests: processes with their
// paths, command lines and memory, and the windows the enumeration would keep.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "native/process_system.hpp"

namespace vistrel::native {

class TestProcessSystem final : public ProcessSystem {
 public:
  struct Process {
    std::uint32_t pid = 0;
    std::uint32_t parent = 0;
    std::string exe{};
    std::optional<std::string> image{};
    std::optional<std::string> command_line{};
  };

  // Appends a row even when the pid is already there. An absent image or command line stores
  // nothing, so a later lookup gives an empty optional.
  TestProcessSystem& add(Process process) {
    rows.push_back({process.pid, process.parent, process.exe});
    if (process.image) images[process.pid] = *process.image;
    if (process.command_line) command_lines[process.pid] = *process.command_line;
    return *this;
  }
  // Windows are returned in the order of these calls, so the topmost has to be added first.
  TestProcessSystem& window(std::uint32_t pid, std::intptr_t hwnd, std::string title,
                            WindowRect rect = {10, 20, 800, 600}) {
    windows.push_back({std::move(title), "AppWindow", hwnd, rect, pid});
    return *this;
  }

  base::Result<std::vector<os::ProcessRow>, core::CollectError> processes() const override {
    // Counted before the failure check, so a failed read counts as well.
    ++process_reads;
    if (process_failure) return base::fail(*process_failure);
    return rows;
  }
  std::optional<std::string> image_path(std::uint32_t pid) const override {
    return find(images, pid);
  }
  std::optional<std::string> command_line(std::uint32_t pid) const override {
    return find(command_lines, pid);
  }
  std::optional<std::uint64_t> working_set(std::uint32_t pid) const override {
    return find(memory, pid);
  }
  base::Result<std::vector<WindowInfo>, core::CollectError> top_level_windows() const override {
    ++window_reads;
    if (window_failure) return base::fail(*window_failure);
    return windows;
  }

  std::vector<os::ProcessRow> rows;
  std::map<std::uint32_t, std::string> images;
  std::map<std::uint32_t, std::string> command_lines;
  // add does not fill this map; a test writes to it directly.
  std::map<std::uint32_t, std::uint64_t> memory;
  std::vector<WindowInfo> windows;
  std::optional<core::CollectError> process_failure;
  std::optional<core::CollectError> window_failure;
  // Mutable because the counted reads are const methods. Lookups of paths, command lines and
  // memory are not counted.
  mutable int process_reads = 0;
  mutable int window_reads = 0;

 private:
  template <class T>
  static std::optional<T> find(const std::map<std::uint32_t, T>& map, std::uint32_t pid) {
    auto found = map.find(pid);
    if (found == map.end()) return std::nullopt;
    return found->second;
  }
};

}  // namespace vistrel::native
