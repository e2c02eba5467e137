// Reads and writes the canonical document of a full-cap snapshot side by side with nlohmann/json
// on the same bytes, and prints the throughput of each and the ratios against their targets.

#include <chrono>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/fixtures.hpp"
#include "model/snapshot_json.hpp"

namespace {

using namespace vistrel;

// Best seconds per call over several rounds of about 200 ms each: the best round is the one
// least disturbed by the rest of the machine.
template <class Work>
double best_seconds(Work&& work) {
  using Clock = std::chrono::steady_clock;
  work();
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    std::size_t calls = 0;
    auto start = Clock::now();
    auto elapsed = Clock::duration::zero();
    while (elapsed < std::chrono::milliseconds(200) || calls < 5) {
      work();
      ++calls;
      elapsed = Clock::now() - start;
    }
    best = std::min(best, std::chrono::duration<double>(elapsed).count() / double(calls));
  }
  return best;
}

double megabytes_per_second(std::size_t bytes, double seconds) {
  return static_cast<double>(bytes) / seconds / 1e6;
}

void report(const char* what, double ours, double reference, double target_ratio) {
  double ratio = ours / reference;
  std::printf(
      "%-8s vistrel %8.1f MB/s   nlohmann %8.1f MB/s   ratio %5.2fx  (target >= %.1fx: %s)\n", what,
      ours, reference, ratio, target_ratio, ratio >= target_ratio ? "ok" : "MISSED");
}

}  // namespace

int main() {
  const model::Snapshot snapshot = bench::full_cap_snapshot();
  const std::string document = model::snapshot_serialize_pretty(snapshot);
  const nlohmann::json reference_document = nlohmann::json::parse(document);
  std::size_t sink = 0;

  double parse_ours = best_seconds([&] {
    auto read = model::parse_snapshot_json(document);
    sink += read ? read->ui.nodes.size() : 0;
  });
  double parse_reference =
      best_seconds([&] { sink += nlohmann::json::parse(document)["ui"]["nodes"].size(); });
  double write_ours =
      best_seconds([&] { sink += model::snapshot_serialize_pretty(snapshot).size(); });
  double write_reference = best_seconds([&] { sink += reference_document.dump(2).size(); });

  std::printf("full-cap snapshot document: %zu bytes (pretty)\n", document.size());
  report("parse", megabytes_per_second(document.size(), parse_ours),
         megabytes_per_second(document.size(), parse_reference), 1.0);
  report("write", megabytes_per_second(document.size(), write_ours),
         megabytes_per_second(document.size(), write_reference), 1.5);
  return sink == 0 ? 1 : 0;
}
