// Times secret redaction on a snapshot filled to every section cap and on one long log message,
// and prints each figure beside its target.

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/fixtures.hpp"
#include "core/redact.hpp"

namespace {

using namespace vistrel;

// Mean milliseconds per call over enough calls to fill about half a second.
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

// About 100 KB of log lines, one in eight carrying a credential of some kind.
std::string long_log_message() {
  static constexpr const char* secrets[] = {
      "password=hunter2",
      "Authorization: Bearer abcdefgh12345",
      "url=https://user:pw@example.com/?access_token=abc",
      "{\"token\": \"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl\"}",
  };
  std::string message;
  for (std::size_t i = 0; message.size() < 100 * 1024; ++i) {
    message += fmt::format("12:00:{:02} worker {} handled /api/orders/{} in {} ms cache=warm",
                           i % 60, i % 8, i, i * 7 % 997);
    if (i % 8 == 0) message += fmt::format(" {}", secrets[i / 8 % 4]);
    message += '\n';
  }
  return message;
}

void report(const char* what, double ms, double target_ms) {
  std::printf("%-44s %8.3f ms  (target < %.0f ms: %s)\n", what, ms, target_ms,
              ms < target_ms ? "ok" : "MISSED");
}

}  // namespace

int main() {
  const model::Snapshot snapshot = bench::full_cap_snapshot();
  const std::string message = long_log_message();

  report("redact_snapshot, full-cap snapshot", mean_ms([&] {
           model::Snapshot copy = snapshot;
           core::redact_snapshot(copy);
         }),
         20);
  report("redact_text, 100 KB log message", mean_ms([&] { core::redact_text(message); }), 2);
  return 0;
}
