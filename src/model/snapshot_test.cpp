/*
 * Checks the snapshot model's helpers: a fresh snapshot, the capture-time text, totals, the
 * listening test for sockets, the caps on the lists and the fmt output of the enums. The cap tests
 * are table-driven: snapshot_with builds a snapshot with one filled list, enforce_section_caps
 * cuts it, and view reads that list back as names, total and flag, so one loop covers differently
 * typed lists. Both helpers pick the list by the same name, and in both an unmatched name falls
 * through to storage.
 */
#include "model/snapshot.hpp"

#include <gtest/gtest.h>

namespace vistrel::model {
namespace {

TEST(SnapshotNew, StampsWholeSecondsAndKeepsTheHead) {
  TargetMeta head;
  head.label = "app";
  head.kind = TargetKind::cdp;
  head.pid = 42;
  head.extra = {{"cdp_port", "9222"}};
  Snapshot snapshot = snapshot_new(head);

  EXPECT_EQ(snapshot.schema_version, SCHEMA_VERSION);
  EXPECT_EQ(snapshot.target, head);
  // Stops the test before the indexing below if the size is off: "2024-05-01T10:20:30Z" has 20
  // characters, with 'T' at index 10 and 'Z' last.
  ASSERT_EQ(snapshot.captured_at.size(), 20u);
  EXPECT_EQ(snapshot.captured_at[10], 'T');
  EXPECT_EQ(snapshot.captured_at.back(), 'Z');
  EXPECT_EQ(snapshot.ui, UiSection{});
  EXPECT_EQ(snapshot.logs, LogsSection{});
  EXPECT_EQ(snapshot.network, NetworkSection{});
  EXPECT_EQ(snapshot.storage, StorageSection{});
  EXPECT_TRUE(snapshot.warnings.empty());
  EXPECT_TRUE(snapshot.redacted);
}

TEST(CaptureTimeText, DropsFractionsAndClampsToFourDigitYears) {
  // Turns a civil date into seconds and adds the second of the day: 37230 is 10 * 3600 + 20 * 60 +
  // 30, so 10:20:30.
  auto at = [](std::int64_t year, unsigned month, unsigned day, std::int64_t second_of_day,
               std::uint32_t nanos) {
    return base::UtcTime{base::days_from_civil(year, month, day) * 86400 + second_of_day, nanos};
  };
  // A fraction is dropped rather than rounded, before 1970 too: half a second before that year
  // starts still reads 23:59:59. Years below 0 become the first second of year 0, years above 9999
  // the last second of 9999, and the extreme second counts must end in the same two texts.
  const std::pair<base::UtcTime, std::string_view> cases[] = {
      {at(2024, 5, 1, 37230, 999'999'999), "2024-05-01T10:20:30Z"},
      {at(1970, 1, 1, 0, 0), "1970-01-01T00:00:00Z"},
      {at(1969, 12, 31, 86399, 500'000'000), "1969-12-31T23:59:59Z"},
      {at(0, 1, 1, 0, 0), "0000-01-01T00:00:00Z"},
      {at(-1, 6, 1, 0, 0), "0000-01-01T00:00:00Z"},
      {at(9999, 12, 31, 86399, 999'999'999), "9999-12-31T23:59:59Z"},
      {at(12000, 6, 1, 0, 0), "9999-12-31T23:59:59Z"},
      {{INT64_MIN, 0}, "0000-01-01T00:00:00Z"},
      {{INT64_MAX, 0}, "9999-12-31T23:59:59Z"},
  };
  for (const auto& [time, text] : cases) EXPECT_EQ(capture_time_text(time), text);
}

TEST(Totals, NeverLessThanTheList) {
  UiSection ui;
  ui.nodes.resize(3);
  EXPECT_EQ(total_count_or_len(ui), 3u);
  // A stored total below the length gives way to it, so 1 against 3 nodes yields 3; only a larger
  // one, such as 10, counts.
  ui.total_count = 1;
  EXPECT_EQ(total_count_or_len(ui), 3u);
  ui.total_count = 10;
  EXPECT_EQ(total_count_or_len(ui), 10u);

  NetworkSection network;
  network.requests.resize(2);
  network.sockets.resize(4);
  network.total_requests = 7;
  // Requests and sockets are counted apart within one section, and a stored 0 is treated like any
  // other total that is too small.
  network.total_sockets = 0;
  EXPECT_EQ(total_requests_or_len(network), 7u);
  EXPECT_EQ(total_sockets_or_len(network), 4u);
}

// The whole text has to match: a longer word, a leading blank or a trailing line feed makes the
// answer false.
TEST(SocketIsListening, OnlyTheWordListenInAnyAsciiCase) {
  const std::pair<std::string_view, bool> cases[] = {
      {"LISTEN", true},   {"listen", true},       {"Listen", true}, {"LISTENING", false},
      {" LISTEN", false}, {"ESTABLISHED", false}, {"", false},      {"listeN\n", false},
  };
  for (const auto& [state, listening] : cases) {
    EXPECT_EQ(socket_is_listening(SocketEntry{"tcp", std::string(state), "", {}, 1}), listening)
        << state;
  }
}

// One list of a snapshot as the caps see it: its entries, numbered, and its total.
struct CapCase {
  const char* name;
  std::size_t length;
  // Empty means that the section stores no total, which is not the same as a stored 0.
  std::optional<std::uint64_t> total;
  bool truncated;
  std::size_t kept_length;
  std::size_t first_kept;  // number of the first kept entry, counted from 0
  // Stays empty only if no total was given and nothing was cut; each cut leaves a number here.
  std::optional<std::uint64_t> total_after;
  bool truncated_after;
};

// Fills one list and leaves the other sections at their defaults. Entry i carries the text of i in
// one field, so the first and last names tell which range survived a cut.
Snapshot snapshot_with(std::string_view list, const CapCase& c) {
  Snapshot s;
  // The total and the flag come in by reference because requests and sockets have separate totals
  // but share network.truncated.
  auto fill = [&](auto& entries, auto make, std::optional<std::uint64_t>& total, bool& flag) {
    for (std::size_t i = 0; i < c.length; ++i) entries.push_back(make(std::to_string(i)));
    total = c.total;
    flag = c.truncated;
  };
  if (list == "ui") {
    fill(
        s.ui.nodes, [](std::string id) { return UiNode{id, "button", "", {}, {}, 0, {}}; },
        s.ui.total_count, s.ui.truncated);
  } else if (list == "logs") {
    fill(
        s.logs.entries,
        [](std::string m) {
          return LogEntry{{}, LogLevel::info, "log", m, {}};
        },
        s.logs.total_count, s.logs.truncated);
  } else if (list == "requests") {
    fill(
        s.network.requests, [](std::string url) { return NetRequest{.method = "GET", .url = url}; },
        s.network.total_requests, s.network.truncated);
  } else if (list == "sockets") {
    fill(
        s.network.sockets,
        [](std::string local) {
          return SocketEntry{.proto = "tcp", .state = "LISTEN", .local = local};
        },
        s.network.total_sockets, s.network.truncated);
  } else {
    fill(
        s.storage.items,
        [](std::string key) {
          return StorageItem{StorageKind::file, {}, key, "", {}};
        },
        s.storage.total_count, s.storage.truncated);
  }
  return s;
}

struct ListView {
  std::vector<std::string> names;
  std::optional<std::uint64_t> total;
  bool truncated;
};

// Each branch must read the field that snapshot_with numbers for the same list, such as url for
// requests and local for sockets.
ListView view(std::string_view list, const Snapshot& s) {
  ListView v;
  auto names = [&](const auto& entries, auto name) {
    for (const auto& e : entries) v.names.push_back(name(e));
  };
  if (list == "ui") {
    names(s.ui.nodes, [](const UiNode& n) { return n.id; });
    v.total = s.ui.total_count;
    v.truncated = s.ui.truncated;
  } else if (list == "logs") {
    names(s.logs.entries, [](const LogEntry& e) { return e.message; });
    v.total = s.logs.total_count;
    v.truncated = s.logs.truncated;
  } else if (list == "requests") {
    names(s.network.requests, [](const NetRequest& r) { return r.url; });
    v.total = s.network.total_requests;
    v.truncated = s.network.truncated;
  } else if (list == "sockets") {
    names(s.network.sockets, [](const SocketEntry& e) { return e.local; });
    v.total = s.network.total_sockets;
    v.truncated = s.network.truncated;
  } else {
    names(s.storage.items, [](const StorageItem& i) { return i.key; });
    v.total = s.storage.total_count;
    v.truncated = s.storage.truncated;
  }
  return v;
}

// The cap is 2000 for ui and 500 for the others, and a list of just that length passes uncut. Logs
// and requests lose entries at the front, so 600 keep numbers 100 to 599, while ui, sockets and
// storage keep the front.
TEST(EnforceSectionCaps, CutsEachListToItsCap) {
  // On a cut, a missing or too small total becomes the old length (10 becomes 600) and a larger
  // one stays (1000). Without a cut, total and flag stay as they were, even with a total of 1 for
  // 3 nodes or 99 for 10 items.
  const CapCase cases[] = {
      {"ui", 2000, {}, false, 2000, 0, {}, false},
      {"ui", 2001, {}, false, 2000, 0, 2001, true},
      {"ui", 3, 1, true, 3, 0, 1, true},
      {"logs", 500, {}, false, 500, 0, {}, false},
      {"logs", 600, 1000, false, 500, 100, 1000, true},
      {"requests", 600, 10, false, 500, 100, 600, true},
      {"sockets", 501, {}, false, 500, 0, 501, true},
      {"storage", 501, 0, false, 500, 0, 501, true},
      {"storage", 10, 99, false, 10, 0, 99, false},
  };
  for (const auto& c : cases) {
    Snapshot snapshot = snapshot_with(c.name, c);
    enforce_section_caps(snapshot);
    ListView after = view(c.name, snapshot);
    SCOPED_TRACE(fmt::format("{} of {}", c.name, c.length));
    // front() and back() below need a non-empty list, so a wrong size ends the whole test, later
    // cases included.
    ASSERT_EQ(after.names.size(), c.kept_length);
    EXPECT_EQ(after.names.front(), std::to_string(c.first_kept));
    EXPECT_EQ(after.names.back(), std::to_string(c.first_kept + c.kept_length - 1));
    EXPECT_EQ(after.total, c.total_after);
    EXPECT_EQ(after.truncated, c.truncated_after);

    // A second pass must change nothing: a total of 600 may not shrink to the 500 entries left.
    Snapshot again = snapshot;
    enforce_section_caps(again);
    EXPECT_EQ(again, snapshot);
  }
}

TEST(EnforceSectionCaps, ListsStayIndependent) {
  // Only the length, total and flag of this case are read by snapshot_with; the expectation fields
  // are fillers.
  Snapshot snapshot = snapshot_with("sockets", {"sockets", 501, {}, false, 0, 0, {}, false});
  snapshot.network.requests.resize(3);
  enforce_section_caps(snapshot);
  EXPECT_EQ(snapshot.network.sockets.size(), 500u);
  EXPECT_EQ(snapshot.network.total_sockets, 501u);
  EXPECT_EQ(snapshot.network.requests.size(), 3u);
  EXPECT_FALSE(snapshot.network.total_requests.has_value());
  // The network section has one flag for both lists, so it is set although no request was dropped.
  EXPECT_TRUE(snapshot.network.truncated);
  EXPECT_FALSE(snapshot.ui.truncated);
}

TEST(TargetKindFormat, WritesOnlyTheName) {
  EXPECT_EQ(target_kind_fmt(TargetKind::cdp), "cdp");
  EXPECT_EQ(target_kind_fmt(TargetKind::native), "native");
  EXPECT_EQ(target_kind_fmt(TargetKind::cdp_native), "cdp+native");
  EXPECT_EQ(target_kind_fmt(TargetKind::mock), "mock");
  // Width, fill and alignment have no effect on a target kind, while a log level obeys them and is
  // padded to six columns.
  EXPECT_EQ(fmt::format("{:>12}|{:*^20}", TargetKind::cdp_native, TargetKind::mock),
            "cdp+native|mock");
  EXPECT_EQ(fmt::format("{:<6}|", LogLevel::warn), "warn  |");
}

}  // namespace
}  // namespace vistrel::model
