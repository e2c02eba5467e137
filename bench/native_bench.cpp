// The native inventory on this machine: the process table with every image path and the
// protected set, resolution by executable name, and socket scans of one target and of every
// process.

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/os_paths.hpp"
#include "bench/timing.hpp"
#include "native/process_inventory.hpp"
#include "native/socket_scan.hpp"
#include "native/target_resolution.hpp"

namespace vistrel::bench {
namespace {

std::vector<std::uint32_t> all_pids() {
  std::vector<std::uint32_t> pids;
  if (auto table = native::snapshot_processes()) {
    for (const auto& entry : table->by_pid) pids.push_back(entry.first);
  }
  return pids;
}

// The most common executable name, so that the search weighs several candidates.
std::string busiest_exe() {
  std::vector<std::string> names;
  if (auto table = native::snapshot_processes()) {
    for (const auto& entry : table->by_pid) names.push_back(entry.second.exe);
  }
  if (names.empty()) return "init";
  std::sort(names.begin(), names.end());
  std::string best = names.front();
  std::size_t best_count = 0;
  for (auto run = names.begin(); run != names.end();) {
    auto end = std::upper_bound(run, names.end(), *run);
    if (static_cast<std::size_t>(end - run) > best_count) {
      best = *run;
      best_count = static_cast<std::size_t>(end - run);
    }
    run = end;
  }
  return best;
}

void bench_table(std::size_t processes) {
  std::size_t images = 0;
  std::size_t protected_count = 0;
  double ms = median_ms([&] {
    images = 0;
    if (auto table = native::snapshot_processes()) {
      for (const auto& entry : table->by_pid) {
        if (native::os::process_image_path(entry.first)) ++images;
      }
    }
    protected_count = native::protected_pids().size();
  });
  report_ms("process table, image paths, protected_pids", ms, 30);
  fmt::print("  {} processes, {} image paths readable, {} protected\n", processes, images,
             protected_count);
}

void bench_resolve() {
  std::string exe = busiest_exe();
  std::string outcome;
  double ms = median_ms([&] {
    auto target = native::resolve_by_exe(exe);
    outcome = target ? fmt::format("pid {}", target->pid) : target.error().text();
  });
  report_ms("resolve_by_exe", ms, 30);
  fmt::print("  \"{}\": {}\n", exe, outcome);
}

struct ScanFigure {
  double ms = 0;
  std::size_t rows = 0;
};

ScanFigure time_scan(const std::vector<std::uint32_t>& pids) {
  ScanFigure figure;
  figure.ms = median_ms([&] {
    auto scan = native::scan_process_sockets(pids);
    figure.rows = scan ? scan->rows.size() : 0;
  });
  return figure;
}

// A capture scans its target; scanning every process shows what the owner search costs.
void bench_scans(const std::vector<std::uint32_t>& pids) {
  ScanFigure one = time_scan({base::process_id()});
  report_ms("socket scan of one target", one.ms, 20);
  fmt::print("  {} rows\n", one.rows);
  ScanFigure every = time_scan(pids);
  fmt::print("socket scan of every process: {:.3f} ms ({} pids, {} rows)\n", every.ms, pids.size(),
             every.rows);
}

}  // namespace
}  // namespace vistrel::bench

int main() {
  using namespace vistrel;
  std::vector<std::uint32_t> pids = bench::all_pids();
  bench::bench_table(pids.size());
  bench::bench_resolve();
  bench::bench_scans(pids);
  return 0;
}
