#include "cdp/discovery.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cdp/http.hpp"
#include "tests/support/fixture_server.hpp"

namespace vistrel::cdp {
namespace {

using core::CollectError;
using model::TargetEntry;
using test::FixtureResponse;
using test::FixtureServer;

// Milliseconds, as `timeout_ms` takes them. The same value also sets the deadlines.
constexpr std::uint64_t TIMEOUT = 2000;

FixtureResponse json_body(std::string body, int status = 200) {
  return FixtureResponse{status, {{"Content-Type", "application/json"}}, std::move(body)};
}

// Arguments go in without JSON escaping, so they must not hold quotes or backslashes. An empty
// `ws` leaves the key out altogether, which is how a target without a debugger socket is made.
std::string target_json(std::string_view id, std::string_view type, std::string_view title,
                        std::string_view url, std::string_view ws) {
  return fmt::format(R"({{"id":"{}","type":"{}","title":"{}","url":"{}"{}}})", id, type, title, url,
                     ws.empty() ? "" : fmt::format(R"(,"webSocketDebuggerUrl":"{}")", ws));
}

// Takes objects that are already JSON text; an empty vector gives `[]`.
std::string list_of(const std::vector<std::string>& targets) {
  return fmt::format("[{}]", fmt::join(targets, ","));
}

std::string ws_url(const FixtureServer& server, std::string_view id) {
  return fmt::format("ws://127.0.0.1:{}/devtools/page/{}", server.port(), id);
}

std::string browser_ws(const FixtureServer& server) {
  return fmt::format("ws://127.0.0.1:{}/devtools/browser/b", server.port());
}

TEST(DiscoverWithConfig, ListsInspectableTargetsOncePerBrowser) {
  FixtureServer server;
  // Of the four targets two survive: W has a type that is not inspectable and N has no socket URL.
  // F stays although its id and title are empty.
  server.route(
      "/json/list",
      json_body(list_of({target_json("A", "page", "Docs", "http://x/", ws_url(server, "A")),
                         target_json("W", "service_worker", "sw", "", ws_url(server, "W")),
                         target_json("N", "page", "no socket", "", ""),
                         target_json("", "iframe", "", "", ws_url(server, "F"))})));
  DiscoveryConfig config;
  // The repeated port, port 0 and the empty endpoint lead to no request of their own, and the
  // spaces around the URL are trimmed. That leaves the port and the URL, which reach the same
  // list, so each target must still appear once.
  config.ports = {server.port(), server.port(), 0};
  config.endpoints = {" " + server.url("/json/list") + " ", ""};
  config.timeout_ms = TIMEOUT;
  std::vector<TargetEntry> rows = discover_with_config(config);
  std::string a = ws_url(server, "A");
  std::string f = ws_url(server, "F");
  TargetEntry expected_a{"cdp:A", model::TargetKind::cdp, "Docs", "http://x/", std::nullopt, a};
  // With no id the row is named after its socket URL, with no title it shows that same name, and
  // with no page URL the detail falls back to the type.
  TargetEntry expected_f{"cdp:" + f, model::TargetKind::cdp, "cdp:" + f, "iframe", std::nullopt, f};
  EXPECT_EQ(rows, (std::vector<TargetEntry>{expected_a, expected_f}));
  EXPECT_EQ(server.requests().size(), 2u);  // one list request per candidate
}

TEST(ProbeCdpEndpoint, FallsBackToBrowserRow) {
  FixtureServer server;
  // A worker alone gives no inspectable row, so the probe goes on to the version record and offers
  // the browser's own socket.
  server.route("/json/list",
               json_body(list_of({target_json("W", "worker", "w", "", ws_url(server, "W"))})));
  server.route("/json/version", json_body(R"({"Browser":"","webSocketDebuggerUrl":")" +
                                          browser_ws(server) + R"("})"));
  std::vector<TargetEntry> rows =
      probe_cdp_endpoint(server.url(""), TIMEOUT, 8388608, false, false);
  std::string candidate = server.url("");
  ASSERT_EQ(rows.size(), 1u);
  // `Browser` is empty in the reply, so the title is built from the endpoint instead.
  EXPECT_EQ(rows[0],
            (TargetEntry{"cdp:" + candidate, model::TargetKind::cdp, "CDP (" + candidate + ")",
                         candidate, std::nullopt, browser_ws(server)}));
  // With the last argument true the worker itself is listed, and the browser row is no longer
  // needed.
  std::vector<TargetEntry> all = probe_cdp_endpoint(candidate, TIMEOUT, 8388608, false, true);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].id, "cdp:W");
}

TEST(ProbeCdpEndpoint, BadRepliesGiveNoRows) {
  FixtureServer server;
  // The body is a valid empty list, so the status alone must cause the failure.
  server.route("/missing/json/list", json_body("[]", 404));
  server.route("/junk", json_body("[1,"));
  // A could be used, but the address of R lies outside loopback and spoils the whole list.
  server.route("/remote",
               json_body(list_of({target_json("A", "page", "a", "", ws_url(server, "A")),
                                  target_json("R", "page", "r", "", "ws://10.0.0.1:9/x")})));
  // A browser row is on offer here, so empty results show that a failed list is not replaced by
  // it. Only a list that was read and held nothing usable leads to the fallback.
  server.route("/json/version", json_body(R"({"Browser":"B","webSocketDebuggerUrl":")" +
                                          browser_ws(server) + R"("})"));
  for (std::string path : {"/missing/json/list", "/junk", "/remote"}) {
    EXPECT_TRUE(probe_cdp_endpoint(server.url(path), TIMEOUT, 8388608, false, false).empty())
        << path;
  }
  // The listener is a temporary that ends with this statement; only its port number is kept for
  // the next call.
  auto closed = TcpListener::bind_loopback(IpAddress::Family::V4).value().port();
  EXPECT_TRUE(discover_cdp_targets({closed}, 100).empty());
}

TEST(DiscoverWithConfig, DropsProtectedRows) {
  FixtureServer server;
  // The two targets differ in id, title and socket path only. The title `tarn-mux` costs A its
  // row, and B is unaffected.
  server.route("/json/list",
               json_body(list_of({target_json("A", "page", "tarn-mux", "", ws_url(server, "A")),
                                  target_json("B", "page", "ok", "", ws_url(server, "B"))})));
  DiscoveryConfig config;
  config.ports = {server.port()};
  config.timeout_ms = TIMEOUT;
  std::vector<TargetEntry> rows = discover_with_config(config);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, "cdp:B");
}

TEST(ResolveCdpTarget, WebSocketEndpointNeedsNoRequest) {
  // The endpoint already is a socket address, so it comes back parsed, without a server to ask and
  // within a deadline of 1 ms.
  auto resolved = resolve_cdp_target("ws://127.0.0.1:9/devtools/page/X", std::nullopt,
                                     base::deadline_after(1), 1, 1, false);
  ASSERT_TRUE(resolved) << resolved.error().text();
  EXPECT_EQ(resolved->ws, (CdpEndpoint{"127.0.0.1", "/devtools/page/X", 9, EndpointScheme::Ws}));
  // The three are joined with "or", so this holds only if title, url and id are all empty.
  EXPECT_FALSE(resolved->title || resolved->url || resolved->id);
  // The protected name in the path is enough for a refusal, and the error carries the endpoint as
  // its target.
  auto denied = resolve_cdp_target("ws://127.0.0.1:9/tarn-mux", std::nullopt,
                                   base::deadline_after(1), 1, 1, false);
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().kind, CollectError::Kind::Denied);
  EXPECT_EQ(denied.error().target, "ws://127.0.0.1:9/tarn-mux");
  // Skipping the HTTP request does not skip the loopback rule.
  auto remote =
      resolve_cdp_target("ws://10.0.0.1:9/x", std::nullopt, base::deadline_after(1), 1, 1, false);
  ASSERT_FALSE(remote);
  EXPECT_EQ(remote.error().kind, CollectError::Kind::Connection);
}

TEST(ResolveCdpTarget, MatchesQueryInIdTitleOrUrl) {
  FixtureServer server;
  server.route(
      "/json/list",
      json_body(list_of({target_json("A", "page", "Home", "http://a/", ws_url(server, "A")),
                         target_json("B", "worker", "MyDOCS", "", ws_url(server, "B"))})));
  // The query is trimmed and compared without case, so `docs` is found inside `MyDOCS`. B is a
  // worker: a query searches the types that a plain listing leaves out.
  auto resolved = resolve_cdp_target(server.url(""), "  Docs ", base::deadline_after(TIMEOUT),
                                     TIMEOUT, 8388608, false);
  ASSERT_TRUE(resolved) << resolved.error().text();
  EXPECT_EQ(resolved->id, "B");
  EXPECT_EQ(resolved->title, "MyDOCS");
  // An empty URL in the list comes back as no URL, not as an empty string.
  EXPECT_EQ(resolved->url, std::nullopt);
  EXPECT_EQ(fmt_cdp_endpoint(resolved->ws), ws_url(server, "B"));

  // The largest deadline and timeout must act as a very long wait; a sum that wrapped round would
  // already have expired. The query matches the URL of A in another case.
  auto by_url = resolve_cdp_target(server.url(""), "HTTP://A", base::deadline_after(base::kU64Max),
                                   base::kU64Max, 8388608, false);
  ASSERT_TRUE(by_url);
  EXPECT_EQ(by_url->id, "A");

  auto missing = resolve_cdp_target(server.url(""), " Nope ", base::deadline_after(TIMEOUT),
                                    TIMEOUT, 8388608, false);
  ASSERT_FALSE(missing);
  // The message shows the query as it was compared, trimmed and in lower case.
  EXPECT_EQ(missing.error().text(),
            "target not found: no CDP target matching `nope` at `" + server.url("") + "`");
}

// The browser escapes its list's titles for HTML; listings and captures read them as the page's.
TEST(FetchCdpTargetList, DecodesTheTitlesHtmlEntities) {
  FixtureServer server;
  server.route(
      "/json/list",
      json_body(list_of({target_json(
          "A", "page", R"(DB_PASSWORD=&quot;x&amp;y&quot; &lt;b&gt; it&#39;s &amp;lt; &copy)",
          "http://a/?p=1&amp;q=2", ws_url(server, "A"))})));
  // Entities are decoded in a single pass: `&amp;lt;` becomes `&lt;` and stops there. `&copy` has
  // no semicolon and stays as written.
  const std::string title = R"(DB_PASSWORD="x&y" <b> it's &lt; &copy)";
  std::vector<TargetEntry> rows =
      probe_cdp_endpoint(server.url(""), TIMEOUT, 8388608, false, false);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].title, title);
  // Only titles are decoded; the URL keeps its `&amp;`, here and in the resolved target below.
  EXPECT_EQ(rows[0].detail, "http://a/?p=1&amp;q=2");
  // `x&y` occurs only in the decoded title, since the raw one reads `x&amp;y`. Matching therefore
  // has to come after decoding.
  auto resolved = resolve_cdp_target(server.url(""), "x&y", base::deadline_after(TIMEOUT), TIMEOUT,
                                     8388608, false);
  ASSERT_TRUE(resolved) << resolved.error().text();
  EXPECT_EQ(resolved->title, title);
  EXPECT_EQ(resolved->url, "http://a/?p=1&amp;q=2");
}

TEST(ResolveCdpTarget, WithoutQueryPrefersInspectableThenAny) {
  FixtureServer server;
  server.route("/json/list",
               json_body(list_of({target_json("W", "worker", "w", "", ws_url(server, "W"))})));
  // A query of spaces counts as none. No inspectable target is listed, so the worker is taken
  // rather than reporting nothing found.
  auto resolved = resolve_cdp_target(server.url(""), "  ", base::deadline_after(TIMEOUT), TIMEOUT,
                                     8388608, false);
  ASSERT_TRUE(resolved) << resolved.error().text();
  EXPECT_EQ(resolved->id, "W");
}

TEST(ResolveCdpTarget, FallsBackToBrowserThenNotFound) {
  FixtureServer server;
  // N has no socket URL and cannot be connected to, which leaves the list without a usable target.
  server.route("/json", json_body(list_of({target_json("N", "page", "n", "", "")})));
  server.route("/json/version", json_body(R"({"Browser":"Chromium/1","webSocketDebuggerUrl":")" +
                                          browser_ws(server) + R"("})"));
  auto resolved = resolve_cdp_target(server.url("/json"), std::nullopt,
                                     base::deadline_after(TIMEOUT), TIMEOUT, 8388608, false);
  ASSERT_TRUE(resolved) << resolved.error().text();
  EXPECT_EQ(resolved->title, "Chromium/1");
  EXPECT_EQ(fmt_cdp_endpoint(resolved->ws), browser_ws(server));
  // The path `/json` is asked for as given, and the version record is requested only after the
  // list has come back.
  EXPECT_EQ(server.requests(),
            (std::vector<std::string>{"GET /json HTTP/1.1", "GET /json/version HTTP/1.1"}));

  // The new reply for the same path drops the socket URL, so the last fallback is gone as well.
  server.route("/json/version", json_body(R"({"Browser":"Chromium/1"})"));
  auto missing = resolve_cdp_target(server.url("/json"), std::nullopt,
                                    base::deadline_after(TIMEOUT), TIMEOUT, 8388608, false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "no inspectable CDP targets or browser webSocketDebuggerUrl at `" +
                server.url("/json") + "`");
}

TEST(ResolveCdpTarget, UnusableDebuggerUrlFailsWholeList) {
  FixtureServer server;
  const std::pair<const char*, const char*> cases[] = {
      {"ws://10.0.0.1:9/x",
       "refused non-loopback CDP host `10.0.0.1` (pass --allow-remote-cdp / "
       "allow_remote=true to opt in)"},
      {"http://127.0.0.1:9/x",
       "expected ws:// debugger URL from CDP discovery, got "
       "`http://127.0.0.1:9/x`"},
      {"wss://127.0.0.1:9/x",
       "TLS CDP endpoints (`https://` / `wss://`) are not supported: "
       "`wss://127.0.0.1:9/x`"},
  };
  for (auto [url, message] : cases) {
    // A comes first and is usable, yet the call must fail: a bad address in the list is reported,
    // not skipped.
    server.route("/json/list",
                 json_body(list_of({target_json("A", "page", "a", "", ws_url(server, "A")),
                                    target_json("B", "page", "b", "", url)})));
    auto resolved = resolve_cdp_target(server.url(""), std::nullopt, base::deadline_after(TIMEOUT),
                                       TIMEOUT, 8388608, false);
    ASSERT_FALSE(resolved) << url;
    EXPECT_EQ(resolved.error().message, message);
  }
}

TEST(FetchCdpTargetList, RefusesWebSocketAndRemoteEndpoints) {
  auto ws = fetch_cdp_target_list("ws://127.0.0.1:9/x", base::deadline_after(1), 1, 1, false);
  ASSERT_FALSE(ws);
  // `text()` puts the kind of error before the message, while `message` below is the bare
  // sentence.
  EXPECT_EQ(ws.error().text(),
            "protocol error: cannot query /json/list on non-HTTP endpoint `ws://127.0.0.1:9/x`");
  auto version = fetch_cdp_version("ws://127.0.0.1:9/x", base::deadline_after(1), 1, 1, false);
  ASSERT_FALSE(version);
  EXPECT_EQ(version.error().message,
            "cannot query /json/version on non-HTTP endpoint `ws://127.0.0.1:9/x`");
  // Without a scheme the endpoint counts as HTTP, so it passes the check above and meets the
  // loopback rule instead.
  auto remote = fetch_cdp_target_list("10.0.0.1:9", base::deadline_after(1), 1, 1, false);
  ASSERT_FALSE(remote);
  EXPECT_EQ(remote.error().kind, CollectError::Kind::Connection);
}

TEST(HttpGetTargetList, JudgesStatusAndJson) {
  FixtureServer server;
  // 299 and 300 sit on either side of the success range. Both bodies are valid lists, so only the
  // status can tell them apart.
  server.route("/299", json_body("[]", 299));
  server.route("/300", json_body("[]", 300));
  server.route("/bad", json_body("{}"));
  auto endpoint = [&](std::string path) { return parse_cdp_endpoint(server.url(path)).value(); };
  EXPECT_TRUE(
      http_get_target_list(endpoint("/299"), base::deadline_after(TIMEOUT), TIMEOUT, 100, false));
  auto redirect =
      http_get_target_list(endpoint("/300"), base::deadline_after(TIMEOUT), TIMEOUT, 100, false);
  ASSERT_FALSE(redirect);
  EXPECT_EQ(redirect.error().message,
            "CDP endpoint `" + server.url("/300") + "` returned HTTP 300");
  auto bad =
      http_get_target_list(endpoint("/bad"), base::deadline_after(TIMEOUT), TIMEOUT, 100, false);
  ASSERT_FALSE(bad);
  // `rfind` with position 0 tests for a prefix. The text after the line number is left open.
  EXPECT_EQ(bad.error().message.rfind("invalid JSON from CDP endpoint `" + server.url("/bad") +
                                          "`: invalid type: map, expected a sequence at line 1",
                                      0),
            0u);
}

TEST(IsInspectableTargetType, KnowsTheFourTypesInAnyCase) {
  // An empty type counts as inspectable. Case is ignored but spaces are not, so `Page` passes and
  // ` page` does not.
  for (const char* type : {"", "app", "Page", "IFRAME", "webview"}) {
    EXPECT_TRUE(is_inspectable_target_type(type)) << type;
  }
  for (const char* type : {" page", "worker", "service_worker", "browser", "other"}) {
    EXPECT_FALSE(is_inspectable_target_type(type)) << type;
  }
}

}  // namespace
}  // namespace vistrel::cdp
