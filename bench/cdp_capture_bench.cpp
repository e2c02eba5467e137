// CDP capture figures against headless Chromium: the time from the start of `collect` to the
// filled snapshot (watch 0, all sections) on the fixture page and on a page of 2500 buttons,
// the UI section of the buttons page over an open connection with the CPU time it costs us,
// and the peak resident memory of this process. Each is set against a floor measured in the
// same run with the same client code sending the raw commands and building no section: the
// fixture page's commands on a fresh connection, one after another and all at once, and the
// bare Accessibility.getFullAXTree round trip. Then the capture of 9000 buttons, whose
// accessibility tree is above the message limit, so that its UI section comes from the DOM
// stage, with the peak memory after it.

#include <fmt/format.h>
#include <sys/resource.h>
#include <time.h>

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
#include "cdp/page_scripts.hpp"
#include "cdp/sections/ui_section.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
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

void close_connection(cdp::CdpClient& client) {
  static_cast<void>(cdp::send_ws_frame(
      client.conn, cdp::WsOpcode::Close, std::string_view("\x03\xe8", 2),
      base::deadline_after(cdp::CDP_CLOSE_TIMEOUT_MS), cdp::CDP_CLOSE_TIMEOUT_MS));
}

struct RawCommand {
  std::string_view method;
  json::Value params;
};

json::Value evaluate_params(std::string_view script) {
  return json::Value(json::Value::Object{{"awaitPromise", false},
                                         {"expression", std::string(script)},
                                         {"returnByValue", true},
                                         {"silent", true}});
}

// The first call of every step of the fixture page's capture (watch 0, all sections), in the
// collector's order; the calls that wait for an earlier answer are left out.
std::vector<RawCommand> fixture_page_commands(const std::string& origin) {
  json::Value empty(json::Value::Object{});
  json::Value by_origin(json::Value::Object{{"securityOrigin", json::Value(origin)}});
  return {{"Runtime.enable", empty},
          {"Log.enable", empty},
          {"Network.enable", empty},
          {"Accessibility.enable", empty},
          {"Runtime.evaluate", evaluate_params(cdp::PAGE_INFO_SCRIPT)},
          {"Accessibility.getFullAXTree", empty},
          {"Runtime.evaluate", evaluate_params(cdp::RESOURCE_TIMING_SCRIPT)},
          {"Runtime.evaluate", evaluate_params(cdp::WEB_STORAGE_SCRIPT)},
          {"Network.getCookies", empty},
          {"IndexedDB.requestDatabaseNames", by_origin},
          {"CacheStorage.requestCacheNames", by_origin}};
}

bool send_sequential(cdp::CdpClient& client, const std::vector<RawCommand>& commands) {
  for (const RawCommand& command : commands) {
    if (!cdp::cdp_call(client, command.method, command.params, base::deadline_after(TIMEOUT),
                       TIMEOUT)) {
      return false;
    }
  }
  return true;
}

// Every request written before the first reply is read; replies are matched by id.
bool send_pipelined(cdp::CdpClient& client, const std::vector<RawCommand>& commands) {
  cdp::Deadline deadline = base::deadline_after(TIMEOUT);
  std::vector<cdp::CdpPendingCall> calls;
  for (const RawCommand& command : commands) {
    calls.push_back(cdp::cdp_send(client, command.method, command.params, deadline, TIMEOUT));
  }
  for (const cdp::CdpPendingCall& call : calls) {
    if (!cdp::cdp_await(client, call)) return false;
  }
  return true;
}

using CommandSender = bool (*)(cdp::CdpClient&, const std::vector<RawCommand>&);

// The raw commands on a fresh connection as the capture makes one: discovery, connect, the
// commands, Close; in milliseconds.
std::optional<double> floor_capture_once(const std::string& browser_url,
                                         const std::vector<RawCommand>& commands,
                                         CommandSender send) {
  auto start = Clock::now();
  auto client = connect_to(browser_url, "fixture shop");
  if (!client || !send(*client, commands)) return std::nullopt;
  close_connection(*client);
  return Millis(Clock::now() - start).count();
}

double thread_cpu_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The bare accessibility-tree round trip over the open connection: the request out, the reply's
// bytes in, nothing parsed (the browser puts the id first).
std::optional<double> ax_floor_once(cdp::CdpClient& client) {
  std::uint64_t id = client.next_id++;
  std::string request =
      fmt::format(R"({{"id":{},"method":"Accessibility.getFullAXTree","params":{{}}}})", id);
  std::string reply_start = fmt::format(R"({{"id":{},)", id);
  cdp::Deadline deadline = base::deadline_after(TIMEOUT);
  auto start = Clock::now();
  if (!cdp::send_ws_frame(client.conn, cdp::WsOpcode::Text, request, deadline, TIMEOUT)) {
    return std::nullopt;
  }
  while (true) {
    auto message = cdp::read_ws_message(client.conn, deadline, TIMEOUT);
    if (!message) return std::nullopt;
    if (message->data.starts_with(reply_start)) return Millis(Clock::now() - start).count();
  }
}

// The UI section over the open connection: its time and the CPU time of this thread.
struct UiSample {
  double elapsed = 0;
  double cpu = 0;
};

std::optional<UiSample> ui_section_once(cdp::CdpClient& client) {
  model::Snapshot snapshot = model::snapshot_new({});
  double cpu_start = thread_cpu_ms();
  auto start = Clock::now();
  cdp::Deadline deadline = base::deadline_after(TIMEOUT);
  cdp::CdpPendingCall accessibility = cdp::send_ui_section(client, deadline, TIMEOUT);
  auto collected = cdp::collect_ui_section(client, accessibility, deadline, TIMEOUT, snapshot);
  double elapsed = Millis(Clock::now() - start).count();
  double cpu = thread_cpu_ms() - cpu_start;
  if (!collected || snapshot.ui.nodes.empty()) return std::nullopt;
  return UiSample{elapsed, cpu};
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

// The fixture page's capture against its raw commands sent one after another and all at once;
// false when a capture or a floor failed.
bool bench_fixture_page(const std::string& browser_url, const std::string& origin) {
  // Captures and floors alternate, so that the browser's own drift hits them alike.
  cdp::CdpCollector collector =
      cdp::with_target(cdp::CdpCollector(browser_url, false), "fixture shop");
  std::vector<RawCommand> commands = fixture_page_commands(origin);
  std::vector<double> samples, sequential_samples, pipelined_samples;
  for (int round = 0; round < WARM_UP + 30; ++round) {
    auto elapsed = capture_once(collector);
    auto sequential = floor_capture_once(browser_url, commands, send_sequential);
    auto pipelined = floor_capture_once(browser_url, commands, send_pipelined);
    if (!elapsed || !sequential || !pipelined) return false;
    if (round < WARM_UP) continue;
    samples.push_back(*elapsed);
    sequential_samples.push_back(*sequential);
    pipelined_samples.push_back(*pipelined);
  }
  Figures page = figures_of(samples);
  Figures sequential = figures_of(sequential_samples);
  Figures pipelined = figures_of(pipelined_samples);
  fmt::print("fixture page capture: median {:.1f} ms, p95 {:.1f} ms (target: median < 40 ms)\n",
             page.median, page.p95);
  fmt::print("fixture page floor, {} commands one after another: median {:.1f} ms, p95 {:.1f} ms\n",
             commands.size(), sequential.median, sequential.p95);
  fmt::print("fixture page floor, {} commands at once: median {:.1f} ms, p95 {:.1f} ms\n",
             commands.size(), pipelined.median, pipelined.p95);
  fmt::print("ratio capture / sequential floor: {:.3f} (target <= 0.75)\n",
             page.median / sequential.median);
  return true;
}

// The buttons page's capture and UI section against the bare tree round trip on `driver`,
// which has the page open; false when a capture, a section or a floor call failed.
bool bench_buttons_page(const std::string& browser_url, cdp::CdpClient& driver) {
  cdp::CdpCollector collector =
      cdp::with_target(cdp::CdpCollector(browser_url, false), "many buttons");
  std::vector<double> capture_samples, floor_samples, ui_samples, cpu_samples;
  for (int round = 0; round < WARM_UP + 15; ++round) {
    auto elapsed = capture_once(collector);
    auto floor = ax_floor_once(driver);
    auto ui = ui_section_once(driver);
    if (!elapsed || !floor || !ui) return false;
    if (round < WARM_UP) continue;
    capture_samples.push_back(*elapsed);
    floor_samples.push_back(*floor);
    ui_samples.push_back(ui->elapsed);
    cpu_samples.push_back(ui->cpu);
  }
  Figures buttons = figures_of(capture_samples);
  Figures ax = figures_of(floor_samples);
  Figures ui = figures_of(ui_samples);
  Figures cpu = figures_of(cpu_samples);
  fmt::print("2500-button capture: median {:.1f} ms, p95 {:.1f} ms\n", buttons.median, buttons.p95);
  fmt::print("Accessibility.getFullAXTree floor: median {:.1f} ms, p95 {:.1f} ms\n", ax.median,
             ax.p95);
  fmt::print("ratio capture / floor: {:.3f} (target <= 1.15)\n", buttons.median / ax.median);
  fmt::print("2500-button UI section: median {:.1f} ms, p95 {:.1f} ms\n", ui.median, ui.p95);
  fmt::print("ratio UI section / floor: {:.3f} (target <= 1.10)\n", ui.median / ax.median);
  fmt::print("2500-button UI section, our CPU time: median {:.1f} ms (target < 40 ms)\n",
             cpu.median);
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
  if (!bench_fixture_page(browser.http_url(), server.url(""))) return 1;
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
