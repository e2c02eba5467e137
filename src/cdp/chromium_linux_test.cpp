// The transport against a real headless Chromium.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cdp/client.hpp"
#include "cdp/discovery.hpp"
#include "json/reader.hpp"
#include "tests/support/chromium.hpp"
#include "tests/support/fixture_server.hpp"

namespace vistrel::cdp {
namespace {

constexpr std::uint64_t TIMEOUT = 10000;

TEST(Chromium, DiscoverResolveConnectEvaluateAndClose) {
  VISTREL_REQUIRE_CHROMIUM(browser);
  std::vector<model::TargetEntry> rows = discover_cdp_targets({browser.port()}, TIMEOUT);
  auto page = std::find_if(rows.begin(), rows.end(), [](const model::TargetEntry& row) {
    return row.title == "about:blank";
  });
  ASSERT_NE(page, rows.end()) << rows.size() << " rows";
  EXPECT_EQ(page->kind, model::TargetKind::cdp);

  // The page is asked for in another letter case than its own URL, so this also checks that
  // matching ignores case. The endpoint must agree with the one discovery listed.
  auto resolved =
      resolve_cdp_target(browser.http_url(), "ABOUT:blank", base::deadline_after(TIMEOUT), TIMEOUT,
                         DEFAULT_MAX_CDP_BYTES, false);
  ASSERT_TRUE(resolved) << resolved.error().text();
  EXPECT_EQ(resolved->url, "about:blank");
  EXPECT_EQ(page->cdp_endpoint, fmt_cdp_endpoint(resolved->ws));

  // The overall deadline is fixed here and shared by the connection and the calls below, which
  // together get TIMEOUT milliseconds.
  CallBudget budget{base::deadline_after(TIMEOUT), TIMEOUT};
  auto connection = ws_connect(resolved->ws, budget.overall, TIMEOUT, DEFAULT_MAX_CDP_BYTES, false);
  ASSERT_TRUE(connection) << connection.error().text();
  CdpClient client(std::move(connection).value());
  ASSERT_TRUE(cdp_call(client, "Runtime.enable", json::Value(json::Value::Object{}), budget));
  auto number = cdp_evaluate(client, "6 * 7", false, budget);
  ASSERT_TRUE(number) << number.error().text();
  EXPECT_EQ(*number, json::Value(42));
  // The script returns a string, but evaluated_value parses string results that hold JSON, so the
  // array arrives as a structure.
  auto list = cdp_evaluate(client, "Promise.resolve(JSON.stringify({a: [1, 'x']}))", true, budget);
  ASSERT_TRUE(list) << list.error().text();
  EXPECT_EQ(*list, json::parse_value(R"({"a":[1,"x"]})").value());
  auto thrown = cdp_evaluate(client, "throw new Error('no')", false, budget);
  // Two layers: the outer result says the exchange worked, the inner optional is empty because the
  // reply carries exceptionDetails.
  ASSERT_TRUE(thrown);
  EXPECT_FALSE(*thrown);
  // Null params are left out of the request. The browser's refusal comes back in the inner result,
  // so the outer one still succeeds and the connection stays usable.
  auto refused = cdp_call(client, "No.suchMethod", json::Value(), budget);
  ASSERT_TRUE(refused);
  ASSERT_FALSE(*refused);
  EXPECT_EQ(refused->error().method, "No.suchMethod");
  EXPECT_NE(refused->error().code, 0);

  // The payload is close code 1000 (normal closure) in big-endian order: 0x03e8. Frames go
  // straight to the connection here, past the client's bookkeeping, which is fine as no call is
  // awaiting a reply.
  ASSERT_TRUE(send_ws_frame(client.conn, WsOpcode::Close, std::string("\x03\xe8", 2),
                            base::deadline_after(200), 200));
  auto after_close = read_ws_message(client.conn, base::deadline_after(2000), 2000);
  ASSERT_FALSE(after_close);
  EXPECT_EQ(after_close.error().message, "CDP WebSocket closed by remote peer");
}

TEST(Chromium, OpensFixturePageAndHidesHttpOnlyCookieFromScripts) {
  test::FixtureServer server;
  server.route("/cookies", {200,
                            {{"Content-Type", "text/html"},
                             {"Set-Cookie", "secret=s1; HttpOnly"},
                             {"Set-Cookie", "visible=v1"}},
                            "<title>Cookie page</title><p>cookies</p>"});
  // The route is registered before the browser starts, since the browser opens this page at
  // launch.
  VISTREL_REQUIRE_CHROMIUM_AT(browser, server.url("/cookies"));
  auto resolved = resolve_cdp_target(browser.http_url(), "/cookies", base::deadline_after(TIMEOUT),
                                     TIMEOUT, DEFAULT_MAX_CDP_BYTES, false);
  ASSERT_TRUE(resolved) << resolved.error().text();
  CallBudget budget{base::deadline_after(TIMEOUT), TIMEOUT};
  auto connection = ws_connect(resolved->ws, budget.overall, TIMEOUT, DEFAULT_MAX_CDP_BYTES, false);
  ASSERT_TRUE(connection) << connection.error().text();
  CdpClient client(std::move(connection).value());
  // The target may still show its first, empty document: wait for the page itself.
  std::optional<json::Value> loaded;
  // The first poll runs at once and later ones wait 50 ms, up to about 10 seconds of sleep. An
  // evaluation without a value leaves `loaded` empty and polling goes on; a transport error ends
  // the test.
  for (int poll = 0; poll < 200 && loaded != json::Value(true); ++poll) {
    std::this_thread::sleep_for(std::chrono::milliseconds(poll == 0 ? 0 : 50));
    auto state = cdp_evaluate(
        client, "location.pathname === '/cookies' && document.readyState === 'complete'", false,
        budget);
    ASSERT_TRUE(state) << state.error().text();
    loaded = *state;
  }
  ASSERT_EQ(loaded, json::Value(true));
  auto cookies = cdp_evaluate(client, "document.cookie", false, budget);
  ASSERT_TRUE(cookies) << cookies.error().text();
  // The text is not valid JSON, so evaluated_value hands it back as a plain string. An exact match
  // also proves that the HttpOnly cookie is absent.
  EXPECT_EQ(*cookies, json::Value("visible=v1"));
}

TEST(Chromium, TeardownLeavesNoBrowserProcess) {
  VISTREL_REQUIRE_CHROMIUM(browser);
  // Taken before the reset, because `browser` must not be used once its owner has let go of it.
  auto traces = browser.traces();
  browser_launch.value().reset();
  EXPECT_FALSE(test::HeadlessChromium::traces_remain(traces));
}

}  // namespace
}  // namespace vistrel::cdp
