// The collector's steps against a scripted browser on a loopback port: the target listing over
// HTTP, then one WebSocket whose calls are answered by method.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>

#include "cdp/collector.hpp"
#include "cdp/page_scripts.hpp"
#include "cdp/ws.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "tests/support/fake_peer.hpp"
#include "tests/support/ws_frames.hpp"

namespace vistrel::cdp {
namespace {

using Answer = std::function<std::optional<std::string>(const json::Value& call)>;

// Builds one unmasked server frame, by default with FIN set and the text opcode. Lengths up to 125
// fit in the second byte. Longer payloads take a 16-bit length, so a payload must stay below 65536
// bytes.
std::string frame(std::string_view payload, char first = '\x81') {
  std::string bytes(1, first);
  if (payload.size() <= 125) {
    bytes.push_back(static_cast<char>(payload.size()));
  } else {
    bytes.push_back(126);
    // High byte first: 300 bytes are announced as 126, 0x01, 0x2c.
    bytes.push_back(static_cast<char>(payload.size() >> 8));
    bytes.push_back(static_cast<char>(payload.size() & 0xff));
  }
  bytes.append(payload);
  return bytes;
}

// The browser: a page whose calls `answer` replies to (nothing closes the connection); every
// method called and whether a Close frame came are recorded.
class FakeBrowser {
 public:
  explicit FakeBrowser(Answer answer, std::string page_url = "http://127.0.0.1:1/fake")
      : answer_(std::move(answer)),
        page_url_(std::move(page_url)),
        peer_([this](test::PeerIo& io, int connection) { serve(io, connection); }, 2) {}

  std::string endpoint() const { return peer_.url(); }
  // Returns a copy made under the lock, because answer_frame appends to the list while the peer is
  // serving.
  std::vector<std::string> methods() {
    std::lock_guard lock(mutex_);
    return methods_;
  }
  // Waits a little for the Close frame, which may still be on its way.
  bool closed_normally() {
    // 200 tries with 10 ms between them give about two seconds. The lock is dropped before each
    // sleep so that answer_frame can store the payload.
    for (int attempt = 0; attempt < 200; ++attempt) {
      {
        std::lock_guard lock(mutex_);
        // 0x03e8 is 1000, the status of a normal closure. Another status gives false at once,
        // while a Close frame without a payload looks like none and gives false after the wait.
        if (!close_payload_.empty()) return close_payload_ == std::string("\x03\xe8", 2);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  void serve(test::PeerIo& io, int connection) {
    std::string request = io.read_request();
    // The first connection gets the target list. Its debugger URL names this same peer's port, so
    // the WebSocket arrives as the next connection.
    if (connection == 0) {
      std::string list = fmt::format(
          R"([{{"id":"T1","type":"page","title":"Fake page","url":"{}","webSocketDebuggerUrl":"ws://127.0.0.1:{}/devtools/page/T1"}}])",
          page_url_, peer_.port());
      io.send(
          fmt::format("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                      "Content-Length: {}\r\nConnection: close\r\n\r\n{}",
                      list.size(), list));
      return;
    }
    // 19 is the length of "Sec-WebSocket-Key: ", so key_at points at the key itself, which runs up
    // to the line end.
    std::size_t key_at = request.find("Sec-WebSocket-Key: ") + 19;
    std::string key = request.substr(key_at, request.find("\r\n", key_at) - key_at);
    io.send(
        fmt::format("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                    "Connection: Upgrade\r\nSec-WebSocket-Accept: {}\r\n\r\n",
                    websocket_accept_key(key)));
    // Goes on until the client stops sending, a Close frame arrives or `answer_` gives nothing.
    while (answer_frame(io)) {
    }
    // Going away, the page closes its side and reads on: requests already in flight then meet
    // an orderly end, not a reset.
    io.half_close();
    io.read_to_end();
  }

  bool answer_frame(test::PeerIo& io) {
    std::optional<test::ClientFrame> read = test::read_client_frame(io);
    if (!read) return false;
    // Held while `answer_` runs as well, so an Answer must not call methods() or closed_normally()
    // on its own browser: the mutex is not recursive and would deadlock.
    std::lock_guard lock(mutex_);
    // The low four bits are the opcode, and 8 is Close.
    if ((read->first_byte & 0x0f) == 8) {
      close_payload_ = read->payload;
      return false;
    }
    json::Value call = json::parse_value(read->payload).value();
    // Recorded before the answer is made, so that a call on which the browser goes away is still
    // the last entry of methods().
    methods_.push_back(*call.find("method")->as_string());
    std::optional<std::string> result = answer_(call);
    if (!result) return false;
    // The reply repeats the id of the call, by which a DevTools client pairs the two.
    io.send(frame(fmt::format(R"({{"id":{},"result":{}}})", *call.find("id")->as_u64(), *result)));
    return true;
  }

  Answer answer_;
  std::string page_url_;
  std::mutex mutex_;
  std::vector<std::string> methods_;
  std::string close_payload_;
  // Declared last, so it is built after and destroyed before the members that its handler uses
  // through serve().
  test::FakePeer peer_;
};

// The result of a Runtime.evaluate call whose script returned a string. The page scripts return
// JSON as text, so `found` is quoted and escaped once more: [] becomes "[]".
std::string evaluated(std::string_view found) {
  return fmt::format(R"({{"result":{{"type":"string","value":{}}}}})", json::json_string(found));
}

// Answers every call the sections make with an empty finding.
std::optional<std::string> quiet_page(const json::Value& call) {
  std::string method = *call.find("method")->as_string();
  if (method != "Runtime.evaluate") return std::string("{}");
  const std::string& script = *call.find("params")->find("expression")->as_string();
  // Scripts are told apart by their exact text. One that is not named here gets an empty list.
  if (script == PAGE_INFO_SCRIPT) {
    return evaluated(
        R"({"url":"http://127.0.0.1:1/fake","title":"Own title","width":800,"height":600})");
  }
  if (script == WEB_STORAGE_SCRIPT) return evaluated(R"({"local":[["k","v"]],"session":[]})");
  return evaluated("[]");
}

// The flags of `sections` stand in the order UI, logs, network, storage. Without a second argument
// the capture does not watch.
core::CaptureRequest request_for(model::SectionSet sections, std::uint64_t watch_ms = 0) {
  core::CaptureRequest request;
  request.sections = sections;
  request.timeout_ms = 2000;
  request.watch_ms = watch_ms;
  return request;
}

// Resolution asks for the target list and then, finding no target, for the version record; a
// list that comes late leaves the version request only what is left of the capture's time.
TEST(CollectorFlow, TargetResolutionStaysWithinTheCaptureTimeOut) {
  test::FakePeer peer(
      [](test::PeerIo& io, int connection) {
        io.read_request();
        if (connection == 0) {
          // Uses up 700 of the 1000 ms, which leaves about 300 ms for the version request. That
          // one is read but gets no reply.
          io.pause(std::chrono::milliseconds(700));
          io.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n[]");
        }
        io.read_to_end();
      },
      2);
  core::CaptureRequest request = request_for({true, true, true, true});
  request.timeout_ms = 1000;
  model::Snapshot snapshot;
  auto start = std::chrono::steady_clock::now();
  auto collected = CdpCollector(peer.url(""), false).collect(request, snapshot);
  auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(collected);
  // The message gives the whole time-out of the capture, not the remainder that the last request
  // had.
  EXPECT_EQ(collected.error().text(), "collector `cdp` timed out after 1000ms");
  // A version request with a fresh 1000 ms would end at about 1700 ms and fail here. The extra 250
  // ms allow for a slow machine.
  EXPECT_LT(elapsed, std::chrono::milliseconds(1000 + 250));
}

TEST(CollectorFlow, StorageAloneEnablesNothingAndCloses) {
  FakeBrowser browser(quiet_page);
  model::Snapshot snapshot;
  auto collected = CdpCollector(browser.endpoint(), false)
                       .collect(request_for({false, false, false, true}, 5000), snapshot);
  ASSERT_TRUE(collected) << collected.error().text();
  // The first evaluation reads the page facts and the second the web storage. No enable call may
  // appear, although the request asks for a watch.
  EXPECT_EQ(browser.methods(),
            (std::vector<std::string>{"Runtime.evaluate", "Runtime.evaluate", "Network.getCookies",
                                      "IndexedDB.requestDatabaseNames",
                                      "CacheStorage.requestCacheNames"}));
  EXPECT_TRUE(browser.closed_normally());
  EXPECT_EQ(snapshot.target.kind, model::TargetKind::cdp);
  EXPECT_EQ(snapshot.target.title, "Own title");
  // The label taken from the target list follows the page's own title.
  EXPECT_EQ(snapshot.target.label, "Own title");
  EXPECT_EQ(snapshot.target.viewport, std::pair(800u, 600u));
  // The one item is the local pair k, v. The empty replies to the other storage calls add none.
  EXPECT_EQ(snapshot.storage.items.size(), 1u);
}

TEST(CollectorFlow, EnablesTheDomainsOfTheSectionsInOrder) {
  FakeBrowser browser(quiet_page);
  model::Snapshot snapshot;
  auto collected = CdpCollector(browser.endpoint(), false)
                       .collect(request_for({true, true, true, false}), snapshot);
  ASSERT_TRUE(collected) << collected.error().text();
  std::vector<std::string> methods = browser.methods();
  ASSERT_GE(methods.size(), 4u);
  // Only the start is compared, since the calls of the sections themselves follow.
  // Accessibility.enable comes last although the UI section runs first.
  EXPECT_EQ(std::vector<std::string>(methods.begin(), methods.begin() + 4),
            (std::vector<std::string>{"Runtime.enable", "Log.enable", "Network.enable",
                                      "Accessibility.enable"}));
  EXPECT_TRUE(browser.closed_normally());
}

TEST(CollectorFlow, AProtectedPageTitleEndsTheCaptureBeforeAnySection) {
  FakeBrowser browser([](const json::Value& call) -> std::optional<std::string> {
    if (*call.find("method")->as_string() != "Runtime.evaluate") return std::string("{}");
    // The target list still says "Fake page", so the denial can come only from the second check,
    // made on the title the page itself reports.
    return evaluated(R"({"url":"http://127.0.0.1:1/","title":"tarn-mux","width":1,"height":1})");
  });
  model::Snapshot snapshot;
  auto collected = CdpCollector(browser.endpoint(), false)
                       .collect(request_for({true, true, true, true}), snapshot);
  ASSERT_FALSE(collected);
  EXPECT_EQ(collected.error().kind, core::CollectError::Kind::Denied);
  EXPECT_EQ(browser.methods().size(), 5u);  // four enable calls and the page facts
  // A denied capture also has to say goodbye with a normal Close frame.
  EXPECT_TRUE(browser.closed_normally());
}

TEST(CollectorFlow, AFailingNetworkSectionKeepsTheEarlierSections) {
  FakeBrowser browser([](const json::Value& call) -> std::optional<std::string> {
    // Every call is expected to carry `params`, but only evaluations have an `expression` in it.
    const json::Value* expression = call.find("params")->find("expression");
    if (expression != nullptr && *expression == json::Value(RESOURCE_TIMING_SCRIPT)) {
      return std::nullopt;  // the browser goes away
    }
    if (*call.find("method")->as_string() == "Accessibility.getFullAXTree") {
      return std::string(
          R"({"nodes":[{"nodeId":"1","role":{"value":"button"},"name":{"value":"Go"}}]})");
    }
    return quiet_page(call);
  });
  model::Snapshot snapshot;
  auto collected = CdpCollector(browser.endpoint(), false)
                       .collect(request_for({true, true, true, true}), snapshot);
  ASSERT_FALSE(collected);
  EXPECT_EQ(collected.error().kind, core::CollectError::Kind::Connection);
  // The UI section had filled the snapshot before the failure, and the error does not take it
  // back.
  ASSERT_EQ(snapshot.ui.nodes.size(), 1u);
  // Had the storage section run, quiet_page would have given it one item.
  EXPECT_TRUE(snapshot.storage.items.empty());
  EXPECT_EQ(browser.methods().back(), "Runtime.evaluate");
}

}  // namespace
}  // namespace vistrel::cdp
