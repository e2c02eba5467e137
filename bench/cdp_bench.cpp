// CDP transport figures: the round trip of one small call against headless Chromium, and the
// time from the first byte of a 4 MiB text message to its parsed value against a scripted peer.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "cdp/client.hpp"
#include "cdp/discovery.hpp"
#include "cdp/socket.hpp"
#include "tests/support/chromium.hpp"
#include "tests/support/fake_peer.hpp"
#include "tests/support/ws_frames.hpp"

namespace {

using namespace vistrel;
using Clock = std::chrono::steady_clock;
using Micros = std::chrono::duration<double, std::micro>;

// Milliseconds, used both for the absolute deadlines and for the per-call limit passed beside
// them.
constexpr std::uint64_t TIMEOUT = 10000;
// {"id":1,"method":"DOM.getDocument"} in a masked frame: 2 header bytes, 4 mask bytes, 35.
constexpr std::size_t REQUEST_FRAME_BYTES = 41;

// The stream under test, noting when its first byte arrived.
class FirstByteStream final : public cdp::ByteStream {
 public:
  explicit FirstByteStream(cdp::TcpStream stream) : stream_(std::move(stream)) {}
  base::Result<std::size_t, cdp::StreamError> read_some(char* data, std::size_t size,
                                                        cdp::Deadline deadline) override {
    auto got = stream_.read_some(data, size, deadline);
    // Only the first read that delivers bytes sets the mark, so the many later reads of a 4 MiB
    // message leave it alone. A failed or empty read does not count as arrival.
    if (got && *got > 0 && !first_byte) first_byte = Clock::now();
    return got;
  }
  base::Result<std::size_t, cdp::StreamError> write_some(const char* data, std::size_t size,
                                                         cdp::Deadline deadline) override {
    return stream_.write_some(data, size, deadline);
  }

  std::optional<Clock::time_point> first_byte;

 private:
  cdp::TcpStream stream_;
};

// Takes the samples by value, so sorting leaves the caller's order alone. The index is cut down,
// not rounded: 20 samples at 0.5 give 9.5, so the tenth smallest, and 1.0 gives index 19, the
// maximum. At least one sample is required, since size() - 1 wraps on an empty vector.
double percentile(std::vector<double> samples, double fraction) {
  std::sort(samples.begin(), samples.end());
  auto index = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1));
  return samples[index];
}

// A reply of about 4 MiB holding one string, as a large response body comes back.
std::string large_string_reply() {
  // The text around the string takes 51 bytes, so the message is 11 bytes over 4 MiB.
  return R"({"id":1,"result":{"body":")" + std::string((std::size_t{4} << 20) - 40, 'b') +
         R"(","base64Encoded":false}})";
}

// A reply of about 4 MiB shaped like a DOM answer: many small nested records.
std::string large_dom_reply() {
  std::string nodes;
  // Stops within 200 bytes of 4 MiB or just past it, because the size is tested before a record is
  // added and not after.
  for (int i = 0; nodes.size() < (std::size_t{4} << 20) - 200; ++i) {
    if (!nodes.empty()) nodes += ',';
    nodes += fmt::format(
        R"({{"nodeId":{},"nodeName":"DIV","attributes":["class","row-{}"],"childNodeCount":0}})", i,
        i % 97);
  }
  // The closing brackets end, in order, the children array, root, result and the message.
  return R"({"id":1,"result":{"root":{"children":[)" + nodes + "]}}}";
}

void bench_large_message(const char* shape, const std::string& reply_text) {
  // 0x81 marks a final text frame. It is built once, before the runs, so that framing 4 MiB is no
  // part of a sample.
  const std::string frame = test::server_frame(0x81, reply_text);
  std::vector<double> samples;
  for (int run = 0; run < 20; ++run) {
    // The peer waits for the whole request before it replies, then reads until the client closes.
    // The client is declared later in the loop body, so it is destroyed before the peer.
    test::FakePeer peer([&](test::PeerIo& io, int) {
      io.read_exact(REQUEST_FRAME_BYTES);
      io.send(frame);
      io.read_to_end();
    });
    auto tcp = cdp::TcpStream::connect({cdp::IpAddress::v4(127, 0, 0, 1), peer.port()},
                                       base::deadline_after(TIMEOUT));
    auto stream = std::make_unique<FirstByteStream>(std::move(tcp).value());
    // A non-owning pointer: the stream itself moves into the connection below, and the mark can be
    // read only while the client is alive.
    FirstByteStream* timed = stream.get();
    // The connection is built straight on the stream with no HTTP upgrade, so the first byte seen
    // belongs to the reply frame.
    cdp::CdpClient client(cdp::WsConnection(std::move(stream), "", 8388608, 1));
    auto reply = cdp::cdp_call(client, "DOM.getDocument", json::Value(),
                               {base::deadline_after(TIMEOUT), TIMEOUT});
    // Taken before the checks, so that the sample ends when the parsed value is handed back.
    Clock::time_point done = Clock::now();
    // The outer test catches a failed call, the inner one a reply without a value. Either ends
    // this shape without printing figures from a partial set.
    if (!reply || !*reply || !timed->first_byte) {
      fmt::print("4 MiB message ({}): failed\n", shape);
      return;
    }
    samples.push_back(Micros(done - *timed->first_byte).count() / 1000.0);
  }
  fmt::print(
      "4 MiB text message ({}), first byte to parsed value: median {:.2f} ms, max {:.2f} "
      "ms over {} runs (target < 25 ms)\n",
      shape, percentile(samples, 0.5), percentile(samples, 1.0), samples.size());
}

void bench_chromium_round_trip() {
  auto browser = test::HeadlessChromium::launch();
  // A machine without a usable browser skips this figure, while those of the scripted peer have
  // already been printed.
  if (!browser) {
    fmt::print("cdp_call round trip: skipped ({})\n", browser.error());
    return;
  }
  auto target =
      cdp::resolve_cdp_target((*browser)->http_url(), "about:blank", base::deadline_after(TIMEOUT),
                              TIMEOUT, cdp::DEFAULT_MAX_CDP_BYTES, false);
  if (!target) {
    fmt::print("cdp_call round trip: {}\n", target.error().text());
    return;
  }
  auto connection = cdp::ws_connect(target->ws, base::deadline_after(TIMEOUT), TIMEOUT,
                                    cdp::DEFAULT_MAX_CDP_BYTES, false);
  if (!connection) {
    fmt::print("cdp_call round trip: {}\n", connection.error().text());
    return;
  }
  cdp::CdpClient client(std::move(connection).value());
  // Built once outside the loop, so building the parameters is not timed.
  json::Value params(json::Value::Object{{"expression", "1"}, {"returnByValue", true}});
  std::vector<double> samples;
  // All 1000 calls run one after another over the same connection, so discovery and connecting
  // stay out of the samples. The deadline is made anew for each call and limits that call, not the
  // whole loop.
  for (int call = 0; call < 1000; ++call) {
    Clock::time_point start = Clock::now();
    auto reply =
        cdp::cdp_call(client, "Runtime.evaluate", params, {base::deadline_after(TIMEOUT), TIMEOUT});
    if (!reply || !*reply) {
      fmt::print("cdp_call round trip: call {} failed\n", call);
      return;
    }
    samples.push_back(Micros(Clock::now() - start).count());
  }
  fmt::print(
      "cdp_call round trip (Runtime.evaluate of a constant, headless Chromium): median "
      "{:.1f} us, p95 {:.1f} us over {} calls\n",
      percentile(samples, 0.5), percentile(samples, 0.95), samples.size());
}

}  // namespace

int main() {
  bench_large_message("one string value", large_string_reply());
  bench_large_message("DOM-shaped, small nested records", large_dom_reply());
  bench_chromium_round_trip();
  return 0;
}
