/*
 * Checks diff_snapshots and the key helpers behind it against exact expected lines. One fixture
 * builds an old and a new snapshot in which each section mixes real changes with differences that
 * must stay silent, and the tests either diff the two or diff one with itself. Smaller tests then
 * call the field, identity and key functions directly, to pin down which parts of a record decide
 * that two entries are the same one. Results are compared as vectors, so the order of the lines is
 * part of what is checked.
 */
#include "core/diff.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vistrel::core {
namespace {

using model::DiffKind;
using model::DiffLine;
using model::LogLevel;
using model::StorageKind;

// Fills the fields by position, so it depends on their order in UiNode. Value, states and bounds
// stay unset, and a test that needs them assigns them afterwards. An empty id makes the node
// anonymous.
model::UiNode node(std::string id, std::string role, std::string name, std::uint16_t depth = 0) {
  return {std::move(id), std::move(role), std::move(name), std::nullopt, {}, depth, std::nullopt};
}

// The source is fixed to "console", which is why the expected log lines carry "[console]". The
// stamp is optional so that entries can differ in nothing but their time.
model::LogEntry log(LogLevel level, std::string message, std::optional<std::string> stamp = {}) {
  return {std::move(stamp), level, "console", std::move(message), std::nullopt};
}

// No error is set and the failed flag stays false, so the status alone decides whether the
// rendered line starts with FAIL: 500 does, 200 does not.
model::NetRequest request(std::string url, std::optional<std::uint16_t> status,
                          std::optional<std::uint64_t> duration = {}) {
  return {"GET", std::move(url), status, duration,    std::nullopt,
          false, std::nullopt,   {},     std::nullopt};
}

struct Pair {
  model::Snapshot old_snapshot;
  model::Snapshot new_snapshot;
};

Pair changed_pair() {
  Pair p;
  model::Snapshot& a = p.old_snapshot;
  model::Snapshot& b = p.new_snapshot;
  // The capture time, the label, the memory figure and the warnings differ between the two sides
  // but have no line in the expected meta list. They are here to show that such differences are
  // not reported.
  a.captured_at = "2026-01-01T00:00:00Z";
  b.captured_at = "2026-01-01T00:05:00Z";
  a.target.label = "old label";
  b.target.label = "new label";
  a.target.kind = model::TargetKind::cdp;
  b.target.kind = model::TargetKind::cdp_native;
  // The line feed must come out as a space, since each change has to stay on one line.
  b.target.url = "https://app.test/\nnext";
  a.target.title = "Home";
  b.target.title = "Settings";
  a.target.focus_ref = "n2";
  a.target.viewport = std::pair<std::uint32_t, std::uint32_t>{1280, 720};
  a.target.memory_bytes = 1;
  b.warnings = {"ignored"};

  // Its bounds are the sole difference between the two sides, and the expected ui list has no line
  // for n1, so a move without any other change is silent.
  auto moved = node("n1", "button", "Save", 1);
  moved.bounds = std::array<std::int32_t, 4>{0, 0, 10, 10};
  auto renamed = node("n2", "edit", "Name", 2);
  renamed.value = "Ada";
  auto renamed_new = renamed;
  renamed_new.name = "Full name";
  renamed_new.states = {"focused"};
  // Two identical anonymous nodes face one in the new snapshot, so exactly one "Hello" is expected
  // as removed.
  a.ui.nodes = {moved, renamed, node("", "text", "Hello", 1), node("", "text", "Hello", 1),
                node("gone", "link", "Old")};
  auto moved_new = moved;
  moved_new.bounds = std::array<std::int32_t, 4>{5, 5, 10, 10};
  b.ui.nodes = {moved_new, renamed_new, node("", "text", "Hello", 1), node("new", "tab", "Fresh")};

  // Three "boom" errors against two leave one removed line, and the differing stamps 10:00 and
  // 10:05 do not matter. The level does: the new warning "started" is an added line although an
  // info entry with the same message exists on both sides.
  a.logs.entries = {log(LogLevel::error, "boom", "10:00"), log(LogLevel::error, "boom"),
                    log(LogLevel::error, "boom"), log(LogLevel::info, "started")};
  b.logs.entries = {log(LogLevel::error, "boom", "10:05"), log(LogLevel::error, "boom"),
                    log(LogLevel::warn, "started"), log(LogLevel::info, "started")};

  // Request a differs in duration alone, 10 against 99, and gives no line. Request b goes from 200
  // to 500 and is expected as a removed and an added line, not as a changed one.
  a.network.requests = {request("https://app.test/a", 200, 10), request("https://app.test/b", 200)};
  b.network.requests = {request("https://app.test/a", 200, 99), request("https://app.test/b", 500)};
  a.network.sockets = {{"TCP", "listen", "127.0.0.1:80", std::nullopt, 1},
                       {"tcp", "established", "127.0.0.1:81", "127.0.0.1:9", 1},
                       {"udp", "", "0.0.0.0:53", std::nullopt, 1}};
  // The listening socket on port 80 matches although its protocol is written "TCP" on one side and
  // "tcp" on the other, so its new state gives a changed line. The udp socket differs in its last
  // field alone and gives none. Port 81 against 82 is a different local address, hence one removed
  // and one added line.
  b.network.sockets = {{"udp", "", "0.0.0.0:53", std::nullopt, 2},
                       {"tcp", "close_wait", "127.0.0.1:80", std::nullopt, 1},
                       {"tcp", "established", "127.0.0.1:82", "127.0.0.1:9", 1}};

  // The key "theme" occurs twice on the old side, and no line is expected for it because the later
  // value, "light", equals the new one. Comparing the first would report a change from "dark". The
  // new side also lists its items in another order, which must not matter.
  a.storage.items = {
      {StorageKind::cookie, "https://app.test", "sid", "1", {"domain=app.test", "expires=1"}},
      {StorageKind::cookie, "https://app.test", "pref", "x", {"domain=app.test"}},
      {StorageKind::local_storage, std::nullopt, "theme", "dark", {}},
      {StorageKind::local_storage, std::nullopt, "theme", "light", {}}};
  b.storage.items = {
      {StorageKind::local_storage, std::nullopt, "theme", "light", {}},
      {StorageKind::cookie, "https://app.test", "sid", "1", {"domain=app.test", "expires=2"}},
      {StorageKind::cookie, "https://app.test", "pref", "x", {"domain=.app.test"}},
      {StorageKind::env, std::nullopt, "HOME", "/home/a", {}}};
  return p;
}

TEST(DiffSnapshots, StructuralGolden) {
  Pair p = changed_pair();
  model::SnapshotDiff expected;
  // An optional that appears or disappears is an added or removed line, as with url and focus. The
  // viewport is different: losing it is a change to "none".
  expected.meta = {
      {DiffKind::changed, "kind: cdp -> cdp+native"},
      {DiffKind::added, "url=https://app.test/ next"},
      {DiffKind::changed, "title: Home -> Settings"},
      {DiffKind::removed, "focus=n2"},
      {DiffKind::changed, "viewport: 1280x720 -> none"},
  };
  // The anonymous node is expected without leading blanks, although render_ui_node_line would
  // write two spaces for its depth and one more after the empty id.
  expected.ui = {
      {DiffKind::removed, "text \"Hello\""},
      {DiffKind::removed, "gone link \"Old\""},
      {DiffKind::changed,
       "n2 edit \"Name\" = \"Ada\" -> n2 edit \"Full name\" = \"Ada\" [focused]"},
      {DiffKind::added, "new tab \"Fresh\""},
  };
  expected.logs = {
      {DiffKind::removed, "ERR [console] boom"},
      {DiffKind::added, "WRN [console] started"},
  };
  expected.network = {
      {DiffKind::removed, "200      GET  https://app.test/b"},
      {DiffKind::added, "FAIL 500 GET  https://app.test/b"},
      {DiffKind::removed, "sock established 127.0.0.1:81 -> 127.0.0.1:9"},
      {DiffKind::changed, "sock listen      127.0.0.1:80 -> close_wait"},
      {DiffKind::added, "sock established 127.0.0.1:82 -> 127.0.0.1:9"},
  };
  // The domain belongs to a cookie's key, so "app.test" against ".app.test" is one cookie removed
  // and another added. The expiry does not, so sid stays the same cookie and is reported as
  // changed.
  expected.storage = {
      {DiffKind::removed, "ck  pref = \"x\" [https://app.test] (domain=app.test)"},
      {DiffKind::added, "ck  pref = \"x\" [https://app.test] (domain=.app.test)"},
      {DiffKind::changed,
       "ck  sid = \"1\" [https://app.test] (domain=app.test, expires=1) -> "
       "ck  sid = \"1\" [https://app.test] (domain=app.test, expires=2)"},
      {DiffKind::added, "env HOME = \"/home/a\""},
  };
  model::SnapshotDiff diff = diff_snapshots(p.old_snapshot, p.new_snapshot, model::SectionSet{});
  EXPECT_EQ(diff.meta, expected.meta);
  EXPECT_EQ(diff.ui, expected.ui);
  EXPECT_EQ(diff.logs, expected.logs);
  EXPECT_EQ(diff.network, expected.network);
  EXPECT_EQ(diff.storage, expected.storage);
}

// Switching off all four sections must still leave the five meta lines, because meta is not
// governed by the SectionSet.
TEST(DiffSnapshots, EqualSnapshotsAndLeftOutSectionsGiveEmptyLists) {
  Pair p = changed_pair();
  EXPECT_EQ(diff_snapshots(p.new_snapshot, p.new_snapshot, model::SectionSet{}),
            model::SnapshotDiff{});
  model::SnapshotDiff meta_only =
      diff_snapshots(p.old_snapshot, p.new_snapshot, model::SectionSet{false, false, false, false});
  EXPECT_EQ(meta_only.meta.size(), 5u);
  EXPECT_TRUE(meta_only.ui.empty() && meta_only.logs.empty() && meta_only.network.empty() &&
              meta_only.storage.empty());
}

// Anonymous nodes are numbered by occurrence, not by value. Once the first row is gone, the second
// takes over its identity, so the diff reports "#2" as removed and the first as changed from "1"
// to "2", instead of a single removal.
TEST(DiffSnapshots, AnonymousNodesShiftIdentitiesWhenTheFirstGoes) {
  model::Snapshot a;
  model::Snapshot b;
  auto first = node("", "item", "Row", 1);
  first.value = "1";
  auto second = node("", "item", "Row", 1);
  second.value = "2";
  a.ui.nodes = {first, second};
  b.ui.nodes = {second};
  model::SnapshotDiff diff = diff_snapshots(a, b, model::SectionSet{});
  EXPECT_EQ(diff.ui, (std::vector<DiffLine>{
                         {DiffKind::removed, "item \"Row\" = \"2\""},
                         {DiffKind::changed, "item \"Row\" = \"1\" -> item \"Row\" = \"2\""},
                     }));
  // The map counts the anonymous identities handed out so far, so the calls must run in node order
  // with one map per snapshot. The second node gets "#2" just because the first was asked for
  // before it.
  std::unordered_map<std::string, std::size_t> seen;
  EXPECT_EQ(ui_node_identity(first, seen), "anon:item:Row:1");
  EXPECT_EQ(ui_node_identity(second, seen), "anon:item:Row:1#2");
  EXPECT_EQ(ui_node_identity(node("x", "item", "Row"), seen), "id:x");
}

// An empty string counts as present, so going from nothing to "" is an added "url=". Values are
// compared as stored but shown compacted, which is why "a b" against "a  b" gives a changed line
// whose two sides look alike.
TEST(DiffSnapshots, FieldLines) {
  struct Case {
    std::optional<std::string> old_value;
    std::optional<std::string> new_value;
    std::vector<DiffLine> expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, {}},
      {"a", "a", {}},
      {"a", std::nullopt, {{DiffKind::removed, "url=a"}}},
      {std::nullopt, "", {{DiffKind::added, "url="}}},
      {"a b", "a  b", {{DiffKind::changed, "url: a b -> a b"}}},
  };
  for (const auto& c : cases) {
    std::vector<DiffLine> out;
    diff_field("url", c.old_value, c.new_value, out);
    EXPECT_EQ(out, c.expected);
  }
}

// With two domain flags the later one wins, here "b". A file with the same flag gets no domain in
// its key. For sockets the protocol is lowercased, and neither the state nor the last field enters
// the key, so a change in those keeps the socket's identity.
TEST(DiffSnapshots, StorageKeysUseCookieDomainAndPathOnly) {
  model::StorageItem cookie{StorageKind::cookie, "s", "k", "v", {"domain=a", "path=/", "domain=b"}};
  model::StorageItem file{StorageKind::file, std::nullopt, "k", "v", {"domain=a"}};
  EXPECT_EQ(storage_diff_key(cookie), (StorageDiffKey{StorageKind::cookie, "s", "b", "/", "k"}));
  EXPECT_EQ(storage_diff_key(file),
            (StorageDiffKey{StorageKind::file, std::nullopt, std::nullopt, std::nullopt, "k"}));
  EXPECT_EQ(socket_diff_key({"TCP6", "listen", "[::1]:1", std::nullopt, 7}),
            (SocketDiffKey{"tcp6", "[::1]:1", std::nullopt}));
}

}  // namespace
}  // namespace vistrel::core
