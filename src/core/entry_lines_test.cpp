/*
 * Compares the one-line form of every record type with the exact expected string, including
 * padding and trailing blanks. Each test pairs ordinary records with ones at an edge: missing
 * against empty optionals, values over their cap, broken UTF-8 and names wider than their column.
 * A cap of 256 is used nearly everywhere, so that the fixed field caps and the layout show without
 * the caller's cap interfering.
 */
#include "core/entry_lines.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vistrel::core {
namespace {

using model::LogLevel;
using model::StorageKind;

// Value, states and bounds keep their defaults, and the tests set them where they matter.
model::UiNode ui_node(std::string id, std::string role, std::string name, std::uint16_t depth) {
  model::UiNode node;
  node.id = std::move(id);
  node.role = std::move(role);
  node.name = std::move(name);
  node.depth = depth;
  return node;
}

TEST(EntryLines, UiNodeLines) {
  auto plain = ui_node("n1", "button", "Save\n  now", 1);
  // Depth 40 is past the limit of 16 levels, so 32 spaces are expected.
  auto deep = ui_node("n2", "text", "", 40);
  auto valued = ui_node("n3", "edit", "Name", 0);
  // Empty but present, so the line must still show = "".
  valued.value = "";
  // The second state has to be trimmed, its tab turned into a space, and the result cut to 31
  // characters plus the ellipsis, which makes 32. That cap is the state's own and applies although
  // the caller passes 256.
  valued.states = {"focused", "  a\tlong state that is longer than thirty two chars "};
  auto secret = ui_node("n4", "edit", "Token", 0);
  // A redaction marker is expected without quotes, so it cannot be mistaken for a literal value.
  // The bounds set below must leave no trace in the line.
  secret.value = "<REDACTED:jwt>";
  secret.bounds = std::array<std::int32_t, 4>{1, 2, 3, 4};

  EXPECT_EQ(render_ui_node_line(plain, 256), "  n1 button \"Save now\"");
  EXPECT_EQ(render_ui_node_line(deep, 256), std::string(32, ' ') + "n2 text");
  EXPECT_EQ(render_ui_node_line(valued, 256),
            "n3 edit \"Name\" = \"\" [focused, a long state that is longer tha\u2026]");
  EXPECT_EQ(render_ui_node_line(secret, 256), "n4 edit \"Token\" = <REDACTED:jwt>");
  // The ellipsis counts towards the cap: 3 leaves "Sa" and the ellipsis. Indentation, id and role
  // are not limited by it.
  EXPECT_EQ(render_ui_node_line(plain, 3), "  n1 button \"Sa\u2026\"");
  // Each invalid byte becomes one replacement character, and the text around it survives. The
  // escape \xc3 ends at the "t" because that is not a hexadecimal digit.
  EXPECT_EQ(render_ui_node_line(ui_node("n\xff", "bu\xc3tton", "", 0), 256),
            "n\ufffd bu\ufffdtton");
}

TEST(EntryLines, LogLines) {
  model::LogEntry full{"2026-01-01T00:00:00Z", LogLevel::error, "console", "boom\nbang",
                       "app.js:1:2"};
  // All text fields are empty, yet the brackets and the blank after them remain, so the expected
  // line ends in a space. The empty location gives no parentheses.
  model::LogEntry bare{std::nullopt, LogLevel::debug, "", "", ""};
  model::LogEntry empty_stamp{"", LogLevel::warn, "net", "slow", std::nullopt};
  // The stamp is trimmed by compaction, so its outer blanks do not widen the line.
  model::LogEntry info{" 12:00 ", LogLevel::info, "a", "b", std::nullopt};

  EXPECT_EQ(render_log_line(full, 256),
            "2026-01-01T00:00:00Z ERR [console] boom bang (app.js:1:2)");
  EXPECT_EQ(render_log_line(bare, 256), "DBG [] ");
  EXPECT_EQ(render_log_line(empty_stamp, 256), "WRN [net] slow");
  EXPECT_EQ(render_log_line(info, 256), "12:00 INF [a] b");
}

TEST(EntryLines, RequestLines) {
  struct Case {
    model::NetRequest request;
    std::string expected;
  };
  // The fields are filled by position. 1536 bytes are 1.5 times 1024 and show as "1.5KB".
  model::NetRequest ok{"GET", "https://a.test/x", 200, 12, 1536, false, std::nullopt, {}, "{}"};
  model::NetRequest not_found{"POST", "https://a.test/y", 404, std::nullopt, std::nullopt,
                              false,  std::nullopt,       {},  std::nullopt};
  model::NetRequest pending{
      "GET", "u", std::nullopt, std::nullopt, std::nullopt, false, std::nullopt, {}, ""};
  // Shows that an empty error still makes the request fail: it differs from the pending request in
  // that error, and the line changes from "---" to "FAIL ---" without an err piece.
  model::NetRequest empty_error{"GET", "u", std::nullopt, std::nullopt, std::nullopt,
                                false, "",  {},           std::nullopt};
  // Failed without any status, with a method wider than its 4 columns and a size of 0, which must
  // still appear as "0B".
  model::NetRequest errored{"OPTIONS",         "u", std::nullopt, 5, 0, true,
                            "net::ERR_FAILED", {},  std::nullopt};
  const Case cases[] = {
      {ok, "200      GET  https://a.test/x 12ms 1.5KB body=\"{}\""},
      {not_found, "FAIL 404 POST https://a.test/y"},
      {pending, "---      GET  u"},
      {empty_error, "FAIL --- GET  u"},
      {errored, "FAIL --- OPTIONS u 5ms 0B err=\"net::ERR_FAILED\""},
  };
  for (const auto& c : cases) EXPECT_EQ(render_request_line(c.request, 256), c.expected);
  EXPECT_FALSE(request_failed(ok));
  EXPECT_TRUE(request_failed(not_found));
  EXPECT_TRUE(request_failed(empty_error));
}

TEST(EntryLines, SocketLines) {
  // "TCP6" is not named in the line but "Udp6" is, in capitals. Its empty state leaves 11 blank
  // columns, which together with the blanks around them give 13 spaces. The state longer than 11
  // characters is not cut, and an empty remote address gives no arrow.
  const std::pair<model::SocketEntry, std::string> cases[] = {
      {{"TCP6", "listen", "[::1]:80", std::nullopt, 1}, "sock listen      [::1]:80"},
      {{"", "established", "1.2.3.4:5", "6.7.8.9:10", 1},
       "sock established 1.2.3.4:5 -> 6.7.8.9:10"},
      {{"Udp6", "", "[::]:53", "", 1}, "sock UDP6             [::]:53"},
      {{"tcp", "syn_sent_long_state", "a", std::nullopt, 1}, "sock syn_sent_long_state a"},
  };
  for (const auto& [socket, expected] : cases) EXPECT_EQ(render_socket_line(socket, 256), expected);
}

TEST(EntryLines, StorageLines) {
  // The cases cover both layouts: a colon for idb and sql, an equals sign for the rest. An empty
  // scope is left out like a missing one, and the line feed at the end of "/root\n" is trimmed
  // away.
  const std::pair<model::StorageItem, std::string> cases[] = {
      {{StorageKind::cookie, "https://a.test", "sid", "<REDACTED>", {"domain=a.test", "secure"}},
       "ck  sid = <REDACTED> [https://a.test] (domain=a.test, secure)"},
      {{StorageKind::local_storage, std::nullopt, "theme", "dark", {}}, "ls  theme = \"dark\""},
      {{StorageKind::indexed_db, "", "db/store", "<REDACTED:jwt>", {}},
       "idb db/store: <REDACTED:jwt>"},
      {{StorageKind::sqlite_table, std::nullopt, "main.users", "3 rows", {}},
       "sql main.users: 3 rows"},
      {{StorageKind::cache_storage, std::nullopt, "k", "v", {}}, "cache k = \"v\""},
      {{StorageKind::env, std::nullopt, "HOME", "/root\n", {}}, "env HOME = \"/root\""},
  };
  for (const auto& [item, expected] : cases) EXPECT_EQ(render_storage_line(item, 256), expected);
}

// The display names differ from the tags "ck" and "sql", so mixing up the two columns of the name
// table, or shifting its rows, would fail here.
TEST(EntryLines, KindNamesAndCounts) {
  EXPECT_EQ(storage_kind_display_name(StorageKind::cookie), "cookies");
  EXPECT_EQ(storage_kind_display_name(StorageKind::sqlite_table), "sqlite");
  EXPECT_EQ(format_kind_counts({{"cookies", 2}, {"files", 10}}),
            (std::vector<std::string>{"cookies=2", "files=10"}));
}

}  // namespace
}  // namespace vistrel::core
