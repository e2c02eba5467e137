// Times secret redaction on a snapshot filled to every section cap and on one long log message,
// and prints each figure beside its target.

#include <cstdio>
#include <string>

#include "bench/fixtures.hpp"
#include "bench/timing.hpp"
#include "core/redact.hpp"

namespace {

using namespace vistrel;
using bench::mean_ms;
using bench::report_ms;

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

}  // namespace

int main() {
  const model::Snapshot snapshot = bench::full_cap_snapshot();
  const std::string message = long_log_message();

  report_ms("redact_snapshot, full-cap snapshot", mean_ms([&] {
              model::Snapshot copy = snapshot;
              core::redact_snapshot(copy);
            }),
            5);
  report_ms("redact_text, 100 KB log message", mean_ms([&] { core::redact_text(message); }), 1.5);
  return 0;
}
