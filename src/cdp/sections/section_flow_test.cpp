// The section flows over a scripted browser: which calls go out, in which order, and what the
// replies, refusals and a closed connection leave in the snapshot.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cdp/page_scripts.hpp"
#include "cdp/sections/network.hpp"
#include "cdp/sections/page_meta.hpp"
#include "cdp/sections/storage.hpp"
#include "cdp/sections/test_scripted_browser.hpp"
#include "cdp/sections/ui_section.hpp"
#include "cdp/socket.hpp"
#include "tests/support/fake_peer.hpp"
#include "tests/support/ws_frames.hpp"

namespace vistrel::cdp {
namespace {

using model::StorageItem;
using model::StorageKind;
using test::error_reply;
using test::evaluated;
using test::reply;
using test::ScriptedBrowser;
using test::soon;

const std::string ORIGIN = "http://127.0.0.1:8000";

json::Value parse(std::string_view text) { return json::parse_value(text).value(); }

model::Snapshot page_at(std::string url) {
  model::Snapshot snapshot;
  snapshot.target.url = std::move(url);
  return snapshot;
}

// Each section as the collector runs it: its first calls sent, then its replies read.
CdpResult<void> collect_storage(ScriptedBrowser& browser, model::Snapshot& snapshot) {
  StorageCalls calls = send_storage_section(browser.client(), soon(), snapshot.target);
  return collect_storage_section(browser.client(), calls, true, snapshot);
}

CdpResult<void> collect_ui(ScriptedBrowser& browser, model::Snapshot& snapshot) {
  UiCalls calls = send_ui_section(browser.client(), soon());
  return collect_ui_section(browser.client(), calls, soon(), true, snapshot);
}

CdpResult<void> collect_network(ScriptedBrowser& browser, const std::vector<CdpEvent>& events,
                                const core::CaptureRequest& request, model::Snapshot& snapshot) {
  NetworkCalls calls = send_network_section(browser.client(), events, request, soon());
  return collect_network_section(browser.client(), std::move(calls), snapshot);
}

StorageItem storage_item(StorageKind kind, std::optional<std::string> scope, std::string key,
                         std::string value, std::vector<std::string> flags = {}) {
  return {kind, std::move(scope), std::move(key), std::move(value), std::move(flags)};
}

TEST(StorageFlow, AsksTheProtocolAndFallsBackWhereItRefuses) {
  ScriptedBrowser browser({
      evaluated(1, R"({"local":[["k","v"],[1,2],["only"]],"session":[["s","t","extra"]]})"),
      error_reply(2),
      reply(3, R"({"databaseNames":["db",5,"empty"]})"),
      reply(
          4,
          R"({"caches":[{"cacheName":"c1","cacheId":"id1"},{"cacheName":"c2"},{"cacheId":"x"}]})"),
      reply(5, R"({"cookies":[{"name":"c","value":"1","path":"/"},{"value":"no name"}]})"),
      reply(
          6,
          R"({"databaseWithObjectStores":{"objectStores":[{"name":"users"},{"name":"logs","count":2},{"nameless":1}]}})"),
      error_reply(7),
      reply(8, R"({"cacheDataEntries":[{}],"returnCount":3})"),
      evaluated(9, R"([{"name":"db","stores":[{"name":"users","count":12}]}])"),
  });
  model::Snapshot snapshot = page_at(ORIGIN + "/page");
  ASSERT_TRUE(collect_storage(browser, snapshot));
  EXPECT_EQ(snapshot.storage.items,
            (std::vector<StorageItem>{
                storage_item(StorageKind::local_storage, ORIGIN, "k", "v"),
                storage_item(StorageKind::session_storage, ORIGIN, "s", "t"),
                storage_item(StorageKind::cookie, std::nullopt, "c", "1"),
                storage_item(StorageKind::indexed_db, ORIGIN, "db", "users(12), logs(2)"),
                storage_item(StorageKind::indexed_db, ORIGIN, "empty", "(no stores)"),
                storage_item(StorageKind::cache_storage, ORIGIN, "c1", "3 entries"),
                storage_item(StorageKind::cache_storage, ORIGIN, "c2", "cache"),
            }));
  std::vector<json::Value> sent = browser.sent();
  // Every item's call goes out once the names are in, before any item's answer is read.
  EXPECT_EQ(browser.methods(),
            (std::vector<std::string>{
                "Runtime.evaluate", "Network.getCookies", "IndexedDB.requestDatabaseNames",
                "CacheStorage.requestCacheNames", "Storage.getCookies", "IndexedDB.requestDatabase",
                "IndexedDB.requestDatabase", "CacheStorage.requestEntries", "Runtime.evaluate"}));
  EXPECT_EQ(*sent[5].find("params"),
            parse(R"({"databaseName":"db","securityOrigin":"http://127.0.0.1:8000"})"));
  EXPECT_EQ(*sent[7].find("params"), parse(R"({"cacheId":"id1","pageSize":1,"skipCount":0})"));
  EXPECT_EQ(*sent[8].find("params")->find("expression"), json::Value(INDEXED_DB_SCRIPT));
}

TEST(StorageFlow, UsesOnlyPageScriptsWithoutAnOrigin) {
  ScriptedBrowser browser({
      error_reply(1),
      reply(2, R"({"cookies":[]})"),
      evaluated(3,
                R"([{"name":"a","stores":[{"name":"s","count":1},{"name":"t"}]},{"stores":[]}])"),
      evaluated(4, R"(["x",3])"),
  });
  model::Snapshot snapshot = page_at("about:blank");
  ASSERT_TRUE(collect_storage(browser, snapshot));
  EXPECT_EQ(snapshot.storage.items,
            (std::vector<StorageItem>{
                storage_item(StorageKind::indexed_db, std::nullopt, "a", "s(1), t"),
                storage_item(StorageKind::cache_storage, std::nullopt, "x", "cache"),
            }));
  EXPECT_EQ(browser.methods(), (std::vector<std::string>{"Runtime.evaluate", "Network.getCookies",
                                                         "Runtime.evaluate", "Runtime.evaluate"}));
}

TEST(StorageFlow, KeepsItemsFoundBeforeTheConnectionCloses) {
  ScriptedBrowser browser({
      evaluated(1, R"({"local":[["k","v"]],"session":[]})"),
      reply(2, R"({"cookies":[{"name":"c","value":"v","httpOnly":true}]})"),
  });
  model::Snapshot snapshot = page_at(ORIGIN + "/");
  auto collected = collect_storage(browser, snapshot);
  ASSERT_FALSE(collected);
  EXPECT_EQ(collected.error().kind, core::CollectError::Kind::Connection);
  EXPECT_EQ(snapshot.storage.items.size(), 2u);
  EXPECT_EQ(snapshot.storage.items[1].flags, std::vector<std::string>{"HttpOnly"});
}

TEST(StorageFlow, CountsItemsBeyondTheCap) {
  std::string pairs;
  for (int i = 0; i < 300; ++i) pairs += fmt::format(R"({}["k{}","v"])", i ? "," : "", i);
  ScriptedBrowser browser({
      evaluated(1, fmt::format(R"({{"local":[{0}],"session":[{0}]}})", pairs)),
      reply(2, R"({"cookies":[]})"),
      reply(3, R"({"databaseNames":[]})"),
      reply(4, R"({"caches":[]})"),
  });
  model::Snapshot snapshot = page_at(ORIGIN + "/");
  ASSERT_TRUE(collect_storage(browser, snapshot));
  EXPECT_EQ(snapshot.storage.items.size(), 500u);
  EXPECT_TRUE(snapshot.storage.truncated);
  EXPECT_EQ(snapshot.storage.total_count, 600u);
}

// The floors the page script reports for the accessibility and DOM replies.
std::string floors(int id, std::uint64_t accessibility, std::uint64_t dom) {
  return evaluated(id, fmt::format(R"({{"accessibility":{},"dom":{}}})", accessibility, dom));
}

const std::string DOM_BUTTON =
    R"({"root":{"nodeType":9,"children":[{"nodeType":1,"localName":"button","children":[{"nodeType":3,"nodeValue":"Go"}]}]}})";

TEST(UiFlow, FallsBackFromTheAccessibilityTreeToTheDomAndTheWalker) {
  ScriptedBrowser dom({floors(1, 0, 0), error_reply(2), reply(3, DOM_BUTTON)});
  model::Snapshot from_dom;
  ASSERT_TRUE(collect_ui(dom, from_dom));
  ASSERT_EQ(from_dom.ui.nodes.size(), 1u);
  EXPECT_EQ(from_dom.ui.nodes[0].name, "Go");
  EXPECT_EQ(*dom.sent()[2].find("params"), parse(R"({"depth":-1,"pierce":true})"));

  ScriptedBrowser walker({
      floors(1, 0, 0),
      reply(2, R"({"nodes":[{"nodeId":"1","ignored":true,"role":{"value":"button"}}]})"),
      error_reply(3),
      evaluated(
          4,
          R"({"entries":[{"role":"link","name":"L","value":null,"states":["focused"],"depth":0}],"total":1})"),
  });
  model::Snapshot from_walker;
  ASSERT_TRUE(collect_ui(walker, from_walker));
  ASSERT_EQ(from_walker.ui.nodes.size(), 1u);
  EXPECT_EQ(from_walker.ui.nodes[0].role, "link");
  EXPECT_EQ(from_walker.target.focus_ref, "e1");
}

// A stage whose reply the page's measure puts above the message limit is not asked for.
TEST(UiFlow, AsksNoStageWhoseReplyIsSureToExceedTheLimit) {
  const std::uint64_t over = 8388609;
  const std::string walker_link =
      R"({"entries":[{"role":"link","name":"L","value":null,"states":[],"depth":0}],"total":1})";
  struct Case {
    const char* name;
    std::vector<std::string> replies;
    std::vector<std::string> methods;
    std::string first_role;
  };
  const Case cases[] = {
      {"tree too big",
       {floors(1, over, 8388608), reply(2, DOM_BUTTON)},
       {"Runtime.evaluate", "DOM.getDocument"},
       "button"},
      {"tree and document too big",
       {floors(1, over, over), evaluated(2, walker_link)},
       {"Runtime.evaluate", "Runtime.evaluate"},
       "link"},
      {"document too big, the tree empty",
       {floors(1, 0, over), reply(2, R"({"nodes":[]})"), evaluated(3, walker_link)},
       {"Runtime.evaluate", "Accessibility.getFullAXTree", "Runtime.evaluate"},
       "link"},
  };
  for (const Case& c : cases) {
    ScriptedBrowser browser(c.replies);
    model::Snapshot snapshot;
    ASSERT_TRUE(collect_ui(browser, snapshot)) << c.name;
    EXPECT_EQ(browser.methods(), c.methods) << c.name;
    ASSERT_EQ(snapshot.ui.nodes.size(), 1u) << c.name;
    EXPECT_EQ(snapshot.ui.nodes[0].role, c.first_role) << c.name;
  }
}

// A peer that writes a reply's id after its result: the accessibility tree above the limit is
// answered as refused at once, and the DOM stage runs.
TEST(UiFlow, ATreeAboveTheLimitWithItsIdLastGoesToTheDomStage) {
  std::string nodes = R"({"nodeId":"1","role":{"value":"button"},"name":{"value":"Go"}})";
  std::string tree = R"({"result":{"nodes":[)" + nodes;
  while (tree.size() <= 8388608) tree += "," + nodes;
  tree += R"(]},"id":2})";
  ScriptedBrowser browser({floors(1, 0, 0), tree, reply(3, DOM_BUTTON)});
  model::Snapshot snapshot;
  auto collected = collect_ui(browser, snapshot);
  ASSERT_TRUE(collected) << collected.error().text();
  EXPECT_EQ(browser.methods().back(), "DOM.getDocument");
  ASSERT_EQ(snapshot.ui.nodes.size(), 1u);
  EXPECT_EQ(snapshot.ui.nodes[0].name, "Go");
}

TEST(UiFlow, LeavesTheSectionAloneWhenNothingIsFoundOrTheConnectionCloses) {
  model::Snapshot snapshot;
  snapshot.ui.nodes.push_back({"e1", "button", "old", std::nullopt, {}, 0, std::nullopt});
  model::UiSection before = snapshot.ui;

  ScriptedBrowser empty({floors(1, 0, 0), reply(2, R"({"nodes":[]})"),
                         reply(3, R"({"root":{"nodeType":9}})"),
                         evaluated(4, R"({"entries":"not a list","total":3})")});
  ASSERT_TRUE(collect_ui(empty, snapshot));
  EXPECT_EQ(snapshot.ui, before);

  ScriptedBrowser closing({floors(1, 0, 0), reply(2, R"({"nodes":[]})")});
  auto collected = collect_ui(closing, snapshot);
  ASSERT_FALSE(collected);
  EXPECT_EQ(collected.error().kind, core::CollectError::Kind::Connection);
  EXPECT_EQ(snapshot.ui, before);
}

std::vector<CdpEvent> two_finished_requests() {
  std::vector<CdpEvent> events;
  for (const char* params : {
           R"({"requestId":"a","timestamp":1,"request":{"url":"http://x/a"}})",
           R"({"requestId":"b","timestamp":1,"request":{"url":"http://x/b"}})",
       }) {
    events.push_back({"Network.requestWillBeSent", parse(params)});
  }
  events.push_back(
      {"Network.responseReceived", parse(R"({"requestId":"b","response":{"status":500}})")});
  events.push_back({"Network.loadingFinished", parse(R"({"requestId":"a","timestamp":2})")});
  events.push_back({"Network.loadingFinished", parse(R"({"requestId":"b","timestamp":2})")});
  return events;
}

TEST(NetworkFlow, FetchesBodiesThenAddsResourceTiming) {
  ScriptedBrowser browser({
      error_reply(1),
      reply(2, R"({"body":"hello","base64Encoded":false})"),
      evaluated(
          3,
          R"([{"name":"http://x/a","duration":1},{"name":"http://x/c","duration":1.5,"transferSize":5,"encodedBodySize":0,"responseStatus":200}])"),
  });
  core::CaptureRequest request;
  request.bodies = true;
  model::Snapshot snapshot;
  ASSERT_TRUE(collect_network(browser, two_finished_requests(), request, snapshot));
  const std::vector<model::NetRequest>& requests = snapshot.network.requests;
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].body_preview, "hello");
  EXPECT_EQ(requests[1].body_preview, std::nullopt);
  EXPECT_TRUE(requests[1].failed);
  EXPECT_EQ(requests[2].url, "http://x/c");
  EXPECT_EQ(requests[2].duration_ms, 2u);
  std::vector<json::Value> sent = browser.sent();
  EXPECT_EQ(*sent[0].find("params"), parse(R"({"requestId":"b"})"));
  EXPECT_EQ(*sent[1].find("params"), parse(R"({"requestId":"a"})"));
}

// One masked client frame read by the peer, as JSON; nothing once the client is gone.
std::optional<json::Value> read_call(vistrel::test::PeerIo& io) {
  std::optional<vistrel::test::ClientFrame> frame = vistrel::test::read_client_frame(io);
  if (!frame || (frame->first_byte & 0x0f) != 1) return std::nullopt;
  return json::parse_value(frame->payload).value();
}

// A peer answering the body calls it holds at once newest first, each with a body of 7 MB: the
// replies that wait for their turn stay within the client's bound, and every body is previewed.
TEST(NetworkFlow, BodiesAnsweredNewestFirstStayWithinTheHeldBound) {
  constexpr int REQUESTS = 10;
  const std::string body(7'000'000, 'b');
  vistrel::test::FakePeer peer([&](vistrel::test::PeerIo& io, int) {
    while (auto first = read_call(io)) {
      std::vector<json::Value> held{std::move(*first)};
      while (io.bytes_within(std::chrono::milliseconds(50))) {
        auto next = read_call(io);
        if (!next) return;
        held.push_back(std::move(*next));
      }
      for (auto call = held.rbegin(); call != held.rend(); ++call) {
        int id = static_cast<int>(*call->find("id")->as_u64());
        io.send(test::server_text_frame(
            *call->find("method") == json::Value("Runtime.evaluate")
                ? evaluated(id, "[]")
                : reply(id, fmt::format(R"({{"body":"{}","base64Encoded":false}})", body))));
      }
    }
  });
  auto stream = TcpStream::connect({IpAddress::v4(127, 0, 0, 1), peer.port()}, soon().overall);
  ASSERT_TRUE(stream);
  CdpClient client(
      WsConnection(std::make_unique<TcpStream>(std::move(stream).value()), "", 8388608, 3));
  std::vector<CdpEvent> events;
  for (int i = 0; i < REQUESTS; ++i) {
    events.push_back(
        {"Network.requestWillBeSent",
         parse(fmt::format(R"({{"requestId":"r{0}","request":{{"url":"http://x/{0}"}}}})", i))});
    events.push_back(
        {"Network.loadingFinished", parse(fmt::format(R"({{"requestId":"r{}"}})", i))});
  }
  core::CaptureRequest request;
  request.bodies = true;
  model::Snapshot snapshot;
  // Reading 70 MB takes its time in a debug build on a busy machine.
  CallBudget patient{base::deadline_after(60000), 20000};
  NetworkCalls calls = send_network_section(client, events, request, patient);
  auto collected = collect_network_section(client, std::move(calls), snapshot);
  ASSERT_TRUE(collected) << collected.error().text();
  ASSERT_EQ(snapshot.network.requests.size(), static_cast<std::size_t>(REQUESTS));
  for (const model::NetRequest& fetched : snapshot.network.requests) {
    ASSERT_TRUE(fetched.body_preview) << fetched.url;
    EXPECT_TRUE(fetched.body_preview->starts_with(std::string(100, 'b'))) << fetched.url;
  }
  // At most the bodies in flight but the one read wait, beside a small script reply.
  EXPECT_GT(client.peak_held_bytes(), 0u);
  EXPECT_LE(client.peak_held_bytes(), (MAX_BODY_CALLS_IN_FLIGHT - 1) * (body.size() + 1000));
  static_cast<void>(send_ws_frame(client.conn, WsOpcode::Close, "", soon().overall, 1000));
}

TEST(NetworkFlow, AddsNothingWhenABodyFetchLosesTheConnection) {
  ScriptedBrowser browser({});
  core::CaptureRequest request;
  request.bodies = true;
  model::Snapshot snapshot;
  auto collected = collect_network(browser, two_finished_requests(), request, snapshot);
  ASSERT_FALSE(collected);
  EXPECT_TRUE(snapshot.network.requests.empty());
}

TEST(PageMetaFlow, FallsBackToTheLayoutMetricsForTheViewport) {
  ScriptedBrowser browser({
      evaluated(1, R"({"url":"http://p/","title":"T","width":0,"height":0})"),
      reply(2, R"({"cssLayoutViewport":{"clientWidth":1280.4,"clientHeight":719.5}})"),
  });
  model::TargetMeta meta;
  CdpValueCall page_info = send_page_meta(browser.client(), soon());
  ASSERT_TRUE(collect_page_meta(browser.client(), page_info, soon(), meta));
  EXPECT_EQ(meta.url, "http://p/");
  EXPECT_EQ(meta.label, "T");
  EXPECT_EQ(meta.viewport, std::pair(1280u, 720u));
  EXPECT_EQ(browser.methods(),
            (std::vector<std::string>{"Runtime.evaluate", "Page.getLayoutMetrics"}));
}

}  // namespace
}  // namespace vistrel::cdp
