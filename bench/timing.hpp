#pragma once

// How the benchmark programs time their work and print each figure beside its target.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <vector>

namespace vistrel::bench {

// Mean milliseconds per call over enough calls to fill about half a second (at least ten),
// after one warm-up call.
template <class Work>
double mean_ms(Work&& work) {
  using Clock = std::chrono::steady_clock;
  work();
  std::size_t calls = 0;
  auto start = Clock::now();
  auto elapsed = Clock::duration::zero();
  while (elapsed < std::chrono::milliseconds(500) || calls < 10) {
    work();
    ++calls;
    elapsed = Clock::now() - start;
  }
  return std::chrono::duration<double, std::milli>(elapsed).count() / static_cast<double>(calls);
}

// The median of `runs` timed calls, for work too slow to repeat for half a second.
template <class Work>
double median_ms(Work&& work, int runs = 9) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

inline void report_ms(std::string_view what, double ms, double target_ms) {
  std::printf("%-44.*s %8.3f ms  (target < %g ms: %s)\n", static_cast<int>(what.size()),
              what.data(), ms, target_ms, ms < target_ms ? "ok" : "MISSED");
}

}  // namespace vistrel::bench
