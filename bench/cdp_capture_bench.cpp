// CDP capture figures against headless Chromium: the time from the start of `collect` to the
// filled snapshot (watch 0, all sections) on the fixture page and on a page of 2500 buttons,
// the bare round trip of Accessibility.getFullAXTree on the same page over an open connection
// (the floor no capture can go below), and the peak resident memory of this process; then the
// capture of 9000 buttons, whose accessibility tree is above the message limit, so that its UI
// section comes from the DOM stage, with the peak memory after it.

#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

// The fixture server is handed its folder explicitly below.
#define VISTREL_SOURCE_DIR ""

#include "cdp/client.hpp"
#include "cdp/collector.hpp"
#include "cdp/discovery.hpp"
#include "cdp/sections/ax_tree.hpp"
#include "model/snapshot.hpp"
#include "tests/support/chromium.hpp"
#include "tests/support/fixture_server.hpp"

namespace {

using namespace vistrel;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

constexpr std::uint64_t TIMEOUT = 10000;
constexpr int WARM_UP = 2;

const std::filesystem::path FIXTURES =
    std::filesystem::path(__FILE__).parent_path().parent_path() / "tests" / "fixtures";

struct Figures {
  double median = 0;
  double p95 = 0;
};

Figures figures_of(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  std::size_t p95 = std::min(samples.size() - 1, (samples.size() * 95 + 99) / 100 - 1);
  return {samples[samples.size() / 2], samples[p95]};
}

std::optional<cdp::CdpClient> connect_to(const std::string& endpoint, std::string_view query) {
  auto resolved = cdp::resolve_cdp_target(endpoint, query, base::deadline_after(TIMEOUT), TIMEOUT,
                                          cdp::DEFAULT_MAX_CDP_BYTES, false);
  if (!resolved) return std::nullopt;
  auto connection = cdp::ws_connect(resolved->ws, base::deadline_after(TIMEOUT), TIMEOUT,
                                    cdp::DEFAULT_MAX_CDP_BYTES, false);
  if (!connection) return std::nullopt;
  return cdp::CdpClient(std::move(connection).value());
}

bool navigate(cdp::CdpClient& client, const std::string& url) {
  json::Value params(json::Value::Object{{"url", json::Value(url)}});
  if (!cdp::cdp_call(client, "Page.navigate", params, base::deadline_after(TIMEOUT), TIMEOUT)) {
    return false;
  }
  for (int attempt = 0; attempt < 200; ++attempt) {
    auto ready = cdp::cdp_evaluate(client, "window.fixtureReady", true,
                                   base::deadline_after(TIMEOUT), TIMEOUT);
    if (ready && *ready && **ready == json::Value("ready")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// One capture with watch 0 and all sections, in milliseconds; nothing when it failed.
std::optional<double> capture_once(const cdp::CdpCollector& collector) {
  core::CaptureRequest request;
  request.timeout_ms = TIMEOUT;
  cdp::CdpCollector copy = collector;
  model::Snapshot snapshot = model::snapshot_new({});
  auto start = Clock::now();
  auto collected = copy.collect(request, snapshot);
  double elapsed = Millis(Clock::now() - start).count();
  if (!collected) {
    fmt::print("capture failed: {}\n", collected.error().text());
    return std::nullopt;
  }
  return elapsed;
}

// One bare accessibility-tree round trip over the open connection, with the time our
// conversion of the reply takes.
struct FloorSample {
  double round_trip = 0;
  double conversion = 0;
};

std::optional<FloorSample> floor_once(cdp::CdpClient& client) {
  auto start = Clock::now();
  auto tree =
      cdp::cdp_call(client, "Accessibility.getFullAXTree", json::Value(json::Value::Object{}),
                    base::deadline_after(TIMEOUT), TIMEOUT);
  auto received = Clock::now();
  if (!tree || !*tree) return std::nullopt;
  const json::Value::Array* nodes = tree->value().find("nodes")->as_array();
  cdp::UiSectionResult result = cdp::convert_ax_tree(cdp::build_ax_tree(*nodes));
  auto converted = Clock::now();
  if (result.nodes.empty()) return std::nullopt;
  return FloorSample{Millis(received - start).count(), Millis(converted - received).count()};
}

double peak_rss_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// The figures of `rounds` captures, after the warm-up, of the page the query picks; nothing
// when a capture failed.
std::optional<Figures> capture_figures(const std::string& browser_url, std::string_view query,
                                       int rounds) {
  cdp::CdpCollector collector = cdp::with_target(cdp::CdpCollector(browser_url, false), query);
  std::vector<double> samples;
  for (int round = 0; round < WARM_UP + rounds; ++round) {
    auto elapsed = capture_once(collector);
    if (!elapsed) return std::nullopt;
    if (round >= WARM_UP) samples.push_back(*elapsed);
  }
  return figures_of(samples);
}

// The fixture page's capture figures; false when a capture failed.
bool bench_fixture_page(const std::string& browser_url) {
  std::optional<Figures> page = capture_figures(browser_url, "fixture shop", 30);
  if (!page) return false;
  fmt::print("fixture page capture: median {:.1f} ms, p95 {:.1f} ms (target: median < 40 ms)\n",
             page->median, page->p95);
  return true;
}

// The buttons page's capture against the bare tree round trip on `driver`, which has the page
// open; false when a capture or a floor call failed.
bool bench_buttons_page(const std::string& browser_url, cdp::CdpClient& driver) {
  // Captures and floor calls alternate, so that the browser's own drift hits both alike.
  cdp::CdpCollector collector =
      cdp::with_target(cdp::CdpCollector(browser_url, false), "many buttons");
  std::vector<double> capture_samples, floor_samples, conversion_samples;
  for (int round = 0; round < WARM_UP + 15; ++round) {
    auto elapsed = capture_once(collector);
    auto floor = floor_once(driver);
    if (!elapsed || !floor) return false;
    if (round < WARM_UP) continue;
    capture_samples.push_back(*elapsed);
    floor_samples.push_back(floor->round_trip);
    conversion_samples.push_back(floor->conversion);
  }
  Figures buttons = figures_of(capture_samples);
  Figures ax = figures_of(floor_samples);
  Figures conversion = figures_of(conversion_samples);
  fmt::print("2500-button capture: median {:.1f} ms, p95 {:.1f} ms\n", buttons.median, buttons.p95);
  fmt::print("Accessibility.getFullAXTree floor: median {:.1f} ms, p95 {:.1f} ms\n", ax.median,
             ax.p95);
  fmt::print("of which not in the floor, our tree conversion: median {:.1f} ms\n",
             conversion.median);
  fmt::print("ratio capture / floor: {:.3f} (target <= 1.15)\n", buttons.median / ax.median);
  return true;
}

// The 9000-button page's capture figures; false when a capture failed.
bool bench_dom_stage_page(const std::string& browser_url) {
  std::optional<Figures> page = capture_figures(browser_url, "many buttons", 10);
  if (!page) return false;
  fmt::print(
      "9000-button capture through the DOM stage: median {:.1f} ms, p95 {:.1f} ms (target < "
      "1500 ms)\n",
      page->median, page->p95);
  return true;
}

}  // namespace

int main() {
  auto launched = test::HeadlessChromium::launch();
  if (!launched) {
    fmt::print("headless Chromium did not start: {}\n", launched.error());
    return 1;
  }
  test::HeadlessChromium& browser = *launched.value();
  test::FixtureServer server(FIXTURES);
  auto driver = connect_to(browser.http_url(), "about:blank");
  if (!driver || !navigate(*driver, server.url("/cdp/page.html"))) {
    fmt::print("the fixture page did not load\n");
    return 1;
  }
  if (!bench_fixture_page(browser.http_url())) return 1;
  if (!navigate(*driver, server.url("/cdp/buttons.html")) ||
      !cdp::cdp_call_with_timeout(*driver, "Accessibility.enable", base::deadline_after(TIMEOUT),
                                  TIMEOUT)) {
    fmt::print("the buttons page did not load\n");
    return 1;
  }
  if (!bench_buttons_page(browser.http_url(), *driver)) return 1;
  fmt::print("peak resident memory: {:.1f} MiB (target < 64 MiB)\n", peak_rss_mib());
  if (!navigate(*driver, server.url("/cdp/buttons.html?count=9000"))) {
    fmt::print("the 9000-button page did not load\n");
    return 1;
  }
  if (!bench_dom_stage_page(browser.http_url())) return 1;
  fmt::print("peak resident memory after the 9000-button captures: {:.1f} MiB (target < 64 MiB)\n",
             peak_rss_mib());
  return 0;
}
