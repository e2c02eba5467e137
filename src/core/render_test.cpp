/*
 * Checks the text form, its budget cuts and the JSON form through rendered strings, and the
 * sharing arithmetic and ui node classes on their own. sample_snapshot fills in all four sections,
 * while bare_snapshot has a short head so that budget cases can be traced by hand. Several budgets
 * sit exactly where one more line fits or does not, so a change to a header, a marker or a reserve
 * constant shifts the expected texts.
 */
#include "core/render.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/text.hpp"

namespace vistrel::core {
namespace {

using model::LogLevel;
using model::StorageKind;

// The line breaks in the label and the warning come out as single spaces, and extra is given out
// of key order but printed sorted. The ui section claims five nodes and lists three, which gives
// it a shortfall of two.
model::Snapshot sample_snapshot() {
  model::Snapshot s;
  s.captured_at = "2026-03-01T10:00:00Z";
  s.target.label = "Demo\napp";
  s.target.kind = model::TargetKind::cdp_native;
  s.target.pid = 4242;
  s.target.url = "https://app.test/home";
  s.target.viewport = std::pair<std::uint32_t, std::uint32_t>{1280, 720};
  s.target.title = "Home";
  s.target.focus_ref = "n3";
  // One byte over five mebibytes still prints as 5.0MB.
  s.target.memory_bytes = 5 * 1048576ull + 1;
  s.target.exe = "C:\\Apps\\demo.exe";
  s.target.extra = {{"zeta", "last"}, {"alpha", "first"}};
  s.warnings = {"collector `x` failed:\n boom"};
  s.redacted = false;
  s.ui.nodes = {
      {"n1", "window", "Demo", std::nullopt, {}, 0, std::nullopt},
      {"n2", "button", "Save", std::nullopt, {}, 1, std::nullopt},
      {"n3", "edit", "Name", "Ada", {"focused"}, 1, std::nullopt},
  };
  s.ui.total_count = 5;
  s.ui.truncated = true;
  s.logs.entries = {
      {"10:00:01", LogLevel::info, "console", "ready", std::nullopt},
      {std::nullopt, LogLevel::error, "console", "TypeError: x", "app.js:3:7"},
      {std::nullopt, LogLevel::warn, "network", "slow", std::nullopt},
  };
  s.network.requests = {
      {"GET", "https://app.test/api", 200, 12, 1536, false, std::nullopt, {}, std::nullopt},
      {"POST", "https://app.test/save", 500, 3, std::nullopt, false, std::nullopt, {}, "oops"},
  };
  s.network.sockets = {
      {"tcp", "LISTEN", "127.0.0.1:9222", std::nullopt, 4242},
      {"udp", "", "0.0.0.0:5353", std::nullopt, 4242},
  };
  s.storage.items = {
      {StorageKind::cookie, "https://app.test", "sid", "<REDACTED>", {"domain=app.test"}},
      {StorageKind::local_storage, std::nullopt, "theme", "dark", {}},
      {StorageKind::indexed_db, std::nullopt, "db/users", "2 records", {}},
  };
  // Nothing here sets a storage total, so shown equals total and this flag alone produces the
  // collector-cap marker. In the ui section the count of missing nodes hides the same flag.
  s.storage.truncated = true;
  return s;
}

// Without a budget every line the collectors kept is shown, so what the header's total counts
// beyond them was never collected; there is nothing more to ask for.
TEST(RenderSnapshotText, FullRenderShowsEveryLineKind) {
  const std::string head_and_ui =
      "# vistrel v1 | 2026-03-01T10:00:00Z | target: \"Demo app\" | kind: cdp+native | pid: 4242 | "
      "[WARNING: redaction disabled]\n"
      "meta: url=https://app.test/home viewport=1280x720 title=\"Home\" focus=n3 mem=5.0MB "
      "exe=\"C:\\Apps\\demo.exe\" alpha=\"first\" zeta=\"last\"\n"
      "warn: collector `x` failed: boom\n"
      "\n"
      "[ui] (3 shown / 5 total)\n"
      "n1 window \"Demo\"\n"
      "  n2 button \"Save\"\n"
      "  n3 edit \"Name\" = \"Ada\" [focused]\n";
  const std::string rest =
      "\n"
      "[logs] (3 shown, 1 errors, 1 warn)\n"
      "10:00:01 INF [console] ready\n"
      "ERR [console] TypeError: x (app.js:3:7)\n"
      "WRN [network] slow\n"
      "\n"
      "[network] (4 shown, 1 failed, 2 sockets)\n"
      "200      GET  https://app.test/api 12ms 1.5KB\n"
      "FAIL 500 POST https://app.test/save 3ms body=\"oops\"\n"
      "sock LISTEN      127.0.0.1:9222\n"
      "sock UDP             0.0.0.0:5353\n"
      "\n"
      "[storage] (localStorage=1, cookies=1, idb=1)\n"
      "ck  sid = <REDACTED> [https://app.test] (domain=app.test)\n"
      "ls  theme = \"dark\"\n"
      "idb db/users: 2 records\n"
      "... (truncated at collector cap)";
  model::Snapshot s = sample_snapshot();
  EXPECT_EQ(render_snapshot_text(s, RenderOptions{}),
            head_and_ui + "... (+2 not collected)\n" + rest);
  const std::string budgeted =
      head_and_ui + "... (+2 omitted; use --full or --section ui)\n" + rest;
  RenderOptions roomy;
  // A budget equal to the exact length must still print everything. This ties
  // section_rendered_chars to assemble_snapshot_text: if the measured length were one higher, the
  // text would be cut.
  roomy.budget = base::count_chars(budgeted);
  EXPECT_EQ(render_snapshot_text(s, roomy), budgeted);
}

// A head of 43 characters: "# vistrel v1 | T | target: \"t\" | kind: mock".
model::Snapshot bare_snapshot() {
  model::Snapshot s;
  s.captured_at = "T";
  s.target.label = "t";
  s.target.kind = model::TargetKind::mock;
  return s;
}

// The other options keep their defaults, including the command-line hints that the expected
// markers quote.
RenderOptions only(bool ui, bool logs, bool network, bool storage, std::size_t budget) {
  RenderOptions options;
  options.budget = budget;
  options.ui = ui;
  options.logs = logs;
  options.network = network;
  options.storage = storage;
  return options;
}

const std::string kHead = "# vistrel v1 | T | target: \"t\" | kind: mock";

struct BudgetCase {
  std::size_t budget;
  std::string expected;
};

// The full text takes 43 for the head, 2 for the separator, 35 for the header and 10 lines of 12
// with their newlines, 200 in all. One character less leaves a grant of 154 and, after the reserve
// of 112, 42 for lines: just the three errors.
TEST(RenderSnapshotText, LogsKeepErrorsThenWarningsNewestFirstInListOrder) {
  model::Snapshot s = bare_snapshot();
  const LogLevel levels[] = {LogLevel::info,  LogLevel::error, LogLevel::warn, LogLevel::debug,
                             LogLevel::error, LogLevel::info,  LogLevel::warn, LogLevel::info,
                             LogLevel::error, LogLevel::debug};
  for (int i = 0; i < 10; ++i) {
    s.logs.entries.push_back(
        {std::nullopt, levels[i], "s", fmt::format("m{:02}", i), std::nullopt});
  }
  const std::string logs = kHead + "\n\n[logs] ";
  const std::string full_text =
      logs +
      "(10 shown, 3 errors, 2 warn)\nINF [s] m00\nERR [s] m01\nWRN [s] m02\nDBG [s] m03\n"
      "ERR [s] m04\nINF [s] m05\nWRN [s] m06\nINF [s] m07\nERR [s] m08\nDBG [s] m09";
  const std::string none_shown =
      logs +
      "(0 shown / 10 total, 3 errors, 2 warn)\n... (+10 omitted; use --full or --section logs)";
  // From 181 to 180 the room for lines falls from 24 to 23, so a second line of 12 no longer fits
  // and the older error m04 goes. At 160 only 3 are left for lines. At 100 the finished text of
  // 138 is cut. A budget of 46 leaves one character after the separator, the ellipsis, and 45
  // leaves none, so the head stands alone.
  const BudgetCase cases[] = {
      {200, full_text},
      {199, logs + "(3 shown / 10 total, 3 errors, 2 warn)\nERR [s] m01\nERR [s] m04\nERR [s] m08\n"
                   "... (+7 omitted; use --full or --section logs)"},
      {181, logs + "(2 shown / 10 total, 3 errors, 2 warn)\nERR [s] m04\nERR [s] m08\n"
                   "... (+8 omitted; use --full or --section logs)"},
      {180, logs + "(1 shown / 10 total, 3 errors, 2 warn)\nERR [s] m08\n"
                   "... (+9 omitted; use --full or --section logs)"},
      {160, none_shown},
      {100, base::truncate_chars(none_shown, 100)},
      {46, kHead + "\n\n\u2026"},
      {45, kHead},
      {20, "# vistrel v1 | T | \u2026"},
      {1, "#"},
      {0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render_snapshot_text(s, only(false, true, false, false, c.budget)), c.expected)
        << "budget " << c.budget;
  }
}

// Head and two separators take 47 of 230, leaving 183. Storage needs 38 and gets it all; logs
// start at the equal share of 91 and take the remaining 54, 145 in total. After the reserve of 112
// that leaves 33, enough for two lines of 12, so the oldest error m00 goes.
TEST(RenderSnapshotText, LogsShareWithASmallSectionThatKeepsEveryLine) {
  model::Snapshot s = bare_snapshot();
  for (int i = 0; i < 10; ++i) {
    LogLevel level = i % 4 == 0 ? LogLevel::error : LogLevel::info;
    s.logs.entries.push_back({std::nullopt, level, "s", fmt::format("m{:02}", i), std::nullopt});
  }
  s.storage.items = {{StorageKind::local_storage, std::nullopt, "k", "v", {}}};
  EXPECT_EQ(render_snapshot_text(s, only(false, true, false, true, 230)),
            kHead +
                "\n\n[logs] (2 shown / 10 total, 3 errors, 0 warn)\nERR [s] m04\nERR [s] m08\n"
                "... (+8 omitted; use --full or --section logs)"
                "\n\n[storage] (localStorage=1)\nls  k = \"v\"");
}

TEST(RenderSnapshotText, OmissionMarkersNameTheOptionsOfTheHints) {
  model::Snapshot s = bare_snapshot();
  for (int i = 0; i < 10; ++i) {
    s.logs.entries.push_back({std::nullopt, LogLevel::info, "s", fmt::format("m{:02}", i), {}});
  }
  // At 160 the ten lines do not fit, so an omission marker is printed. One hint is a fixed string,
  // the other a function that receives the section name.
  RenderOptions options = only(false, true, false, false, 160);
  options.hints.full = "-F";
  options.hints.section = [](std::string_view name) { return "-S " + std::string(name); };
  const std::string text = render_snapshot_text(s, options);
  EXPECT_TRUE(text.ends_with(" omitted; use -F or -S logs)")) << text;
}

// With eight kind counts the header has 97 characters when everything is shown and 108 in its
// partial form, more than the reserve allows for. At 220 the grant is 175 and two lines of 13 are
// chosen, but header, lines and marker come to 108 + 26 + 50 = 184, so k1 is dropped and 171
// remains. At 230 the same 184 fits the grant of 185.
TEST(RenderSnapshotText, LinesChosenPastTheGrantAreDroppedLastChosenFirst) {
  model::Snapshot s = bare_snapshot();
  for (int kind = 0; kind < 8; ++kind) {
    s.storage.items.push_back(
        {static_cast<StorageKind>(kind), std::nullopt, fmt::format("k{}", kind), "v", {}});
  }
  const std::string storage =
      kHead +
      "\n\n[storage] (localStorage=1, sessionStorage=1, cookies=1, idb=1, cache=1, files=1, "
      "sqlite=1, env=1; ";
  const BudgetCase cases[] = {
      {230, storage + "2/8 shown)\nls  k0 = \"v\"\nss  k1 = \"v\"\n"
                      "... (+6 omitted; use --full or --section storage)"},
      {220,
       storage + "1/8 shown)\nls  k0 = \"v\"\n... (+7 omitted; use --full or --section storage)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render_snapshot_text(s, only(false, false, false, true, c.budget)), c.expected)
        << "budget " << c.budget;
  }
}

// In order of importance the failed request costs 31, the listening socket 32, the established
// socket 50 and the small request 31, newlines included. A budget of 303 leaves 144 for lines,
// exactly their sum, once the long request has been passed over; 302 loses the small request. At
// 240 only 81 is left: the first two take 63 and neither of the others fits.
TEST(RenderSnapshotText, NetworkKeepsFailuresAndListenersAndPassesOverLongLines) {
  model::Snapshot s = bare_snapshot();
  auto request = [](std::string method, std::string url, std::uint16_t status) {
    return model::NetRequest{method, url,          status, std::nullopt, std::nullopt,
                             false,  std::nullopt, {},     std::nullopt};
  };
  s.network.requests = {request("GET", "https://a.test/" + std::string(60, 'x'), 200),
                        request("POST", "https://a.test/f", 503),
                        request("GET", "https://a.test/s", 204)};
  // The lower-case "listen" must still count as listening for the second socket to outrank the
  // first.
  s.network.sockets = {{"tcp", "established", "127.0.0.1:5000", "127.0.0.1:6000", 1},
                       {"tcp", "listen", "127.0.0.1:9222", std::nullopt, 1}};
  const std::string failed = "\nFAIL 503 POST https://a.test/f";
  const std::string small = "\n204      GET  https://a.test/s";
  const std::string open = "\nsock established 127.0.0.1:5000 -> 127.0.0.1:6000";
  const std::string listen = "\nsock listen      127.0.0.1:9222";
  const std::string network = kHead + "\n\n[network] ";
  const BudgetCase cases[] = {
      {303, network + "(4 shown / 5 total, 1 failed, 2 sockets)" + failed + small + open + listen +
                "\n... (+1 omitted; use --full or --section network)"},
      {302, network + "(3 shown / 5 total, 1 failed, 2 sockets)" + failed + open + listen +
                "\n... (+2 omitted; use --full or --section network)"},
      {240, network + "(2 shown / 5 total, 1 failed, 2 sockets)" + failed + listen +
                "\n... (+3 omitted; use --full or --section network)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render_snapshot_text(s, only(false, false, true, false, c.budget)), c.expected)
        << "budget " << c.budget;
  }
}

TEST(RenderSnapshotText, SmallSectionsKeepEverythingAndEmptyOnesKeepTheirHeaders) {
  model::Snapshot s = bare_snapshot();
  s.target.extra = {{"b", "2"}, {"a", "1"}};
  s.logs.entries = {{std::nullopt, LogLevel::info, "s", std::string(400, 'x'), std::nullopt}};
  const std::string head = kHead + "\nmeta: a=\"1\" b=\"2\"";
  // After head and separators 333 is left; ui needs 24 and storage 17, so logs are granted 292.
  // The reserve of 111 leaves 181 for lines, too little for the one long entry, and the section
  // keeps only its header and marker.
  const std::string text = render_snapshot_text(s, only(true, true, false, true, 400));
  EXPECT_EQ(text, head +
                      "\n\n[ui] (0 shown / 0 total)"
                      "\n\n[logs] (0 shown / 1 total, 0 errors, 0 warn)"
                      "\n... (+1 omitted; use --full or --section logs)"
                      "\n\n[storage] (empty)");
  // With every section off, the budget applies to the head alone.
  EXPECT_EQ(render_snapshot_text(s, only(false, false, false, false, 30)),
            base::truncate_chars(head, 30));
  EXPECT_EQ(render_snapshot_text(s, only(false, false, false, false, 1000)), head);
}

TEST(RenderSnapshotJson, PrettyAndCompactDocuments) {
  model::Snapshot s = bare_snapshot();
  std::string pretty = render_snapshot_json(s, true);
  std::string compact = render_snapshot_json(s, false);
  // rfind with position 0 tests for a prefix without searching the rest of the document.
  EXPECT_EQ(pretty.rfind("{\n  \"schema_version\": 1,\n", 0), 0u) << pretty;
  EXPECT_EQ(compact.rfind("{\"schema_version\":1,", 0), 0u) << compact;
  EXPECT_EQ(compact.find('\n'), std::string::npos);
}

TEST(FairShareGrants, FloorThenProportionalPasses) {
  struct Case {
    std::vector<std::uint64_t> need;
    std::uint64_t pool;
    std::vector<std::uint64_t> expected;
  };
  const std::uint64_t big = std::uint64_t{1} << 40;
  // In the third case part of the pool stays unspent once both needs are met. The needs of 500 get
  // 66 each in the first pass; the last 2 are too few to divide, so the first block ends at 68.
  // The big case multiplies past 64 bits, so the proportional step needs a wider intermediate. In
  // the last case the zero need leaves its half of the pool to the other block.
  const Case cases[] = {
      {{1000, 1000}, 1000, {500, 500}},
      {{50, 1000, 1000}, 900, {50, 425, 425}},
      {{10, 20}, 1000, {10, 20}},
      {{1000, 1000, 1000}, 1001, {335, 333, 333}},
      {{500, 500, 500}, 200, {68, 66, 66}},
      {{big, big}, big / 2, {big / 4, big / 4}},
      {{300, 0}, 50, {50, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fair_share_grants(c.need, c.pool), c.expected) << "pool " << c.pool;
  }
}

TEST(UiNodeTests, UrgentAndInterestingNodes) {
  struct Case {
    model::UiNode node;
    bool urgent;
    bool interesting;
  };
  // Near misses stand beside the matches: "invalid entry" is not the state "invalid" and "buttons"
  // is not the role "button", while "Errors" matches as part of a name and makes a link both
  // urgent and interesting.
  const Case cases[] = {
      {{"a", "AlertDialog", "", std::nullopt, {}, 0, std::nullopt}, true, false},
      {{"a", "text", "Upload FAILED", std::nullopt, {}, 0, std::nullopt}, true, false},
      {{"a", "text", "", std::nullopt, {"Invalid"}, 0, std::nullopt}, true, false},
      {{"a", "text", "", std::nullopt, {"invalid entry"}, 0, std::nullopt}, false, false},
      {{"a", "Button", "", std::nullopt, {}, 0, std::nullopt}, false, true},
      {{"a", "buttons", "", std::nullopt, {}, 0, std::nullopt}, false, false},
      {{"a", "text", "", std::nullopt, {"checked"}, 0, std::nullopt}, false, true},
      {{"a", "link", "Errors", std::nullopt, {}, 0, std::nullopt}, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_urgent_ui_node(c.node), c.urgent) << c.node.role << " " << c.node.name;
    EXPECT_EQ(is_interesting_ui_node(c.node), c.interesting) << c.node.role;
  }
}

}  // namespace
}  // namespace vistrel::core
