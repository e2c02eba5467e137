// CDP capture figures against headless Chromium: the time from the start of `collect` to the
// filled snapshot (watch 0, all sections) on the fixture page and on pages of buttons, the UI
// section of 2500 buttons over an open connection with the CPU time it costs us, and the peak
// resident memory of this process. The fixture page's capture is set against its own requests,
// recorded on their way to the browser and sent again on a fresh connection one after another
// and all at once; the UI section against the bare Accessibility.getFullAXTree round trip.
// Pages of 9000 and 20000 buttons have an accessibility tree above the message limit, 50000
// buttons a document too: their UI sections come from the DOM stage and the walker script.

#include <fmt/format.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

// The fixture server is handed its folder explicitly below.
#define VISTREL_SOURCE_DIR ""

#include "cdp/client.hpp"
#include "cdp/collector.hpp"
#include "cdp/discovery.hpp"
#include "cdp/sections/ui_section.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "model/snapshot.hpp"
#include "tests/support/chromium.hpp"
#include "tests/support/fixture_server.hpp"
#include "tests/support/ws_frames.hpp"

namespace {

using namespace vistrel;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

constexpr std::uint64_t TIMEOUT = 10000;
constexpr int WARM_UP = 2;

const std::filesystem::path FIXTURES =
    std::filesystem::path(__FILE__).parent_path().parent_path() / "tests" / "fixtures";

cdp::CallBudget budget() { return {base::deadline_after(TIMEOUT), TIMEOUT}; }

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
  if (!cdp::cdp_call(client, "Page.navigate", params, budget())) return false;
  for (int attempt = 0; attempt < 200; ++attempt) {
    auto ready = cdp::cdp_evaluate(client, "window.fixtureReady", true, budget());
    if (ready && *ready && **ready == json::Value("ready")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// One capture with watch 0 and all sections: its time in milliseconds and the snapshot;
// nothing when it failed.
std::optional<std::pair<double, model::Snapshot>> capture_once(const cdp::CdpCollector& collector) {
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
  return std::pair(elapsed, std::move(snapshot));
}

// What the collector sends: the requests and the closing frame of one connection it opens
// to the page through a relay.
struct Recording {
  std::vector<std::pair<std::string, json::Value>> requests;  // method, params
  std::string close_payload;
};

// Relays one connection to the browser's port, keeping what the client sends.
std::string relay_one_connection(cdp::TcpListener& listener, std::uint16_t browser_port) {
  auto client = listener.accept(base::deadline_after(TIMEOUT));
  auto browser = cdp::TcpStream::connect({cdp::IpAddress::v4(127, 0, 0, 1), browser_port},
                                         base::deadline_after(TIMEOUT));
  if (!client || !browser) return {};
  std::string sent;
  char chunk[65536];
  auto pass = [&](cdp::TcpStream& from, cdp::TcpStream& to, std::string* kept) {
    auto got = from.read_some(chunk, sizeof chunk, base::deadline_after(1));
    if (!got) return got.error().kind == cdp::StreamError::Kind::TimedOut;
    if (*got == 0) return false;
    if (kept != nullptr) kept->append(chunk, *got);
    for (std::size_t at = 0; at < *got;) {
      auto written = to.write_some(chunk + at, *got - at, base::deadline_after(TIMEOUT));
      if (!written || *written == 0) return false;
      at += *written;
    }
    return true;
  };
  base::Deadline end = base::deadline_after(TIMEOUT);
  while (!base::is_expired(end) && pass(*client, *browser, &sent) &&
         pass(*browser, *client, nullptr)) {
  }
  return sent;
}

std::optional<Recording> record_capture(std::uint16_t browser_port, const std::string& target_id) {
  auto listener = cdp::TcpListener::bind_loopback(cdp::IpAddress::Family::V4);
  if (!listener) return std::nullopt;
  std::string sent;
  std::thread relay([&] { sent = relay_one_connection(*listener, browser_port); });
  cdp::CdpCollector collector(
      fmt::format("ws://127.0.0.1:{}/devtools/page/{}", listener->port(), target_id), false);
  auto captured = capture_once(collector);
  relay.join();
  std::size_t frames = sent.find("\r\n\r\n");
  if (!captured || frames == std::string::npos) return std::nullopt;
  sent.erase(0, frames + 4);
  Recording recording;
  while (!sent.empty()) {
    test::ClientFrame frame = test::take_client_frame(sent);
    if ((frame.first_byte & 0x0f) == static_cast<unsigned>(cdp::WsOpcode::Close)) {
      recording.close_payload = frame.payload;
      continue;
    }
    json::Value request = json::parse_value(frame.payload).value();
    const json::Value* params = request.find("params");
    recording.requests.emplace_back(*request.find("method")->as_string(),
                                    params == nullptr ? json::Value() : *params);
  }
  return recording;
}

using RequestSender = bool (*)(cdp::CdpClient&, const Recording&);

bool send_sequential(cdp::CdpClient& client, const Recording& recording) {
  for (const auto& [method, params] : recording.requests) {
    if (!cdp::cdp_call(client, method, params, budget())) return false;
  }
  return true;
}

// Every request written before the first reply is read; replies are matched by id.
bool send_pipelined(cdp::CdpClient& client, const Recording& recording) {
  cdp::CallBudget all = budget();
  std::vector<cdp::CdpValueCall> calls;
  for (const auto& [method, params] : recording.requests) {
    calls.push_back(cdp::cdp_send(client, method, params, all));
  }
  for (const cdp::CdpValueCall& call : calls) {
    if (!cdp::cdp_await(client, call)) return false;
  }
  return true;
}

// The recorded requests on a fresh connection as the capture makes one: discovery, connect,
// the requests, the Close frame; in milliseconds.
std::optional<double> floor_capture_once(const std::string& browser_url, const Recording& recording,
                                         RequestSender send) {
  auto start = Clock::now();
  auto client = connect_to(browser_url, "fixture shop");
  if (!client || !send(*client, recording)) return std::nullopt;
  static_cast<void>(cdp::send_ws_frame(client->conn, cdp::WsOpcode::Close, recording.close_payload,
                                       base::deadline_after(cdp::CDP_CLOSE_TIMEOUT_MS),
                                       cdp::CDP_CLOSE_TIMEOUT_MS));
  return Millis(Clock::now() - start).count();
}

double thread_cpu_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Ids of the bare round trips, far from those of the client on the same connection.
constexpr std::uint64_t FLOOR_IDS = std::uint64_t{1} << 30;

// The bare accessibility-tree round trip over an open connection: the request out, the reply's
// bytes in, nothing parsed (the browser puts the id first).
std::optional<double> ax_floor_once(cdp::WsConnection& connection, std::uint64_t id) {
  std::string request =
      fmt::format(R"({{"id":{},"method":"Accessibility.getFullAXTree","params":{{}}}})", id);
  std::string reply_start = fmt::format(R"({{"id":{},)", id);
  base::Deadline deadline = base::deadline_after(TIMEOUT);
  auto start = Clock::now();
  if (!cdp::send_ws_frame(connection, cdp::WsOpcode::Text, request, deadline, TIMEOUT)) {
    return std::nullopt;
  }
  while (true) {
    auto message = cdp::read_ws_message(connection, deadline, TIMEOUT);
    if (!message) {
      fmt::print("floor round trip failed: {}\n", message.error().text());
      return std::nullopt;
    }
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
  cdp::CallBudget section = budget();
  cdp::UiCalls calls = cdp::send_ui_section(client, section);
  auto collected = cdp::collect_ui_section(client, calls, section, true, snapshot);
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

// The fixture page's capture against its recorded requests sent one after another and all at
// once; false when a capture or a floor failed.
bool bench_fixture_page(const std::string& browser_url, std::uint16_t browser_port,
                        const std::string& target_id) {
  auto recording = record_capture(browser_port, target_id);
  if (!recording) {
    fmt::print("the fixture page's capture could not be recorded\n");
    return false;
  }
  // Captures and floors alternate, so that the browser's own drift hits them alike.
  cdp::CdpCollector collector =
      cdp::with_target(cdp::CdpCollector(browser_url, false), "fixture shop");
  std::vector<double> samples, sequential_samples, pipelined_samples;
  for (int round = 0; round < WARM_UP + 30; ++round) {
    auto captured = capture_once(collector);
    auto sequential = floor_capture_once(browser_url, *recording, send_sequential);
    auto pipelined = floor_capture_once(browser_url, *recording, send_pipelined);
    if (!captured || !sequential || !pipelined) return false;
    if (round < WARM_UP) continue;
    samples.push_back(captured->first);
    sequential_samples.push_back(*sequential);
    pipelined_samples.push_back(*pipelined);
  }
  Figures page = figures_of(samples);
  Figures sequential = figures_of(sequential_samples);
  Figures pipelined = figures_of(pipelined_samples);
  std::size_t count = recording->requests.size();
  fmt::print("fixture page capture: median {:.1f} ms, p95 {:.1f} ms (target: median < 40 ms)\n",
             page.median, page.p95);
  fmt::print(
      "fixture page floor, its {} requests one after another: median {:.1f} ms, p95 {:.1f} ms\n",
      count, sequential.median, sequential.p95);
  fmt::print("fixture page floor, its {} requests at once: median {:.1f} ms, p95 {:.1f} ms\n",
             count, pipelined.median, pipelined.p95);
  fmt::print("ratio capture / sequential floor: {:.3f} (target <= 0.75)\n",
             page.median / sequential.median);
  return true;
}

// The buttons page's capture and UI section against the bare tree round trip, both on
// `driver`, which has the page open; false, said why, when a capture, a section or a floor call
// failed.
bool bench_buttons_page(const std::string& browser_url, cdp::CdpClient& driver) {
  if (!cdp::cdp_call(driver, "Accessibility.enable", json::Value(json::Value::Object{}),
                     budget())) {
    fmt::print("the accessibility domain could not be enabled\n");
    return false;
  }
  cdp::CdpCollector collector =
      cdp::with_target(cdp::CdpCollector(browser_url, false), "many buttons");
  std::vector<double> capture_samples, floor_samples, ui_samples, cpu_samples;
  for (int round = 0; round < WARM_UP + 15; ++round) {
    auto captured = capture_once(collector);
    auto floor = ax_floor_once(driver.conn, FLOOR_IDS + static_cast<std::uint64_t>(round));
    auto ui = ui_section_once(driver);
    if (!captured || !floor || !ui) {
      fmt::print("round {} failed: capture {}, floor {}, UI section {}\n", round,
                 captured ? "ok" : "failed", floor ? "ok" : "failed", ui ? "ok" : "failed");
      return false;
    }
    if (round < WARM_UP) continue;
    capture_samples.push_back(captured->first);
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

// The captures of a page of `count` buttons against their target median; false when a capture
// failed.
bool bench_large_page(const std::string& browser_url, int count, double target_ms) {
  cdp::CdpCollector collector =
      cdp::with_target(cdp::CdpCollector(browser_url, false), "many buttons");
  std::vector<double> samples;
  model::Snapshot last;
  for (int round = 0; round < WARM_UP + 10; ++round) {
    auto captured = capture_once(collector);
    if (!captured) return false;
    if (round >= WARM_UP) samples.push_back(captured->first);
    last = std::move(captured->second);
  }
  Figures page = figures_of(samples);
  fmt::print("{}-button capture: median {:.1f} ms, p95 {:.1f} ms (target: median < {:.0f} ms)\n",
             count, page.median, page.p95, target_ms);
  fmt::print(
      "  UI {} shown / {} total{}; logs {}, network {}, storage {} (target: every section, the UI "
      "truncated with a total >= {})\n",
      last.ui.nodes.size(), last.ui.total_count.value_or(last.ui.nodes.size()),
      last.ui.truncated ? ", truncated" : "", last.logs.entries.size(),
      last.network.requests.size(), last.storage.items.size(), count);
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
  auto target =
      cdp::resolve_cdp_target(browser.http_url(), "fixture shop", base::deadline_after(TIMEOUT),
                              TIMEOUT, cdp::DEFAULT_MAX_CDP_BYTES, false);
  if (!target || !target->id ||
      !bench_fixture_page(browser.http_url(), browser.port(), *target->id)) {
    return 1;
  }
  if (!navigate(*driver, server.url("/cdp/buttons.html"))) {
    fmt::print("the buttons page did not load\n");
    return 1;
  }
  if (!bench_buttons_page(browser.http_url(), *driver)) return 1;
  fmt::print("peak resident memory: {:.1f} MiB (target < 64 MiB)\n", peak_rss_mib());
  // Each page sets up its storage and logs a line, so that every section has something.
  const std::pair<int, double> large_pages[] = {{9000, 800}, {20000, 1200}, {50000, 2500}};
  for (const auto& [count, target_ms] : large_pages) {
    if (!navigate(*driver, server.url(fmt::format("/cdp/buttons.html?count={}", count))) ||
        !cdp::cdp_evaluate(*driver, "localStorage.setItem('k', 'v'), console.log('ready'), 1",
                           false, budget()) ||
        !bench_large_page(browser.http_url(), count, target_ms)) {
      fmt::print("the {}-button page failed\n", count);
      return 1;
    }
  }
  fmt::print("peak resident memory after the captures: {:.1f} MiB (target < 64 MiB)\n",
             peak_rss_mib());
  return 0;
}
