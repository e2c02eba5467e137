/*
 * Checks the exact JSON text of the output records, both as single compact records and as whole
 * pretty documents. The compact helper runs one record writer over a fresh string, which keeps the
 * expected text on one line, while the document functions are called directly to pin down
 * indentation and line breaks. Comparing full strings also fixes the key order and shows which
 * fields are left out.
 */
#include "model/records_json.hpp"

#include <gtest/gtest.h>

namespace vistrel::model {
namespace {

using namespace std::chrono;

// Accepts both kinds of record writer. One that returns void is just called; one that returns a
// result, such as history_entry_serialize, must also report success. The choice is made at compile
// time because a void call has no has_value().
template <class T, class WriteFn>
std::string compact(const T& record, WriteFn write_fn) {
  std::string out;
  json::Writer writer(out, json::Writer::Layout::compact);
  if constexpr (std::is_void_v<decltype(write_fn(record, writer))>) {
    write_fn(record, writer);
  } else {
    EXPECT_TRUE(write_fn(record, writer).has_value());
  }
  return out;
}

TEST(TargetEntryJson, LeavesOutOnlyAbsentOptionals) {
  // The second case has a pid of 0, which is present and so must be written, unlike the missing
  // pid of the first. Titles and details that are not set still appear as "", since they are plain
  // strings.
  const std::pair<TargetEntry, std::string_view> cases[] = {
      {{.id = "cdp:9222/A", .kind = TargetKind::cdp, .cdp_endpoint = "127.0.0.1:9222"},
       R"({"id":"cdp:9222/A","kind":"cdp","title":"","detail":"","cdp_endpoint":"127.0.0.1:9222"})"},
      {{.id = "native:pid-7", .title = "T", .detail = "app.exe", .pid = 0},
       R"({"id":"native:pid-7","kind":"native","title":"T","detail":"app.exe","pid":0})"},
      {{.id = "n", .kind = TargetKind::cdp_native, .pid = 7, .cdp_endpoint = "e"},
       R"({"id":"n","kind":"cdp+native","title":"","detail":"","pid":7,"cdp_endpoint":"e"})"},
  };
  for (const auto& [entry, text] : cases) EXPECT_EQ(compact(entry, target_entry_serialize), text);
}

TEST(TargetEntryJson, ListDocuments) {
  EXPECT_EQ(target_list_json({}), "[]");
  TargetEntry entry{.id = "a", .kind = TargetKind::mock};
  // The pointer and the count 1 form a span over the single entry, with no container needed.
  EXPECT_EQ(target_list_json({&entry, 1}),
            "[\n  {\n    \"id\": \"a\",\n    \"kind\": \"mock\",\n    \"title\": \"\",\n"
            "    \"detail\": \"\"\n  }\n]");
}

TEST(SnapshotDiffJson, WritesOnlyNonEmptyListsInOrder) {
  EXPECT_EQ(snapshot_diff_json({}), "{}");
  SnapshotDiff ui_only;
  ui_only.ui = {{DiffKind::changed, "a"}, {DiffKind::changed, "b"}};
  EXPECT_EQ(compact(ui_only, snapshot_diff_serialize),
            R"({"ui":[{"kind":"changed","text":"a"},{"kind":"changed","text":"b"}]})");
  SnapshotDiff meta_and_storage;
  // Storage is filled before meta on purpose to the check: the output must follow the writer's
  // fixed order, not the order of assignment.
  meta_and_storage.storage = {{DiffKind::removed, "s"}};
  meta_and_storage.meta = {{DiffKind::added, "m"}};
  EXPECT_EQ(snapshot_diff_json(meta_and_storage),
            "{\n  \"meta\": [\n    {\n      \"kind\": \"added\",\n      \"text\": \"m\"\n    }\n"
            "  ],\n  \"storage\": [\n    {\n      \"kind\": \"removed\",\n"
            "      \"text\": \"s\"\n    }\n  ]\n}");
}

TEST(HistoryEntryJson, CaptureTimeFractionOnlyWhenNotZero) {
  const UtcNanos second = sys_days{2024y / May / 1} + 10h + 20min + 30s;
  // The fraction grows in groups of three digits: 5 ms gives .005, 120 us needs six digits and 7
  // ns needs nine. The last case lies before the epoch, where the seconds must round down to
  // 23:59:59 for the fraction to stay positive.
  const std::pair<UtcNanos, std::string_view> cases[] = {
      {second, "2024-05-01T10:20:30Z"},
      {second + 5ms, "2024-05-01T10:20:30.005Z"},
      {second + 120us, "2024-05-01T10:20:30.000120Z"},
      {second + 7ns, "2024-05-01T10:20:30.000000007Z"},
      {UtcNanos{} - 1ms, "1969-12-31T23:59:59.999Z"},
  };
  for (const auto& [time, text] : cases) EXPECT_EQ(history_time_text(time), text);
}

TEST(HistoryEntryJson, WritesPresentFieldsInOrder) {
  HistoryEntry bare{.id = "20240501T102030005Z-shop",
                    .slug = "shop",
                    .captured_at = sys_days{2024y / May / 1} + 10h + 20min + 30s + 5ms,
                    .json_path = "snapshots/a.json",
                    .size_bytes = 10};
  EXPECT_EQ(compact(bare, history_entry_serialize),
            R"({"id":"20240501T102030005Z-shop","slug":"shop",)"
            R"("captured_at":"2024-05-01T10:20:30.005Z","json_path":"snapshots/a.json",)"
            R"("size_bytes":10})");
  // Adds the optional fields to the same entry, so the two expected texts differ only by them. The
  // empty target_label is present and must come out as "", not vanish.
  HistoryEntry full = bare;
  full.txt_path = "snapshots/a.txt";
  full.target_label = "";
  full.target_kind = TargetKind::cdp_native;
  EXPECT_EQ(compact(full, history_entry_serialize),
            R"({"id":"20240501T102030005Z-shop","slug":"shop",)"
            R"("captured_at":"2024-05-01T10:20:30.005Z","json_path":"snapshots/a.json",)"
            R"("txt_path":"snapshots/a.txt","size_bytes":10,"target_label":"",)"
            R"("target_kind":"cdp+native"})");
  EXPECT_EQ(*history_list_json({}), "[]");
}

TEST(HistoryEntryJson, PathThatIsNotUnicodeFailsTheWholeListing) {
  std::filesystem::path invalid;
  // The native path type differs by platform, so each branch builds text that is invalid in its
  // own encoding: a lone surrogate 0xD800 for wide paths, the byte 0xFF, which UTF-8 never uses,
  // for narrow ones. This is not a template, so both branches must compile everywhere; they do, as
  // a path can be assigned from either string type.
  if constexpr (std::is_same_v<std::filesystem::path::value_type, wchar_t>) {
    invalid = std::wstring(L"snap") + wchar_t(0xD800) + L".json";
  } else {
    invalid = std::string("snap\xff.json");
  }
  HistoryEntry good{.id = "a", .slug = "a", .json_path = "a.json"};
  HistoryEntry bad_json = good;
  bad_json.json_path = invalid;
  HistoryEntry bad_txt = good;
  bad_txt.txt_path = invalid;
  // Tries the bad path in each of the two path fields. The good entry comes first, so the failure
  // happens after part of the list has been written, and the result must still be an error without
  // any text.
  for (const auto& bad : {bad_json, bad_txt}) {
    std::vector<HistoryEntry> entries{good, bad};
    auto listing = history_list_json(entries);
    ASSERT_FALSE(listing.has_value());
    EXPECT_EQ(listing.error(), "path contains invalid UTF-8 characters");
  }
}

TEST(GcReportJson, WritesAllFiveCounts) {
  EXPECT_EQ(gc_report_json({}),
            "{\n  \"removed_snapshots\": 0,\n  \"removed_files\": 0,\n  \"freed_bytes\": 0,\n"
            "  \"remaining_snapshots\": 0,\n  \"remaining_bytes\": 0\n}");
  // The largest 64-bit value shows that counts are written as exact integers: passing through a
  // double would round 18446744073709551615.
  EXPECT_EQ(compact(GcReport{1, 2, 3, 4, UINT64_MAX}, gc_report_serialize),
            R"({"removed_snapshots":1,"removed_files":2,"freed_bytes":3,)"
            R"("remaining_snapshots":4,"remaining_bytes":18446744073709551615})");
}

TEST(TargetKindJson, NameAsStringAndValue) {
  EXPECT_EQ(compact(TargetKind::cdp_native, target_kind_serialize), R"("cdp+native")");
  EXPECT_EQ(target_kind_to_value(TargetKind::mock), json::Value("mock"));
}

}  // namespace
}  // namespace vistrel::model
