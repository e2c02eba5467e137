/*
 * Exercises the store against real files in a temporary folder: saving, listing, looking up the
 * latest snapshot, pruning and reading back. The fixture gives the store a clock that stands
 * still, so ids and ages are exact, and turns automatic pruning off, so files disappear only when
 * a test asks for it. Saved snapshots go through store_save, while leftovers, broken files and
 * foreign names are written straight into the folder. The helpers that wrap store calls record a
 * failure and return an empty value instead of stopping the test.
 */
#include "core/store.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/fs.hpp"
#include "base/test_temp_dir.hpp"
#include "model/snapshot_json.hpp"

namespace vistrel::core {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// 2024-05-01T10:20:30.005Z
constexpr base::UtcTime kNow{1714558830, 5'000'000};

// The fixture keeps a pointer to the same object it hands to the store, so assigning to time
// changes what the next store call takes as now.
class FixedClock final : public StoreClock {
 public:
  base::UtcTime time = kNow;
  base::UtcTime now() const override { return time; }
};

base::UtcTime seconds_before(base::UtcTime time, std::int64_t seconds) {
  return base::add_seconds_saturating(time, -seconds);
}

class StoreTest : public ::testing::Test {
 protected:
  StoreTest() {
    store.clock = clock;
    // The default policy prunes after 7 days, so without this a save at kNow could remove the
    // ten-day-old snapshot that a test had just prepared.
    store.auto_gc.reset();
  }

  base::Path dir() const { return store_snapshots_dir(store); }
  base::Path in_dir(std::string_view name) const { return dir() / base::path_from_utf8(name); }

  // captured_at stays the same whatever the clock says. Ids and the ages used for pruning come
  // from the store's clock at the time of saving, not from this field.
  static model::Snapshot snapshot_of(std::string label) {
    model::Snapshot snapshot;
    snapshot.captured_at = "2024-05-01T10:20:30Z";
    snapshot.target.label = std::move(label);
    snapshot.target.kind = model::TargetKind::cdp;
    snapshot.warnings = {"a warning"};
    return snapshot;
  }

  // The error text is streamed only when the expectation fails, so error() is not called on a
  // successful result. After a failure the test goes on with a default entry.
  model::HistoryEntry save(std::string label, std::string_view text = "text form\n") {
    StoreResult<model::HistoryEntry> saved = store_save(store, snapshot_of(std::move(label)), text);
    EXPECT_TRUE(saved) << saved.error().text();
    return saved ? *saved : model::HistoryEntry{};
  }

  // Saves one snapshot with the clock set `seconds` before kNow.
  model::HistoryEntry save_aged(std::string label, std::int64_t seconds) {
    // The clock is put back after the save because pruning measures ages from it: a snapshot saved
    // with 10 seconds here is 10 seconds old to a later gc call.
    clock->time = seconds_before(kNow, seconds);
    model::HistoryEntry saved = save(std::move(label));
    clock->time = kNow;
    return saved;
  }

  void write(std::string_view name, std::string_view bytes) const {
    // ASSERT_TRUE needs a function returning void and leaves only this helper, not the calling
    // test. The stream below is a temporary, so the file is closed, with its bytes written, when
    // that statement ends.
    ASSERT_TRUE(base::make_directories(dir()));
    std::ofstream(in_dir(name), std::ios::binary) << bytes;
  }

  bool exists(std::string_view name) const {
    // The metadata is that of the name itself, so a symbolic link counts as existing without its
    // target being looked at.
    return static_cast<bool>(base::symlink_metadata(in_dir(name)));
  }

  // Keeps the order in which store_history returns the entries, so tests can compare both order
  // and content.
  std::vector<std::string> history_ids(std::optional<std::size_t> limit = std::nullopt) const {
    StoreResult<std::vector<model::HistoryEntry>> history = store_history(store, limit);
    EXPECT_TRUE(history) << history.error().text();
    std::vector<std::string> ids;
    if (history) {
      for (const model::HistoryEntry& entry : *history) ids.push_back(entry.id);
    }
    return ids;
  }

  model::GcReport gc(std::uint64_t days, std::uint64_t max_bytes) const {
    StoreResult<model::GcReport> report = store_gc(store, days, max_bytes);
    EXPECT_TRUE(report) << report.error().text();
    return report ? *report : model::GcReport{};
  }

  // The order of these members matters: the initializer of store uses temp, and the constructor
  // body then uses both clock and store. The "store" folder is only named here, not created.
  base::TestTempDir temp;
  std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>();
  SnapshotStore store = store_new(temp / "store");
};

std::string read_all(const base::Path& path) {
  // Binary mode keeps line ends as they are, so the text read can be compared byte for byte and
  // its length matches the recorded sizes.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(StoreTest, OpeningListingAndPruningCreateNothing) {
  EXPECT_EQ(store_new(temp / "x").auto_gc->days, 7u);
  // 209715200 bytes are 200 * 1024 * 1024.
  EXPECT_EQ(store_new(temp / "x").auto_gc->max_bytes, 209715200u);
  EXPECT_TRUE(history_ids().empty());
  StoreResult<std::optional<LatestSnapshot>> latest = store_latest_for_key(store, "app");
  ASSERT_TRUE(latest);
  EXPECT_FALSE(latest->has_value());
  EXPECT_EQ(gc(0, 0), model::GcReport{});
  // Checked last, after listing, lookup and pruning have all run on the absent folder.
  EXPECT_FALSE(base::symlink_metadata(store.root));
}

TEST_F(StoreTest, SaveWritesJsonAndTextNamedByTimeAndTarget) {
  model::Snapshot snapshot = snapshot_of("My App: Main");
  StoreResult<model::HistoryEntry> saved = store_save(store, snapshot, "rendered\n");
  ASSERT_TRUE(saved) << saved.error().text();
  EXPECT_EQ(saved->id, "20240501T102030005Z-my-app-main");
  EXPECT_EQ(saved->slug, "my-app-main");
  // The clock's two parts joined: 1714558830 seconds times 1000000000, plus 5000000 nanoseconds.
  EXPECT_EQ(saved->captured_at.time_since_epoch().count(), 1714558830'005'000'000);
  EXPECT_EQ(saved->json_path, in_dir("20240501T102030005Z-my-app-main.json"));
  EXPECT_EQ(saved->txt_path, in_dir("20240501T102030005Z-my-app-main.txt"));
  EXPECT_EQ(saved->target_label, "My App: Main");
  EXPECT_EQ(saved->target_kind, model::TargetKind::cdp);

  std::string json = read_all(saved->json_path);
  EXPECT_EQ(json, model::snapshot_serialize_pretty(snapshot));
  EXPECT_EQ(read_all(*saved->txt_path), "rendered\n");
  // The 9 is the length of "rendered" plus its newline.
  EXPECT_EQ(saved->size_bytes, json.size() + 9);

  StoreResult<model::Snapshot> back = store_read_snapshot(saved->json_path);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, snapshot);
  // The listing rebuilds the record from the files on disk, so equality here shows that save and
  // history agree on each field, the label and kind out of the JSON included.
  EXPECT_EQ(store_history(store, std::nullopt)->at(0), *saved);
}

TEST_F(StoreTest, SaveFailsWhenTheSnapshotsFolderCannotBeMade) {
  // A plain file occupies the path of the store's root, so no folder can be made beneath it.
  std::ofstream(store.root, std::ios::binary) << "a file";
  StoreResult<model::HistoryEntry> saved = store_save(store, snapshot_of("x"), "");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, StoreError::Kind::Io);
}

TEST_F(StoreTest, SavesWithinOneMillisecondTakeNumberedIds) {
  EXPECT_EQ(save("app").id, "20240501T102030005Z-app");
  EXPECT_EQ(save("app").id, "20240501T102030005Z_01-app");
  EXPECT_EQ(save("app").id, "20240501T102030005Z_02-app");
  // A text file alone, of either name, takes an id too.
  write("20240501T102030005Z_03-app.vistrel.txt", "x");
  // The lone text file holds number 03, so the save moves on to 04. The listing below leaves 03
  // out because its JSON file is missing, and puts the plain id last because "-" sorts before "_"
  // at equal times.
  EXPECT_EQ(save("app").id, "20240501T102030005Z_04-app");
  EXPECT_EQ(history_ids(),
            (std::vector<std::string>{"20240501T102030005Z_04-app", "20240501T102030005Z_02-app",
                                      "20240501T102030005Z_01-app", "20240501T102030005Z-app"}));
}

// Saves racing for one id (same target, same millisecond) as parallel processes do: each must
// end under an id of its own whose two files hold its own capture.
TEST_F(StoreTest, RacingSavesOfOneTargetKeepEveryCapture) {
  constexpr int kSavers = 24;
  // The vector has its full size before the threads start and each thread writes just its own
  // element, so no lock is needed. The optional stands for a result not yet there.
  std::vector<std::optional<StoreResult<model::HistoryEntry>>> results(kSavers);
  {
    // The threads join when this vector is destroyed at the end of the block. Without the block
    // the results would be read while saves were still running.
    std::vector<std::jthread> savers;
    for (int i = 0; i < kSavers; ++i) {
      // The index is captured by value; a reference would see the loop variable change, or outlive
      // it.
      savers.emplace_back([this, i, &results] {
        model::Snapshot snapshot = snapshot_of("app.log");
        snapshot.warnings = {"capture " + std::to_string(i)};
        results[i] = store_save(store, snapshot, "capture " + std::to_string(i) + "\n");
      });
    }
  }
  std::set<std::string> ids;
  for (int i = 0; i < kSavers; ++i) {
    ASSERT_TRUE(*results[i]) << results[i]->error().text();
    const model::HistoryEntry& saved = **results[i];
    ids.insert(saved.id);
    std::string marker = "capture " + std::to_string(i);
    // The same marker went into the JSON and the text of one save, so a pair mixed from two saves
    // would fail one of these two checks.
    EXPECT_EQ(store_read_snapshot(saved.json_path)->warnings, std::vector<std::string>{marker})
        << saved.id;
    EXPECT_EQ(read_all(*saved.txt_path), marker + "\n") << saved.id;
  }
  EXPECT_EQ(ids.size(), std::size_t{kSavers});
  // Listing counts whole pairs, so this also shows that no saver lost a file after its call
  // returned.
  EXPECT_EQ(history_ids().size(), std::size_t{kSavers});
}

// The saves run in the order b, a, c, which is neither the order of time nor that of the alphabet
// in reverse, so the expected list can come only from sorting by time.
TEST_F(StoreTest, HistoryIsNewestFirstAndItsLimitCountsWholePairs) {
  save_aged("b", 20);
  save_aged("a", 10);
  save_aged("c", 30);
  EXPECT_EQ(history_ids(),
            (std::vector<std::string>{"20240501T102020005Z-a", "20240501T102010005Z-b",
                                      "20240501T102000005Z-c"}));
  // A limit of 0 gives an empty list; it is an absent limit that means no limit.
  EXPECT_EQ(history_ids(0), std::vector<std::string>{});
  EXPECT_EQ(history_ids(2),
            (std::vector<std::string>{"20240501T102020005Z-a", "20240501T102010005Z-b"}));
  // Ids with one file of their pair (a save under way, a leftover) are no snapshots yet.
  write("20240501T102030Z-text-only.txt", "x");
  write("20240501T102031Z-json-only.json", model::snapshot_serialize_pretty(snapshot_of("j")));
  // Both half pairs are newer than the saved snapshots. Had they been cut to the limit before
  // being dropped, they would have used up both places.
  EXPECT_EQ(history_ids(2),
            (std::vector<std::string>{"20240501T102020005Z-a", "20240501T102010005Z-b"}));
}

TEST_F(StoreTest, HistoryListsUnreadableSnapshotsWithoutLabel) {
  save("good");
  write("20240501T102031Z-bad.json", "{not json");
  write("20240501T102031Z-bad.txt", "text");
  StoreResult<std::vector<model::HistoryEntry>> history = store_history(store, std::nullopt);
  ASSERT_TRUE(history);
  ASSERT_EQ(history->size(), 2u);
  // It comes first by the time in its name: 10:20:31 is later than the 10:20:30.005 of "good".
  EXPECT_EQ((*history)[0].id, "20240501T102031Z-bad");
  EXPECT_EQ((*history)[0].target_label, std::nullopt);
  EXPECT_EQ((*history)[0].target_kind, std::nullopt);
  EXPECT_EQ((*history)[0].txt_path, in_dir("20240501T102031Z-bad.txt"));
  // Sizes come from the files, not from parsing: 9 bytes of "{not json" plus 4 of "text".
  EXPECT_EQ((*history)[0].size_bytes, 13u);
  EXPECT_EQ((*history)[1].target_label, "good");
}

TEST_F(StoreTest, LatestForKeyFindsTheNewestOfThatKeyOnly) {
  save_aged("My App", 20);
  model::HistoryEntry newest = save_aged("my-app!", 10);
  save("Other");
  // The argument is slugified like a label: "My App", "my-app!" and "MY APP" all give "my-app".
  // "Other" is newer than both matches but has another key.
  StoreResult<std::optional<LatestSnapshot>> latest = store_latest_for_key(store, "MY APP");
  ASSERT_TRUE(latest);
  ASSERT_TRUE(latest->has_value());
  EXPECT_EQ((*latest)->entry, newest);
  EXPECT_EQ((*latest)->snapshot, snapshot_of("my-app!"));
  EXPECT_FALSE(store_latest_for_key(store, "nobody")->has_value());

  // Either file alone does not count; a newer unreadable JSON file is the answer.
  write("20240501T102040Z-my-app.txt", "x");
  write("20240501T102041Z-my-app.json", model::snapshot_serialize_pretty(snapshot_of("my app")));
  // The files at 10:20:40 and 10:20:41 have different ids, so they do not make a pair, and the
  // answer stays the snapshot of 10:20:20.
  EXPECT_EQ((*store_latest_for_key(store, "my app"))->entry, newest);
  write("20240501T102035Z-my-app.json", "{not json");
  write("20240501T102035Z-my-app.txt", "x");
  // This pair is whole, so it is the newest match. Its bad JSON is reported as an error rather
  // than hidden by falling back to the older readable snapshot.
  StoreResult<std::optional<LatestSnapshot>> broken = store_latest_for_key(store, "my app");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, StoreError::Kind::Json);
  EXPECT_TRUE(broken.error().text().starts_with(
      "JSON serialization/deserialization error: `" +
      base::path_to_utf8_lossy(in_dir("20240501T102035Z-my-app.json")) + "`: "))
      << "names the file to remove: " << broken.error().text();
}

// With 0 days the snapshot taken at this very moment stays, as its age is not greater than zero.
// The largest possible number of days gives the same result as 36500, so it neither wraps around
// nor keeps everything.
TEST_F(StoreTest, PruningByAgeRemovesSnapshotsOlderThanTheLimit) {
  struct Case {
    std::uint64_t days;
    std::vector<std::string> remaining;
  } cases[] = {
      {7, {"20240501T102030005Z-now", "20240428T102030005Z-three-days"}},
      {0, {"20240501T102030005Z-now"}},
      {36500,
       {"20240501T102030005Z-now", "20240428T102030005Z-three-days",
        "20240421T102030005Z-ten-days"}},
      {~0ull,
       {"20240501T102030005Z-now", "20240428T102030005Z-three-days",
        "20240421T102030005Z-ten-days"}},
  };
  for (const Case& c : cases) {
    // Each row starts from an empty folder, since the pruning of the previous row has removed some
    // of the files.
    std::filesystem::remove_all(dir());
    save_aged("ten days", 10 * kSecondsPerDay);
    save_aged("three days", 3 * kSecondsPerDay);
    save("now");
    // About 36506 days old at kNow, a few days past the 36500 limit, so this fourth snapshot is
    // removed in all the rows.
    write("19240520T000000Z-century.json", "{}");
    write("19240520T000000Z-century.txt", "");
    // The size limit is set to the maximum so that age alone decides.
    model::GcReport report = gc(c.days, ~0ull);
    EXPECT_EQ(history_ids(), c.remaining) << c.days;
    EXPECT_EQ(report.remaining_snapshots, c.remaining.size()) << c.days;
    // Four snapshots went in, so those not remaining must have been counted as removed.
    EXPECT_EQ(report.removed_snapshots, 4 - c.remaining.size()) << c.days;
  }
}

TEST_F(StoreTest, PruningBySizeRemovesTheOldestFirst) {
  std::uint64_t old_size = save_aged("old", 20).size_bytes;
  std::uint64_t mid_size = save_aged("mid", 10).size_bytes;
  std::uint64_t new_size = save("new").size_bytes;

  // The limit equals the size of the two newer snapshots, so a total exactly at the limit is kept
  // and only the oldest goes.
  model::GcReport report = gc(7, mid_size + new_size);
  // The fields in order: snapshots removed, files removed, bytes freed, snapshots remaining, bytes
  // remaining. One snapshot accounts for two files.
  EXPECT_EQ(report, (model::GcReport{1, 2, old_size, 2, mid_size + new_size}));
  // One byte less than the newest needs: removing "mid" is not enough, and even the newest
  // snapshot is given up.
  EXPECT_EQ(gc(7, new_size - 1), (model::GcReport{2, 4, mid_size + new_size, 0, 0}));
  EXPECT_TRUE(history_ids().empty());
}

TEST_F(StoreTest, SaveReturnsItsRecordEvenWhenItsOwnPruningRemovedIt) {
  // One byte is less than any saved pair takes, so the pruning that follows the save removes the
  // new snapshot at once. The paths in the returned record then name files that are gone.
  store.auto_gc = GcPolicy{7, 1};
  model::HistoryEntry saved = save("lost");
  EXPECT_EQ(saved.id, "20240501T102030005Z-lost");
  EXPECT_FALSE(base::symlink_metadata(saved.json_path));
  EXPECT_TRUE(history_ids().empty());
}

TEST_F(StoreTest, PruningDeletesStaleTemporaryFilesOnly) {
  write(".tmp-1-2-young.json", "12345");
  write(".tmp-1-3-old.json", "1234567");
  write(".tmp-", "x");
  // Freshly written files carry the system's time, which has nothing to do with the fixed clock,
  // so their age is set by hand. The ages of 59 and 61 minutes lie on either side of the limit for
  // stale files.
  ASSERT_TRUE(
      base::set_modified_time(in_dir(".tmp-1-2-young.json"), seconds_before(kNow, 59 * 60)));
  ASSERT_TRUE(base::set_modified_time(in_dir(".tmp-1-3-old.json"), seconds_before(kNow, 61 * 60)));
  ASSERT_TRUE(base::set_modified_time(in_dir(".tmp-"), seconds_before(kNow, 61 * 60)));
  // The 8 bytes are 7 of the old file and 1 of ".tmp-". The young file stays although the size
  // limit is 0, and it is not counted among the remaining bytes.
  EXPECT_EQ(gc(7, 0), (model::GcReport{0, 2, 8, 0, 0}));
  EXPECT_TRUE(exists(".tmp-1-2-young.json"));
  EXPECT_FALSE(exists(".tmp-1-3-old.json"));
  EXPECT_FALSE(exists(".tmp-"));
}

// One file of a pair is a save under way or what a stopped save or pruning left: no snapshot to
// count or prune by age and size, and removed as a temporary is once stale, counted as a file.
TEST_F(StoreTest, PruningRemovesStaleHalfPairsAsFiles) {
  // The whole pair must survive the first pruning and be the only thing counted as remaining.
  std::uint64_t kept_size = save("kept").size_bytes;
  struct Leftover {
    std::string_view name;
    // Age by modification time. The last row has an id from 2020 but a file 59 minutes old, which
    // shows that the time in the name does not decide here.
    std::int64_t age_minutes;
    bool removed;
  } leftovers[] = {
      {"20240501T100000Z-text-only.txt", 61, true},
      {"20240501T100000Z-json-only.json", 61, true},
      {"20240501T100001Z-other-text.vistrel.txt", 61, true},
      {"20240501T100002Z-young.txt", 59, false},
      {"20200101T000000Z-young-but-old-id.json", 59, false},
  };
  for (const Leftover& leftover : leftovers) {
    write(leftover.name, "12345");
    ASSERT_TRUE(base::set_modified_time(in_dir(leftover.name),
                                        seconds_before(kNow, leftover.age_minutes * 60)));
  }
  // Three stale files of 5 bytes each make 15. They count as files and bytes, while the number of
  // removed snapshots stays 0.
  EXPECT_EQ(gc(7, ~0ull), (model::GcReport{0, 3, 15, 1, kept_size}));
  for (const Leftover& leftover : leftovers) {
    EXPECT_EQ(exists(leftover.name), !leftover.removed) << leftover.name;
  }
  EXPECT_EQ(history_ids(), std::vector<std::string>{"20240501T102030005Z-kept"});
  // Even limits of zero do not touch the young half pairs, which may belong to a save still under
  // way; the whole pair goes because of its size.
  EXPECT_EQ(gc(0, 0), (model::GcReport{1, 2, kept_size, 0, 0}));
  EXPECT_TRUE(exists("20240501T100002Z-young.txt"));
  EXPECT_TRUE(exists("20200101T000000Z-young-but-old-id.json"));
}

TEST_F(StoreTest, PruningLeavesForeignFilesAlone) {
  // None of these names parses: wrong extension, no time before the hyphen, no hyphen, an extra
  // suffix, month 13. The folder made below has a fitting name but is not a file.
  const char* foreign[] = {"notes.md", "myapp-x.json", "20200101T000000Z.json",
                           "20200101T000000000Z-x.json.bak", "20201301T000000Z-x.json"};
  for (const char* name : foreign) write(name, "{}");
  ASSERT_TRUE(base::make_directories(in_dir("20200101T000000000Z-folder.json")));
  // The strictest limits there are, so a file wrongly taken for a snapshot would be removed or
  // show up in the report.
  EXPECT_EQ(gc(0, 0), model::GcReport{});
  for (const char* name : foreign) EXPECT_TRUE(exists(name)) << name;
  EXPECT_TRUE(exists("20200101T000000000Z-folder.json"));
  EXPECT_TRUE(history_ids().empty());
}

TEST_F(StoreTest, ReadingBackCapsTheFileSize) {
  std::string json = model::snapshot_serialize_pretty(snapshot_of("big"));
  // Trailing spaces are valid after a JSON document, so the padding changes the size without
  // changing the content. A file of exactly the maximum size must be readable.
  json.resize(MAX_SNAPSHOT_READ_BYTES, ' ');
  write("20240501T102030Z-at-cap.json", json);
  EXPECT_TRUE(store_read_snapshot(in_dir("20240501T102030Z-at-cap.json")));

  // One byte more, still valid JSON, so the refusal can only come from the size.
  json.push_back(' ');
  write("20240501T102030Z-over-cap.json", json);
  StoreResult<model::Snapshot> over = store_read_snapshot(in_dir("20240501T102030Z-over-cap.json"));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(),
            "invalid snapshot path: snapshot exceeds maximum size of 8388608 bytes: " +
                base::path_to_utf8_lossy(in_dir("20240501T102030Z-over-cap.json")));
}

TEST_F(StoreTest, ReadingBackRefusesWhatIsNotARegularFile) {
  ASSERT_TRUE(base::make_directories(in_dir("20240501T102030Z-folder.json")));
  StoreResult<model::Snapshot> folder = store_read_snapshot(in_dir("20240501T102030Z-folder.json"));
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().text(),
            "invalid snapshot path: snapshot path is not a regular file: " +
                base::path_to_utf8_lossy(in_dir("20240501T102030Z-folder.json")));

  StoreResult<model::Snapshot> missing = store_read_snapshot(in_dir("missing.json"));
  ASSERT_FALSE(missing);
  // A missing file is an Io error, unlike the folder above, which exists but is an invalid path.
  EXPECT_EQ(missing.error().kind, StoreError::Kind::Io);
  // Only the start is compared because the rest is the system's own message, which differs between
  // platforms.
  EXPECT_TRUE(missing.error().text().starts_with(
      "I/O error: `" + base::path_to_utf8_lossy(in_dir("missing.json")) + "`: "))
      << missing.error().text();
}

TEST_F(StoreTest, ASymbolicLinkInTheFolderIsNeitherReadNorRemoved) {
  base::Path target = temp / "elsewhere.json";
  // The target is a readable snapshot outside the store, so following the link would succeed and
  // be noticed.
  std::ofstream(target, std::ios::binary) << model::snapshot_serialize_pretty(snapshot_of("x"));
  ASSERT_TRUE(base::make_directories(dir()));
  base::Path link = in_dir("20200101T000000Z-x.json");
  // Wine reports success without making a link.
  base::Result<void, base::OsError> made = base::make_symlink(target, link);
  base::Result<base::FileMetadata, base::OsError> seen = base::symlink_metadata(link);
  // The result of the call is not enough, so the link is looked up again and the test is skipped
  // unless one is really there.
  if (!made || !seen || !seen->is_link()) GTEST_SKIP() << "symbolic links cannot be made here";

  StoreResult<model::Snapshot> read = store_read_snapshot(link);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(), "invalid snapshot path: refusing to follow symlinked snapshot: " +
                                     base::path_to_utf8_lossy(link));
  EXPECT_TRUE(history_ids().empty());
  EXPECT_FALSE(store_latest_for_key(store, "x")->has_value());
  EXPECT_EQ(gc(0, 0), model::GcReport{});
  EXPECT_TRUE(exists("20200101T000000Z-x.json"));
  // Neither the link nor the file it points to may be lost to pruning, although the id is from
  // 2020 and both limits are 0.
  EXPECT_TRUE(base::symlink_metadata(target));
}

TEST(StoreError, MessagesNameTheirKind) {
  EXPECT_EQ(StoreError::home_dir_unavailable().text(),
            "unable to determine user home directory for ~/.vistrel");
  EXPECT_EQ(StoreError::json("bad at line 1 column 2").text(),
            "JSON serialization/deserialization error: bad at line 1 column 2");
  EXPECT_EQ(StoreError::invalid_path("x").text(), "invalid snapshot path: x");
  // The system's error number is appended to its message, here 2 as "(os error 2)".
  EXPECT_EQ(StoreError::io(base::OsError{2, "No such file"}).text(),
            "I/O error: No such file (os error 2)");
}

}  // namespace
}  // namespace vistrel::core
