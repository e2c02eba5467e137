// The native inventory on this machine: the process table with every image path and the
// protected set, resolution by executable name, and one socket scan of every process.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/os_paths.hpp"
#include "native/process_inventory.hpp"
#include "native/socket_scan.hpp"
#include "native/target_resolution.hpp"

namespace vistrel::bench {
namespace {

constexpr int kRuns = 9;

double median_ms(const std::function<void()>& run) {
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    auto start = std::chrono::steady_clock::now();
    run();
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

std::vector<std::uint32_t> all_pids() {
  std::vector<std::uint32_t> pids;
  if (auto table = native::snapshot_processes()) {
    for (const auto& entry : table->by_pid) pids.push_back(entry.first);
  }
  return pids;
}

// The executable name of the most common process, so that the search has several candidates.
std::string busiest_exe() {
  auto table = native::snapshot_processes();
  if (!table || table->by_pid.empty()) return "init";
  std::vector<std::string> names;
  for (const auto& entry : table->by_pid) names.push_back(entry.second.exe);
  std::sort(names.begin(), names.end());
  std::string best = names.front();
  std::size_t best_count = 0;
  for (std::size_t i = 0; i < names.size();) {
    std::size_t j = i;
    while (j < names.size() && names[j] == names[i]) ++j;
    if (j - i > best_count) best = names[i], best_count = j - i;
    i = j;
  }
  return best;
}

void scan(std::string_view what, const std::vector<std::uint32_t>& pids) {
  std::size_t sockets = 0;
  double scan_ms = median_ms([&] {
    auto rows = native::scan_process_sockets(pids);
    sockets = rows ? rows->size() : 0;
  });
  fmt::print("socket scan of {}: {:.2f} ms ({} rows; target < 20 ms)\n", what, scan_ms, sockets);
}

int run() {
  std::vector<std::uint32_t> pids = all_pids();
  std::size_t images = 0;
  std::size_t protected_count = 0;
  double table_ms = median_ms([&] {
    images = 0;
    if (auto table = native::snapshot_processes()) {
      for (const auto& entry : table->by_pid) {
        if (native::os::process_image_path(entry.first)) ++images;
      }
    }
    protected_count = native::protected_pids().size();
  });
  fmt::print(
      "process table + image paths + protected_pids: {:.2f} ms ({} processes, {} paths, "
      "{} protected; target < 30 ms)\n",
      table_ms, pids.size(), images, protected_count);

  std::string exe = busiest_exe();
  std::string resolved = "none";
  double resolve_ms = median_ms([&] {
    auto target = native::resolve_by_exe(exe);
    resolved = target ? fmt::format("pid {}", target->pid) : target.error().text();
  });
  fmt::print("resolve_by_exe(\"{}\"): {:.2f} ms ({}; target < 30 ms)\n", exe, resolve_ms, resolved);

  scan("one target (this process)", {base::process_id()});
  scan("every process", pids);
  return 0;
}

}  // namespace
}  // namespace vistrel::bench

int main() { return vistrel::bench::run(); }
