// The collector end to end against headless Chromium on the fixture pages.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "cdp/client.hpp"
#include "cdp/collector.hpp"
#include "cdp/page_scripts.hpp"
#include "cdp/sections/dom_tree.hpp"
#include "core/redact.hpp"
#include "json/writer.hpp"
#include "model/snapshot_json.hpp"
#include "tests/support/chromium.hpp"
#include "tests/support/fixture_server.hpp"

namespace vistrel::cdp {
namespace {

// Milliseconds, used for the captures that request_with_watch sets up and for each call that
// drives the page beside them.
constexpr std::uint64_t TIMEOUT = 10000;
// The password of the fixture page. The tests look for it in serialized captures and script
// output, where it must not appear.
constexpr const char* PASSWORD = "hunter2-fixture";

// The deadline is counted from the moment of the call, so take a new budget for each DevTools call
// instead of keeping one.
CallBudget budget() { return {base::deadline_after(TIMEOUT), TIMEOUT}; }

std::string fixture_path(const std::string& name) {
  return std::string(VISTREL_SOURCE_DIR) + "/tests/fixtures/cdp/" + name;
}

// Read as binary so that the bytes served and compared are those of the file. A file that cannot
// be opened gives an empty text, which then shows up as a golden difference.
std::string fixture_text(const std::string& name) {
  std::ifstream file(fixture_path(name), std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// What differs between two runs of one capture: times, durations and the ports of the fixture
// server, the browser and the refused address.
void mask_run_dependent(json::Value& value) {
  static const std::regex PORT("127\\.0\\.0\\.1:[0-9]+");
  if (const std::string* text = value.as_string()) {
    value = json::Value(std::regex_replace(*text, PORT, "127.0.0.1:PORT"));
  } else if (json::Value::Array* elements = value.as_array()) {
    for (json::Value& element : *elements) mask_run_dependent(element);
  } else if (json::Value::Object* members = value.as_object()) {
    for (auto& [key, member] : *members) {
      // These members are masked whole, whatever their type. Other members are searched for ports,
      // but the keys themselves are left as they are.
      if (key == "captured_at" || key == "timestamp" || key == "duration_ms") {
        member = json::Value("<masked>");
      } else {
        mask_run_dependent(member);
      }
    }
  }
}

// The browser lists its cookies in no fixed order; the items around them keep theirs.
void sort_cookies(json::Value& snapshot) {
  // The storage section must have its items, which expect_golden checks first.
  json::Value::Array* items =
      snapshot.as_object()->at("storage").as_object()->at("items").as_array();
  auto is_cookie = [](const json::Value& item) {
    return *item.find("kind") == json::Value("cookie");
  };
  // Takes the cookies to be one unbroken run and sorts only that. Without cookies the run is empty
  // and nothing moves. Only the key is compared, so two cookies of the same name would have no
  // fixed order.
  auto first = std::find_if(items->begin(), items->end(), is_cookie);
  auto last = std::find_if_not(first, items->end(), is_cookie);
  std::sort(first, last, [](const json::Value& a, const json::Value& b) {
    return *a.find("key")->as_string() < *b.find("key")->as_string();
  });
}

// The snapshot against its golden file; with VISTREL_RECORD_GOLDEN set, the file is written
// from the snapshot instead.
void expect_golden(const model::Snapshot& snapshot, const std::string& name) {
  // The snapshot is serialized and parsed again, so the golden file holds what a reader of the
  // JSON gets and not the in-memory form.
  json::Value captured = json::parse_value(model::snapshot_serialize_compact(snapshot)).value();
  mask_run_dependent(captured);
  // A capture without storage, such as the one of the buttons' UI alone, has no items to sort.
  if (captured.find("storage")->find("items") != nullptr) sort_cookies(captured);
  std::string text = json::to_json_text(captured, json::Writer::Layout::pretty) + "\n";
  std::string path = fixture_path("golden/" + name);
  // Being set is enough, even to an empty value. Nothing is compared in that run, so a recorded
  // file has to be read through before it counts as right.
  if (std::getenv("VISTREL_RECORD_GOLDEN") != nullptr) {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  EXPECT_EQ(text, fixture_text("golden/" + name)) << "capture differs from " << path;
}

// A second connection to the browser's page, for driving it beside the collector.
struct PageDriver {
  CdpClient client;

  // Promises are awaited, and a string holding JSON comes back parsed, which is why callers
  // compare with parsed values. A failed call and a failed script both give a default value, so
  // the reason is lost, but open_page can simply ask again.
  json::Value evaluate(const std::string& expression) {
    auto value = cdp_evaluate(client, expression, true, budget());
    if (!value || !*value) return json::Value();
    return std::move(**value);
  }
};

// Connects to the browser's blank page and navigates it to `url`. It needs a browser still showing
// about:blank, so it works once per browser. A failure at any step gives a null pointer, which
// callers must check.
std::unique_ptr<PageDriver> open_page(const test::HeadlessChromium& browser,
                                      const std::string& url) {
  auto resolved =
      resolve_cdp_target(browser.http_url(), "about:blank", base::deadline_after(TIMEOUT), TIMEOUT,
                         DEFAULT_MAX_CDP_BYTES, false);
  if (!resolved) return nullptr;
  auto connection = ws_connect(resolved->ws, base::deadline_after(TIMEOUT), TIMEOUT,
                               DEFAULT_MAX_CDP_BYTES, false);
  if (!connection) return nullptr;
  auto driver = std::make_unique<PageDriver>(PageDriver{CdpClient(std::move(connection).value())});
  json::Value params(json::Value::Object{{"url", json::Value(url)}});
  if (!cdp_call(driver->client, "Page.navigate", params, budget())) {
    return nullptr;
  }
  // The reply to Page.navigate does not mean that the page's scripts have run, so the page is
  // asked until it says "ready": 100 tries with 50 ms between them, about five seconds plus the
  // time of the calls. A page that does not set `fixtureReady` counts as not loaded.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (driver->evaluate("window.fixtureReady") == json::Value("ready")) return driver;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

// Evaluates the expression on the page 300 ms from now, while a capture watches.
std::thread evaluate_soon(PageDriver& page, std::string expression) {
  // The thread owns the expression but only refers to the page. The caller must keep the page
  // alive, and must join the thread before using the page's client again, since both share one
  // connection.
  return std::thread([&page, expression = std::move(expression)] {
    // The delay gives the collector time to connect and enable its domains before the events come,
    // and it has to be shorter than the watch.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    page.evaluate(expression);
  });
}

core::CaptureRequest request_with_watch(std::uint64_t watch_ms) {
  core::CaptureRequest request;
  request.timeout_ms = TIMEOUT;
  request.watch_ms = watch_ms;
  // Response bodies are asked for explicitly, as the network checks compare previews.
  request.bodies = true;
  return request;
}

// Gives the first match or null. The pointer leads into `entries`, so it is good only as long as
// the vector lives unchanged.
template <class Entry, class Match>
const Entry* find_entry(const std::vector<Entry>& entries, Match match) {
  auto found = std::find_if(entries.begin(), entries.end(), match);
  return found == entries.end() ? nullptr : &*found;
}

// Compares the end of the URL only, because the port before it differs from run to run.
const model::NetRequest* request_ending(const model::Snapshot& snapshot, std::string_view tail) {
  return find_entry(snapshot.network.requests,
                    [&](const model::NetRequest& r) { return r.url.ends_with(tail); });
}

// The kind is compared too, since a local item, a session item and a cookie may share one key.
const model::StorageItem* item(const model::Snapshot& snapshot, model::StorageKind kind,
                               std::string_view key) {
  return find_entry(snapshot.storage.items,
                    [&](const model::StorageItem& i) { return i.kind == kind && i.key == key; });
}

// The message needs only to start with the text, so whatever the browser adds after it does not
// matter.
bool has_log(const model::Snapshot& snapshot, model::LogLevel level, std::string_view source,
             std::string_view start) {
  return find_entry(snapshot.logs.entries, [&](const model::LogEntry& e) {
           return e.level == level && e.source == source && e.message.starts_with(start);
         }) != nullptr;
}

// Holds the fixture server that the pages come from. Every test gets an instance of its own, so
// routes added in one test are not seen in another.
class FixturePage : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.route("/cdp/page.html", {200,
                                     {{"Content-Type", "text/html; charset=utf-8"},
                                      {"Set-Cookie", "session=server-only; HttpOnly; Path=/"}},
                                     fixture_text("page.html")});
    server_.route("/cdp/data.txt",
                  {200, {{"Content-Type", "text/plain"}}, fixture_text("data.txt")});
  }
  // The fixture page captured with every section after `script` ran in it.
  void expect_page_golden(const test::HeadlessChromium& browser, std::uint64_t watch_ms,
                          const std::string& script, const std::string& golden) {
    auto page = open_page(browser, server_.url("/cdp/page.html"));
    ASSERT_TRUE(page) << "the fixture page did not load";
    // Runs before the collector connects. Whatever the script is to do during the watch it must
    // schedule itself.
    if (!script.empty()) page->evaluate(script);
    model::Snapshot snapshot = model::snapshot_new({});
    // The page is found by its title, which is written "Fixture shop"; the query differs in case.
    CdpCollector collector = with_target(CdpCollector(browser.http_url(), false), "fixture shop");
    auto collected = collector.collect(request_with_watch(watch_ms), snapshot);
    ASSERT_TRUE(collected) << collected.error().text();
    expect_golden(snapshot, golden);
  }

  // A page of `count` buttons captured with default options and a watch window in which it
  // logs and fetches, after a storage item was set; the page stays open for more calls.
  std::pair<model::Snapshot, std::unique_ptr<PageDriver>> capture_buttons(
      const test::HeadlessChromium& browser, int count) {
    auto page = open_page(browser, server_.url("/cdp/buttons.html?count=" + std::to_string(count)));
    // An ASSERT cannot stand in a function that returns a value. The null page tells the caller,
    // which asserts on it before looking at the snapshot.
    if (!page) return {model::Snapshot(), nullptr};
    // The storage section runs last, so finding this item shows that an oversized UI did not end
    // the capture early.
    page->evaluate("localStorage.setItem('after', 'ui')");
    std::thread log = evaluate_soon(
        *page, "console.log('logged while watching'), fetch('/cdp/data.txt').then(r => r.text())");
    model::Snapshot snapshot = model::snapshot_new({});
    // Left at its defaults, unlike the requests of the other tests, apart from a watch long enough
    // for the expression that starts after 300 ms.
    core::CaptureRequest request;
    request.watch_ms = 1500;
    CdpCollector collector = with_target(CdpCollector(browser.http_url(), false), "many buttons");
    auto collected = collector.collect(request, snapshot);
    // Joined before any check and before the page is handed on, so that callers have its
    // connection to themselves.
    log.join();
    EXPECT_TRUE(collected) << collected.error().text();
    EXPECT_TRUE(has_log(snapshot, model::LogLevel::info, "console", "logged while watching"));
    EXPECT_TRUE(request_ending(snapshot, "/cdp/data.txt"));
    const model::StorageItem* after = item(snapshot, model::StorageKind::local_storage, "after");
    EXPECT_TRUE(after && after->value == "ui");
    // The cap on UI nodes. Callers use pages with more buttons than this, so the section must also
    // be marked as truncated.
    EXPECT_EQ(snapshot.ui.nodes.size(), 2000u);
    EXPECT_TRUE(snapshot.ui.truncated);
    return {std::move(snapshot), std::move(page)};
  }

  // The fixture page `name` served and loaded.
  std::unique_ptr<PageDriver> load_page(const test::HeadlessChromium& browser,
                                        const std::string& name) {
    // The route has to exist before the page is opened, or the navigation would not find it.
    server_.route("/cdp/" + name,
                  {200, {{"Content-Type", "text/html; charset=utf-8"}}, fixture_text(name)});
    return open_page(browser, server_.url("/cdp/" + name));
  }

  // The loaded page `name` captured without a watch, with `sections` only.
  void capture_page(const test::HeadlessChromium& browser, const std::string& name,
                    model::SectionSet sections, model::Snapshot& snapshot, bool redact = true) {
    // Starts from a new snapshot each time. It is an out parameter because the ASSERT below needs
    // a void function. That ASSERT leaves only this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    snapshot = model::snapshot_new({});
    core::CaptureRequest request = request_with_watch(0);
    request.sections = sections;
    request.redact = redact;
    // The file name serves as the target query, as it is part of the page's URL.
    CdpCollector collector = with_target(CdpCollector(browser.http_url(), false), name);
    auto collected = collector.collect(request, snapshot);
    ASSERT_TRUE(collected) << collected.error().text();
  }

  test::FixtureServer server_;
};

TEST_F(FixturePage, CapturesEverySectionWithoutPasswordsOrNewDatabases) {
  VISTREL_REQUIRE_CHROMIUM(browser);
  std::string refused_url;
  {
    // Binding picks a free port, and leaving the block closes it again. A fetch to that port then
    // meets a refused connection.
    auto closed = TcpListener::bind_loopback(IpAddress::Family::V4).value();
    refused_url = "http://127.0.0.1:" + std::to_string(closed.port()) + "/refused";
  }
  auto page = open_page(browser, server_.url("/cdp/page.html"));
  ASSERT_TRUE(page) << "the fixture page did not load";

  // The fetches start about 300 ms from now, inside the 2500 ms watch.
  std::thread fetches = evaluate_soon(*page, "window.runFetches('" + refused_url + "')");
  model::Snapshot snapshot = model::snapshot_new({});
  CdpCollector collector = with_target(CdpCollector(browser.http_url(), false), "fixture shop");
  auto collected = collector.collect(request_with_watch(2500), snapshot);
  // Comes before the ASSERT, which may leave the test: destroying a thread that is still joinable
  // ends the whole program.
  fetches.join();
  ASSERT_TRUE(collected) << collected.error().text();

  EXPECT_EQ(snapshot.target.kind, model::TargetKind::cdp);
  EXPECT_EQ(snapshot.target.label, "Fixture shop");
  EXPECT_EQ(snapshot.target.url, server_.url("/cdp/page.html"));
  EXPECT_TRUE(snapshot.target.viewport);

  using model::LogLevel;
  // The arguments of one console call appear as one message, joined by spaces.
  EXPECT_TRUE(has_log(snapshot, LogLevel::info, "console", "plain log 42 true"));
  EXPECT_TRUE(has_log(snapshot, LogLevel::info, "console", "info line"));
  EXPECT_TRUE(has_log(snapshot, LogLevel::warn, "console", "warn line"));
  EXPECT_TRUE(has_log(snapshot, LogLevel::error, "console", "error line"));
  EXPECT_TRUE(has_log(snapshot, LogLevel::debug, "console", "debug line"));
  EXPECT_TRUE(has_log(snapshot, LogLevel::error, "pageerror", "Uncaught Error: boom from timer"));
  EXPECT_TRUE(has_log(snapshot, LogLevel::error, "pageerror",
                      "Uncaught (in promise): Error: rejected promise"));

  const model::NetRequest* text = request_ending(snapshot, "/cdp/data.txt");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->status, 200);
  EXPECT_EQ(text->body_preview, "hello from the fixture server\n");
  const model::NetRequest* binary = request_ending(snapshot, "/cdp/data.bin");
  ASSERT_TRUE(binary);
  // A binary body is shown by its size alone.
  EXPECT_EQ(binary->body_preview, "<base64 20 bytes>");
  const model::NetRequest* missing = request_ending(snapshot, "/cdp/missing.txt");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  // A 404 is a complete response with a status, yet it counts as failed. The refused and aborted
  // requests are known by their network error instead.
  EXPECT_TRUE(missing->failed);
  const model::NetRequest* refused = request_ending(snapshot, "/refused");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->error, "net::ERR_CONNECTION_REFUSED");
  const model::NetRequest* aborted = request_ending(snapshot, "/cdp/slow.txt");
  ASSERT_TRUE(aborted);
  EXPECT_EQ(aborted->error, "net::ERR_ABORTED");

  auto node = [&](std::string_view role, std::string_view name) {
    return find_entry(snapshot.ui.nodes,
                      [&](const model::UiNode& n) { return n.role == role && n.name == name; });
  };
  const model::UiNode* password = node("password", "Password");
  ASSERT_TRUE(password);
  // The value is already replaced in the collector's own result: core::redact_snapshot is not
  // called in this test.
  EXPECT_EQ(password->value, "<REDACTED>");
  const model::UiNode* remember = node("checkbox", "Remember me");
  ASSERT_TRUE(remember);
  EXPECT_EQ(remember->states, std::vector<std::string>{"checked"});
  EXPECT_TRUE(node("link", "Home"));
  EXPECT_TRUE(node("dialog", "Notice"));
  EXPECT_TRUE(node("input", "User"));

  using model::StorageKind;
  const model::StorageItem* theme = item(snapshot, StorageKind::local_storage, "theme");
  ASSERT_TRUE(theme);
  EXPECT_EQ(theme->value, "dark");
  // The scope of a web-storage item is the origin, port included.
  EXPECT_EQ(theme->scope, "http://127.0.0.1:" + std::to_string(server_.port()));
  EXPECT_TRUE(item(snapshot, StorageKind::local_storage, "cart"));
  EXPECT_TRUE(item(snapshot, StorageKind::session_storage, "tab"));
  const model::StorageItem* visited = item(snapshot, StorageKind::cookie, "visited");
  ASSERT_TRUE(visited);
  EXPECT_EQ(visited->flags, std::vector<std::string>{"domain=127.0.0.1"});
  const model::StorageItem* session = item(snapshot, StorageKind::cookie, "session");
  ASSERT_TRUE(session);
  // The flags are compared whole: this cookie differs from `visited` only by HttpOnly.
  EXPECT_EQ(session->flags, (std::vector<std::string>{"HttpOnly", "domain=127.0.0.1"}));
  const model::StorageItem* database = item(snapshot, StorageKind::indexed_db, "fixture-db");
  ASSERT_TRUE(database);
  // Each object store with its number of records, an empty one included.
  EXPECT_EQ(database->value, "users(3), empty(0)");
  const model::StorageItem* cache = item(snapshot, StorageKind::cache_storage, "fixture-cache");
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->value, "2 entries");

  std::string json = model::snapshot_serialize_compact(snapshot);
  EXPECT_EQ(json.find(PASSWORD), std::string::npos);
  // Browsers show a password as a row of bullets, which would still give away its length.
  EXPECT_EQ(json.find("\u2022"), std::string::npos);
  // Opening a database that does not exist creates it, so after the capture the page must still
  // list its own one and no other.
  EXPECT_EQ(page->evaluate("indexedDB.databases().then(l => JSON.stringify(l))"),
            json::parse_value(R"([{"name":"fixture-db","version":1}])").value());
}

TEST_F(FixturePage, CapsTheUiTreeOfTwoThousandFiveHundredButtons) {
  VISTREL_REQUIRE_CHROMIUM(browser);
  auto page = open_page(browser, server_.url("/cdp/buttons.html"));
  ASSERT_TRUE(page) << "the buttons page did not load";
  model::Snapshot snapshot = model::snapshot_new({});
  core::CaptureRequest request = request_with_watch(0);
  request.sections = {true, false, false, false};
  CdpCollector collector = with_target(CdpCollector(browser.http_url(), false), "many buttons");
  auto collected = collector.collect(request, snapshot);
  ASSERT_TRUE(collected) << collected.error().text();
  // The main element takes one of the 2000 places, which leaves 1999 for buttons: 2500 - 1999 =
  // 501 are refused, the number in the sum below.
  EXPECT_EQ(snapshot.ui.nodes.size(), 2000u);
  // The main element, 2500 buttons, and the labels of the 501 refused buttons, which no kept
  // button name hides any more.
  EXPECT_EQ(snapshot.ui.total_count, 3002u);
  EXPECT_TRUE(snapshot.ui.truncated);
  EXPECT_EQ(snapshot.ui.nodes[1].role, "button");
  EXPECT_EQ(snapshot.ui.nodes[1].name, "Button 1");
  // The buttons lie one level below the main element, which is the first node.
  EXPECT_EQ(snapshot.ui.nodes[1].depth, 1);
  expect_golden(snapshot, "buttons_ui.json");
}

// Golden captures: every section, entry and order the collector gives of the fixture pages.
TEST_F(FixturePage, CaptureWithoutWatchMatchesItsGolden) {
  VISTREL_REQUIRE_CHROMIUM(browser);
  // Neither a script nor a watch: the golden file holds what can still be read from a page that
  // has finished loading.
  expect_page_golden(browser, 0, "", "page_without_watch.json");
}

TEST_F(FixturePage, CaptureOfFetchesDuringTheWatchMatchesItsGolden) {
  VISTREL_REQUIRE_CHROMIUM(browser);
  std::string refused_url;
  {
    // The port is free again after this block, so the fetch to it is refused. The number changes
    // with each run and is masked in the golden text.
    auto closed = TcpListener::bind_loopback(IpAddress::Family::V4).value();
    refused_url = "http://127.0.0.1:" + std::to_string(closed.port()) + "/refused";
  }
  // Started by the page itself, well after the collector has enabled the network domain.
  expect_page_golden(browser, 5000,
                     "setTimeout(() => window.runFetches('" + refused_url + "'), 2000); 'started'",
                     "page_with_fetches.json");
}

// The accessibility tree of 9000 buttons is a reply above the message limit: the UI section
// comes from the DOM stage without asking for the tree, and the capture goes on.
TEST_F(FixturePage, AnAccessibilityTreeAboveTheLimitLeavesTheUiToTheDomStage) {
  VISTREL_REQUIRE_CHROMIUM(browser);
  auto [snapshot, page] = capture_buttons(browser, 9000);
  ASSERT_TRUE(page) << "the buttons page did not load";
  // The section was filled from the page itself and did not merely survive as an empty one.
  EXPECT_TRUE(find_entry(snapshot.ui.nodes, [](const model::UiNode& n) {
    return n.role == "button" && n.name == "Button 1";
  }));
  json::Value none(json::Value::Object{});
  // Asks for the tree by hand on the page's own connection, to show that it is really too large
  // and that the capture above had to do without it.
  ASSERT_TRUE(cdp_call(page->client, "Accessibility.enable", none, budget()));
  auto tree = cdp_call(page->client, "Accessibility.getFullAXTree", none, budget());
  ASSERT_TRUE(tree) << tree.error().text();
  // The outer result is that of the connection, the inner one that of the call. An oversized reply
  // fails the call alone, so the connection stays usable. Should the tree ever fit, the test would
  // no longer reach the DOM stage for the reason it names.
  ASSERT_FALSE(*tree) << "the tree fits the limit; the page needs more buttons";
  EXPECT_TRUE(tree->error().message.ends_with(" bytes exceeds the limit of 8388608 bytes"))
      << tree->error().message;
}

// Neither the accessibility tree nor the document of 50000 buttons fits a message: the walker
// script lists the first 2000 elements with a role and counts them all.
TEST_F(FixturePage, FiftyThousandButtonsKeepEverySectionAndTheirCount) {
  VISTREL_REQUIRE_CHROMIUM(browser);
  auto [snapshot, page] = capture_buttons(browser, 50000);
  ASSERT_TRUE(page) << "the buttons page did not load";
  // 1 + 50000. No button labels are counted here, unlike in the tree of 2500 buttons, where the
  // refused buttons' labels add to the total.
  EXPECT_EQ(snapshot.ui.total_count, 50001u);  // the main element and every button
  EXPECT_EQ(snapshot.ui.nodes[0].role, "main");
  EXPECT_EQ(snapshot.ui.nodes[1].name, "Button 1");
}

// A body above the message limit gets no preview; its request, the later previews and the
// storage section after the network section all stay.
TEST_F(FixturePage, ABodyAboveTheLimitLeavesItsRequestWithoutAPreview) {
  // Ten million bytes, above the message limit of 8388608.
  server_.route("/cdp/large.txt",
                {200, {{"Content-Type", "text/plain"}}, std::string(10000000, 'b')});
  // The script fetches the large body to its end before the small one, so the small preview is of
  // a later request. It returns only the two lengths, which keeps its own reply far below the
  // limit.
  server_.route("/cdp/large.html", {200,
                                    {{"Content-Type", "text/html"}},
                                    "<title>Large body</title><script>"
                                    "window.fetchBoth = async () => {"
                                    "  const large = await (await fetch('/cdp/large.txt')).text();"
                                    "  const small = await (await fetch('/cdp/data.txt')).text();"
                                    "  return JSON.stringify([large.length, small.length]); };"
                                    "localStorage.setItem('after', 'network');"
                                    "window.fixtureReady = Promise.resolve('ready');</script>"});
  VISTREL_REQUIRE_CHROMIUM(browser);
  auto page = open_page(browser, server_.url("/cdp/large.html"));
  ASSERT_TRUE(page) << "the large-body page did not load";
  std::thread fetches = evaluate_soon(*page, "window.fetchBoth()");
  model::Snapshot snapshot = model::snapshot_new({});
  CdpCollector collector = with_target(CdpCollector(browser.http_url(), false), "large body");
  // The watch of 2000 ms must cover the 300 ms delay and both fetches.
  auto collected = collector.collect(request_with_watch(2000), snapshot);
  fetches.join();
  ASSERT_TRUE(collected) << collected.error().text();
  const model::NetRequest* large = request_ending(snapshot, "/cdp/large.txt");
  ASSERT_TRUE(large);
  EXPECT_EQ(large->status, 200);
  // The body is left out without an error on the request, whose status stays.
  EXPECT_FALSE(large->body_preview);
  const model::NetRequest* small = request_ending(snapshot, "/cdp/data.txt");
  ASSERT_TRUE(small);
  // This preview shows that the oversized reply neither broke the connection nor ended the reading
  // of bodies.
  EXPECT_EQ(small->body_preview, "hello from the fixture server\n");
  const model::StorageItem* after = item(snapshot, model::StorageKind::local_storage, "after");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->value, "network");
}

TEST_F(FixturePage, PageScriptsKeepPasswordsOutAndSurrogatePairsWhole) {
  VISTREL_REQUIRE_CHROMIUM(browser);
  auto page = open_page(browser, server_.url("/cdp/page.html"));
  ASSERT_TRUE(page) << "the fixture page did not load";
  // Runs the walker script by itself, without the collector's choice of stages in between.
  json::Value walked = page->evaluate(std::string(DOM_WALKER_SCRIPT));
  ASSERT_TRUE(walked.find("entries") && walked.find("entries")->is_array());
  // Looks at the raw script output: the password must already stay behind in the page and not be
  // removed later by the conversion.
  EXPECT_EQ(json::to_json_text(walked).find(PASSWORD), std::string::npos);
  UiSectionResult result = convert_walker_entries(*walked.find("entries")->as_array(), 0, true);
  auto password = std::find_if(result.nodes.begin(), result.nodes.end(),
                               [](const model::UiNode& node) { return node.role == "password"; });
  ASSERT_NE(password, result.nodes.end());
  EXPECT_EQ(password->value, "<REDACTED>");
  EXPECT_EQ(password->states, std::vector<std::string>{"protected"});

  // 1023 letters and an emoji: cutting at 1024 code units would split its surrogate pair.
  page->evaluate("localStorage.setItem('long', 'a'.repeat(1023) + '\\u{1F600}'); 'set'");
  json::Value stores = page->evaluate(std::string(WEB_STORAGE_SCRIPT));
  const json::Value::Array* local = stores.find("local")->as_array();
  // Each store comes as a list of pairs, key first and value second.
  auto long_pair = std::find_if(local->begin(), local->end(), [](const json::Value& pair) {
    return *pair.as_array()->at(0).as_string() == "long";
  });
  ASSERT_NE(long_pair, local->end());
  EXPECT_EQ(*long_pair->as_array()->at(1).as_string(), std::string(1023, 'a'));

  json::Value info = page->evaluate(std::string(PAGE_INFO_SCRIPT));
  EXPECT_EQ(*info.find("title"), json::Value("Fixture shop"));
  EXPECT_EQ(*info.find("url"), json::Value(server_.url("/cdp/page.html")));
}

// The walker stage, reached on a hidden page whose form lies deeper than the DOM stage reads:
// hidden inputs carry tokens by design and must show no value, and the UI and web-storage values
// that the page scripts cut must lose a secret cut before its closing quote or before a URL's
// "@", which redaction alone cannot tell from a host once the cut has come.
TEST_F(FixturePage, WalkerStageOnAHiddenPageShowsNoSecret) {
  VISTREL_REQUIRE_CHROMIUM(browser);
  // These 30 characters are what is left of a longer connection string after the cut. The fixture
  // places them at the very end of a cut value: 994 + 30 = 1024 for web storage and 226 + 30 = 256
  // for UI texts.
  const std::string cut_dsn = " db=postgresql://app:Lv6KqZ8xW";
  auto page = load_page(browser, "hidden.html");
  ASSERT_TRUE(page) << "the hidden page did not load";
  model::Snapshot raw;
  // Captured with redaction off, so that the checks below see what the page scripts themselves let
  // through.
  ASSERT_NO_FATAL_FAILURE(
      capture_page(browser, "hidden.html", {true, false, false, true}, raw, false));
  std::vector<std::string> roles;
  for (const model::UiNode& node : raw.ui.nodes) roles.push_back(node.role + " " + node.name);
  // The whole list is compared, so a hidden input that got a node of its own would fail here.
  EXPECT_EQ(roles, (std::vector<std::string>{"form Sign in", "input User", "password Password",
                                             "input Notes", "input Link",
                                             "button " + std::string(226, 'b') + cut_dsn}));
  std::string json = model::snapshot_serialize_compact(raw);
  for (const char* secret : {"csrf-fixture-3f9a", "state-fixture-7c2e", PASSWORD}) {
    EXPECT_EQ(json.find(secret), std::string::npos) << secret;
  }
  // An ordinary value is still there, so the secrets are not missing merely because every value
  // was dropped.
  EXPECT_NE(json.find("bob"), std::string::npos);
  const model::StorageItem* draft = item(raw, model::StorageKind::local_storage, "draft");
  ASSERT_TRUE(draft);
  EXPECT_EQ(draft->value.size(), 1024u);
  const model::StorageItem* dsn = item(raw, model::StorageKind::local_storage, "dsn");
  ASSERT_TRUE(dsn);
  EXPECT_EQ(dsn->value, std::string(994, 'c') + cut_dsn);
  // The fifth node is "input Link" in the list above.
  EXPECT_EQ(raw.ui.nodes[4].value, std::string(226, 'a') + cut_dsn);

  model::Snapshot snapshot;
  // Captured again, now with redaction requested, and passed through redact_snapshot as well.
  ASSERT_NO_FATAL_FAILURE(
      capture_page(browser, "hidden.html", {true, false, false, true}, snapshot));
  core::redact_snapshot(snapshot);
  // The cut took the closing quote away, so the redaction has to run to the end of the text.
  EXPECT_EQ(item(snapshot, model::StorageKind::local_storage, "draft")->value,
            "login password=\"<REDACTED>");
  const model::UiNode* notes =
      find_entry(snapshot.ui.nodes, [](const model::UiNode& node) { return node.name == "Notes"; });
  ASSERT_TRUE(notes);
  EXPECT_EQ(notes->value, "login password=\"<REDACTED>");
  // The text before the address stays. Everything after "://" goes, the user name too, because the
  // "@" that would mark its end was cut off.
  EXPECT_EQ(item(snapshot, model::StorageKind::local_storage, "dsn")->value,
            std::string(994, 'c') + " db=postgresql://<REDACTED>");
  json = model::snapshot_serialize_compact(snapshot);
  // Only the first eight characters of each secret are searched for, so a value that was cut or
  // partly redacted is found as well.
  for (const char* secret : {"ZqSecret", "Lv6KqZ8x"}) {
    EXPECT_EQ(json.find(secret), std::string::npos) << secret;
  }
}

// A text box's value comes back as the text of the nodes inside it and a text area's as one
// node per line: once redacted, none of them shows any of it.
TEST_F(FixturePage, RedactedEditableFieldsShowTheirValueNowhere) {
  VISTREL_REQUIRE_CHROMIUM(browser);
  auto page = load_page(browser, "editable.html");
  ASSERT_TRUE(page) << "the editable page did not load";
  model::Snapshot snapshot;
  ASSERT_NO_FATAL_FAILURE(
      capture_page(browser, "editable.html", {true, false, false, false}, snapshot));
  // One value for each kind of editable content on the page. They must be in the capture at first.
  const std::string secrets[] = {"Zq7hF3uK9zQ8wKlU", "b3CorrWdhD3oBTlkyqIURDKCUI1vleSP8iV8vZn2",
                                 "LpV4nZ8wY3sBdHf6Jc1Ue5Wq0Rt7Yu2Io4Pa8Sd3"};
  std::string raw = model::snapshot_serialize_compact(snapshot);
  // Without this check the search after redaction would also pass on a capture that had not read
  // the fields at all.
  for (const std::string& secret : secrets) ASSERT_NE(raw.find(secret), std::string::npos);

  core::redact_snapshot(snapshot);
  std::string redacted = model::snapshot_serialize_compact(snapshot);
  for (const std::string& secret : secrets) {
    // Looks for every run of eight characters, since a value split over several nodes could leave
    // a piece behind. A secret of 16 characters gives 9 such runs, starting at 0 to 8.
    for (std::size_t at = 0; at + 8 <= secret.size(); ++at) {
      EXPECT_EQ(redacted.find(secret.substr(at, 8)), std::string::npos) << secret.substr(at, 8);
    }
  }
  // The field's label and the button stay, so redaction takes the values and not the whole form.
  EXPECT_NE(redacted.find("API token"), std::string::npos);
  EXPECT_NE(redacted.find("Save"), std::string::npos);
}

TEST_F(FixturePage, IndexedDbScriptNeverCreatesADatabase) {
  VISTREL_REQUIRE_CHROMIUM(browser);
  auto page = open_page(browser, server_.url("/cdp/buttons.html"));
  ASSERT_TRUE(page) << "the buttons page did not load";
  // The listing names a database that does not exist, as after a deletion between two calls.
  page->evaluate(
      "window.realDatabases = indexedDB.databases.bind(indexedDB);"
      "indexedDB.databases = async () => [{ name: 'ghost-db', version: 1 }]; 'patched'");
  // The script tries to open the listed database, finds nothing there and must report it without
  // stores instead of failing.
  EXPECT_EQ(page->evaluate(std::string(INDEXED_DB_SCRIPT)),
            json::parse_value(R"([{"name":"ghost-db","stores":[]}])").value());
  // This page has no databases of its own, so the real list must be empty: even the attempt to
  // open the missing one may leave nothing behind.
  EXPECT_EQ(page->evaluate("window.realDatabases().then(l => JSON.stringify(l))"),
            json::Value(json::Value::Array{}));
}

}  // namespace
}  // namespace vistrel::cdp
