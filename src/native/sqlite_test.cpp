/*
 * Checks the SQLite reader from varints and checksums up to whole summaries, over databases, logs
 * and journals built in memory. database() puts the schema cells on page 1 and the given pages
 * after it, so a root page number in a schema cell must match a page's place in that list. Further
 * tests lay a write-ahead log or a rollback journal over such an image and compare the row counts,
 * which differ between the file and the overlay to show where a page came from. SqliteFileTest
 * works on disk instead, for what depends on the file system, such as links and folders.
 */
#include "native/sqlite.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "native/file_test_support.hpp"
#include "native/sqlite_format.hpp"
#include "native/sqlite_journal.hpp"
#include "native/sqlite_test_support.hpp"
#include "native/sqlite_wal.hpp"

namespace vistrel::native {
namespace {

using testing::btree_page;
using testing::journal_image;
using testing::put_be;
using testing::schema_cell;
using testing::wal_image;
using testing::WalFrame;
using Tables = std::vector<std::pair<std::string, std::uint64_t>>;

// The smallest page size the format allows. It keeps the images short and the offsets easy to add
// up: page n starts at (n - 1) * 512.
constexpr std::uint32_t kPage = 512;

// An empty `wal` registers no companion at all, so a log of zero bytes cannot be passed this way.
// The name `mem.db` reappears in the expected error texts.
base::Result<SqliteSummary, core::CollectError> summarize_bytes(const std::string& db,
                                                                const std::string& wal = {}) {
  MemorySqliteFiles files(db);
  if (!wal.empty()) files.companions.emplace("-wal", wal);
  return summarize_sqlite("mem.db", files);
}

// Success gives a fixed text, so comparing the result with an expected message also fails when the
// summary unexpectedly succeeds.
std::string error_text(const base::Result<SqliteSummary, core::CollectError>& summary) {
  return summary ? "(no error)" : summary.error().text();
}

// The page holds no cells, just a header that claims `rows` of them. That is enough because rows
// are counted from the stored cell count, without decoding the cells.
std::string leaf(std::uint16_t rows) { return btree_page(kPage, kLeafTablePage, {}, rows); }

// Page 1 lists the given schema cells; the other pages follow in order.
std::string database(const std::vector<std::string>& schema,
                     const std::vector<std::string>& pages) {
  // `pages[0]` becomes page 2, `pages[1]` page 3 and so on. The final `true` makes this page 1,
  // whose b-tree header follows the 100-byte file header.
  std::string db =
      btree_page(kPage, kLeafTablePage, schema, static_cast<std::uint16_t>(schema.size()), true);
  for (const std::string& page : pages) db += page;
  return db;
}

// 81 81 01 is 16384 + 128 + 1 = 16513. Nine ff bytes give 8 * 7 + 8 = 64 set bits; the ninth has
// no continuation bit, so `tail` stays unread. Strings with a zero byte are given a length, since
// a plain literal would end at that byte.
TEST(SqliteVarint, ReadsSevenBitGroupsAndAFullNinthByte) {
  const std::pair<std::string, std::optional<std::pair<std::uint64_t, std::size_t>>> cases[] = {
      {std::string(1, '\0'), std::pair{0, 1}},
      {"\x7f", std::pair{127, 1}},
      {std::string("\x81\x00", 2), std::pair{128, 2}},
      {"\x81\x81\x01", std::pair{16513, 3}},
      {std::string(9, '\xff'), std::pair{UINT64_MAX, 9}},
      {std::string(8, '\x80') + "\x01" + "tail", std::pair{1, 9}},
      {"\x81", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [bytes, expected] : cases) {
    const auto read = read_sqlite_varint(bytes);
    ASSERT_EQ(read.has_value(), expected.has_value());
    if (read) {
      EXPECT_EQ(read->value, expected->first);
      EXPECT_EQ(read->length, expected->second);
    }
  }
}

// For each pair of words, s0 grows by the first word plus s1, then s1 by the second word plus the
// new s0: from zero, 1 and 2 give s0 = 1 and s1 = 2 + 1 = 3. In the last case s0 = ffffffff + 1 +
// 1 wraps to 1 and s1 = 1 + 2 + 1 = 4; the three bytes of `odd` fill no unit and change nothing.
TEST(SqliteWalChecksum, ReadsWordsInTheGivenOrderAndWraps) {
  const std::string bytes("\x01\x00\x00\x00\x02\x00\x00\x00", 8);
  EXPECT_EQ(wal_checksum(bytes, {}, false), (WalChecksum{1, 3}));
  EXPECT_EQ(wal_checksum(bytes, {}, true), (WalChecksum{0x01000000, 0x03000000}));
  EXPECT_EQ(wal_checksum(bytes + "odd", {0xffffffff, 1}, false), (WalChecksum{1, 4}));
}

// Offset 16 holds the page size: 1000 is no power of two, and 256 is one but lies below 512.
// Offset 20 holds the bytes reserved on a page: 512 - 40 leaves 472, under the 480 the format
// demands. The 99-byte image is one byte short of a header, while 100 letters pass the length
// check and fail on the magic.
TEST(SqliteHeader, RefusesFilesThatAreNoDatabase) {
  std::string valid = database({}, {});
  auto with = [&](std::size_t offset, std::uint64_t value, int width) {
    std::string copy = valid;
    put_be(copy, offset, value, width);
    return copy;
  };
  const std::pair<std::string, std::string_view> cases[] = {
      {valid.substr(0, 99), "protocol error: `mem.db` is smaller than a 100-byte SQLite header"},
      {std::string(100, 'a'), "protocol error: `mem.db` does not have a SQLite 3 header"},
      {with(16, 1000, 2), "protocol error: invalid SQLite page size 1000 in `mem.db`"},
      {with(16, 256, 2), "protocol error: invalid SQLite page size 256 in `mem.db`"},
      {with(16, 0, 2), "protocol error: invalid SQLite page size 0 in `mem.db`"},
      {with(20, 40, 1), "protocol error: invalid SQLite usable page size 472"},
  };
  for (const auto& [bytes, message] : cases) EXPECT_EQ(error_text(summarize_bytes(bytes)), message);
}

// The header's page size field has two bytes and cannot hold 65536, so the format stores 1. The 4
// rows lie on page 2, which is found at the right offset only with the full size.
TEST(SqliteHeader, PageSizeOneMeans65536) {
  std::string db = btree_page(65536, kLeafTablePage, {schema_cell("table", "t", 2)}, 1, true) +
                   btree_page(65536, kLeafTablePage, {}, 4);
  auto summary = summarize_bytes(db);
  ASSERT_TRUE(summary) << error_text(summary);
  EXPECT_EQ(summary->page_size, 65536u);
  EXPECT_EQ(summary->tables, (Tables{{"t", 4}}));
}

// The index, the view, the `sqlite_` name and `Table`, whose case differs, are left out. Root page
// 0 gives no rows and no error. The byte ff is not valid UTF-8, becomes U+FFFD and sorts after the
// ASCII names; its table shares root page 3 with `a`, and both get the 3 rows, so one table's
// count does not use up a page for another.
TEST(SqliteSummary, ListsUserTablesSortedWithTheirRows) {
  auto summary = summarize_bytes(
      database({schema_cell("table", "b", 2), schema_cell("table", "a", 3),
                schema_cell("table", "sqlite_sequence", 4), schema_cell("index", "i", 3),
                schema_cell("view", "v", 0), schema_cell("table", "zero", 0),
                schema_cell("Table", "cased", 2), schema_cell("table", "\xff", 3)},
               {leaf(7), leaf(3), leaf(1)}));
  ASSERT_TRUE(summary) << error_text(summary);
  EXPECT_EQ(summary->tables, (Tables{{"a", 3}, {"b", 7}, {"zero", 0}, {"\uFFFD", 3}}));
  EXPECT_EQ(summary->file_size, 4u * kPage);
  EXPECT_TRUE(summary->applied.empty());
  EXPECT_FALSE(summary->truncated);
}

TEST(SqliteSummary, EmptyDatabaseHasNoTables) {
  auto summary = summarize_bytes(database({}, {}));
  ASSERT_TRUE(summary);
  EXPECT_TRUE(summary->tables.empty());
  EXPECT_FALSE(summary->truncated);
}

// The good cell comes last, so it is found only if the walk goes on past the bad ones, none of
// which may turn into an error.
TEST(SqliteSummary, SkipsMalformedSchemaCells) {
  std::string bad_root = schema_cell("table", "bad", 2);
  bad_root.back() = '\x80';  // a negative root page
  std::string reserved_type = schema_cell("table", "reserved", 2);
  // Type 10 is reserved and has no size, so the values after it cannot be located and
  // first_record_values() gives up on the whole row.
  reserved_type[5] = 10;  // the root page's serial type
  std::string cut = schema_cell("table", "cut", 2);
  cut[0] = 120;  // a payload longer than the page holds
  auto summary = summarize_bytes(
      database({bad_root, reserved_type, cut, "\xff", schema_cell("table", "good", 2)}, {leaf(2)}));
  ASSERT_TRUE(summary) << error_text(summary);
  EXPECT_EQ(summary->tables, (Tables{{"good", 2}}));
}

// Rows of an ordinary table lie in its leaves: pages 3 and 4 give 10 + 20 = 30, with the repeated
// 3 and the loop to page 2 visited once and child 0 skipped. A WITHOUT ROWID table is an index
// b-tree, whose interior cells are rows too: 2 + 5 + 6 = 13.
TEST(SqliteSummary, CountsInteriorTreesOnceAndIndexTreesWithTheirInteriorCells) {
  auto child = [](std::uint32_t page) {
    std::string cell(8, '\0');
    put_be(cell, 0, page, 4);
    return cell;
  };
  // Page 2: interior table page -> 3, 4, itself and 0; right-most 3 again.
  std::string table_root =
      btree_page(kPage, kInteriorTablePage, {child(3), child(4), child(2), child(0)}, 4, false, 3);
  // Page 5: interior index page with two keys over the leaf index pages 6 and 7.
  std::string index_root = btree_page(kPage, kInteriorIndexPage, {child(6), child(7)}, 2, false, 7);
  auto summary = summarize_bytes(database(
      {schema_cell("table", "t", 2), schema_cell("table", "without_rowid", 5)},
      {table_root, leaf(10), leaf(20), index_root, btree_page(kPage, kLeafIndexPage, {}, 5),
       btree_page(kPage, kLeafIndexPage, {}, 6)}));
  ASSERT_TRUE(summary) << error_text(summary);
  EXPECT_EQ(summary->tables, (Tables{{"t", 30}, {"without_rowid", 13}}));
}

// The file has two pages. A root page outside it fails the whole summary; the table is neither
// skipped nor listed with 0 rows.
TEST(SqliteSummary, PageBeyondTheFileEndsTheSummary) {
  auto summary = summarize_bytes(database({schema_cell("table", "t", 9)}, {leaf(1)}));
  EXPECT_EQ(error_text(summary), "protocol error: SQLite page 9 out of file bounds");
}

// Zero-padded names make the sorted order the numeric one, so `t255` as the last shows that the
// first 256 are kept. The page is larger than elsewhere because 300 two-byte cell pointers alone
// take 600 bytes. Root page 0 spares the tables pages of their own.
TEST(SqliteSummary, StopsAtTheTableLimit) {
  std::vector<std::string> schema;
  for (int i = 0; i < 300; ++i) schema.push_back(schema_cell("table", fmt::format("t{:03}", i), 0));
  std::string first = btree_page(8192, kLeafTablePage, schema, 300, true);
  auto summary = summarize_bytes(first);
  ASSERT_TRUE(summary) << error_text(summary);
  ASSERT_EQ(summary->tables.size(), SQLITE_MAX_TABLES);
  EXPECT_EQ(summary->tables.back().first, "t255");
  EXPECT_TRUE(summary->truncated);
}

// A chain of interior pages, each the right-most child of the one before.
std::string interior_chain(std::uint32_t first, std::uint32_t count) {
  // The last page names page `first + count`, so the caller must either append that page or make
  // sure the walk stops before it.
  std::string pages;
  for (std::uint32_t page = first; page < first + count; ++page) {
    pages += btree_page(kPage, kInteriorTablePage, {}, 0, false, page + 1);
  }
  return pages;
}

// The one leaf with a row comes after 50011 interior pages from root 2 and 50010 from root 3,
// beyond the budget of 50000 either way. Both tables stay listed with the rows found so far, here
// 0, and `truncated` tells that the counts are partial.
TEST(SqliteSummary, RowCountsStopAtThePageBudget) {
  constexpr std::uint32_t kChain = SQLITE_PAGE_BUDGET + 10;
  std::string db = database({schema_cell("table", "big", 2), schema_cell("table", "later", 3)}, {});
  db += btree_page(kPage, kLeafTablePage, {}, 0);  // page 2, replaced below
  db += interior_chain(3, kChain);
  db += leaf(1);
  // Page 2 occupies bytes 512 to 1023. It now leads to page 3, the start of the chain, so `big`
  // has to walk all of it.
  db.replace(kPage, kPage, btree_page(kPage, kInteriorTablePage, {}, 0, false, 3));
  auto summary = summarize_bytes(db);
  ASSERT_TRUE(summary) << error_text(summary);
  EXPECT_EQ(summary->tables, (Tables{{"big", 0}, {"later", 0}}));
  EXPECT_TRUE(summary->truncated);
}

// Running out of pages is no error: the table found before the cut is kept and `truncated` is set.
// Were the right-most child walked first, the chain would use up the budget before page 2 was
// read.
TEST(SqliteSummary, SchemaWalkStopsAtThePageBudget) {
  // Page 1 names page 2 (a schema leaf) in its one cell and the chain from page 3 as its
  // right-most child; the cell's child is walked first.
  std::string cell(4, '\0');
  put_be(cell, 0, 2, 4);
  std::string db = btree_page(kPage, kInteriorTablePage, {cell}, 1, true, 3);
  db += btree_page(kPage, kLeafTablePage, {schema_cell("table", "found", 0)}, 1);
  // Five pages more than the budget, so the walk ends inside the chain and its last pointer, past
  // the end of the file, is never followed.
  db += interior_chain(3, SQLITE_PAGE_BUDGET + 5);
  auto summary = summarize_bytes(db);
  ASSERT_TRUE(summary) << error_text(summary);
  EXPECT_EQ(summary->tables, (Tables{{"found", 0}}));
  EXPECT_TRUE(summary->truncated);
}

class SqliteWalTest : public ::testing::Test {
 protected:
  // Tables a (page 2, 3 rows) and b (page 3, 5 rows).
  std::string db_ =
      database({schema_cell("table", "a", 2), schema_cell("table", "b", 3)}, {leaf(3), leaf(5)});

  // EXPECT_TRUE rather than ASSERT_TRUE, which cannot be used in a function that returns a value.
  // On failure the empty list makes the caller's comparison fail as well.
  Tables tables_with(const std::string& wal) {
    auto summary = summarize_bytes(db_, wal);
    EXPECT_TRUE(summary) << error_text(summary);
    return summary ? summary->tables : Tables{};
  }
};

// A frame is given as page, database size and content; a size other than 0 marks a commit. The
// second frame commits both copies of page 2, and the later one wins with 31 rows. The frame for
// page 3 has no commit after it, so `b` keeps the file's 5 rows.
TEST_F(SqliteWalTest, CommittedFramesOverlayTheFileAndTheUncommittedTailIsIgnored) {
  const std::string wal = wal_image(kPage, {{2, 0, leaf(30)}, {2, 3, leaf(31)}, {3, 0, leaf(50)}});
  auto summary = summarize_bytes(db_, wal);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->applied, std::vector{SqliteLayer::wal});
  EXPECT_EQ(summary->tables, (Tables{{"a", 31}, {"b", 5}}));
  EXPECT_EQ(tables_with(wal_image(kPage, {{2, 3, leaf(9)}}, false)), (Tables{{"a", 9}, {"b", 5}}));
}

// The file ends at page 3, so page 4 exists in the log alone, and so does the schema that names
// it. Page 1 must therefore go through the overlay like other pages, and the bounds must come from
// the commit's 4 pages.
TEST_F(SqliteWalTest, TableFoundOnlyInTheLog) {
  const std::string schema = btree_page(
      kPage, kLeafTablePage,
      {schema_cell("table", "a", 2), schema_cell("table", "b", 3), schema_cell("table", "c", 4)}, 3,
      true);
  const std::string wal = wal_image(kPage, {{4, 4, leaf(8)}, {1, 4, schema}});
  EXPECT_EQ(tables_with(wal), (Tables{{"a", 3}, {"b", 5}, {"c", 8}}));
}

// The first frame is a commit by itself, so its 30 rows stand whatever happens to the second. If a
// damaged frame were used, `b` would show 50 rows instead of 5.
TEST_F(SqliteWalTest, DamagedFramesEndTheUseOfTheLog) {
  const std::string good = wal_image(kPage, {{2, 3, leaf(30)}, {3, 3, leaf(50)}});
  const std::size_t second_frame = 32 + 24 + kPage;
  std::string flipped = good;
  // Byte 7 of the page content. The cell count lies in bytes 3 and 4, so the page would still read
  // as 50 rows; the checksum is what gives the change away.
  flipped[second_frame + 24 + 7] ^= 1;
  std::string other_salt = good;
  // The salts lie outside the bytes a frame's checksum covers, so this frame is told apart by
  // comparing them with the salts in the log's header.
  other_salt[second_frame + 8] ^= 1;
  std::string zero_page = good;
  put_be(zero_page, second_frame, 0, 4);
  std::string cut = good.substr(0, good.size() - 1);
  for (const std::string& wal : {flipped, other_salt, zero_page, cut}) {
    EXPECT_EQ(tables_with(wal), (Tables{{"a", 30}, {"b", 5}}));
  }
}

// A log with an unusable header counts as no log: the tables read as the file has them, with no
// error. The cases are a wrong magic, a wrong header checksum, a page size other than the
// database's and 31 bytes of a 32-byte header.
TEST_F(SqliteWalTest, BadHeadersAreIgnored) {
  const std::string good = wal_image(kPage, {{2, 3, leaf(30)}});
  std::string bad_magic = good;
  bad_magic[3] = 0;
  std::string bad_checksum = good;
  bad_checksum[24] ^= 1;
  for (const std::string& wal :
       {bad_magic, bad_checksum, wal_image(1024, {{2, 3, leaf(30)}}), good.substr(0, 31)}) {
    EXPECT_EQ(tables_with(wal), (Tables{{"a", 3}, {"b", 5}}));
  }
}

TEST_F(SqliteWalTest, SmallerCommitDropsLaterPagesAndBoundsTheDatabase) {
  // The second commit drops table b and shrinks the database to two pages.
  const std::string schema =
      btree_page(kPage, kLeafTablePage, {schema_cell("table", "a", 2)}, 1, true);
  const std::string wal = wal_image(kPage, {{3, 3, leaf(50)}, {1, 2, schema}, {2, 2, leaf(30)}});
  EXPECT_EQ(tables_with(wal), (Tables{{"a", 30}}));
  // This schema still names page 3 for `b`. Both the file and an earlier frame hold such a page,
  // but the last commit sets the size to two pages, so reading it is out of bounds.
  const std::string stale_schema = btree_page(
      kPage, kLeafTablePage, {schema_cell("table", "a", 2), schema_cell("table", "b", 3)}, 2, true);
  EXPECT_EQ(error_text(summarize_bytes(
                db_, wal_image(kPage, {{3, 3, leaf(50)}, {1, 2, stale_schema}, {2, 2, leaf(30)}}))),
            "protocol error: SQLite page 3 out of file bounds");
}

// Frames of 65536-byte pages: 255 lie within the read limit, the 256th does not.
TEST(SqliteWalLimit, TheLimitStopsTheReadOnlyWhereTheLogGoesOn) {
  constexpr std::uint32_t kLarge = 65536;
  const std::string db =
      btree_page(kLarge, kLeafTablePage, {schema_cell("table", "t", 2)}, 1, true) +
      btree_page(kLarge, kLeafTablePage, {}, 1);
  std::vector<WalFrame> frames;
  for (std::uint16_t rows = 1; rows <= 256; ++rows) {
    // A frame's row count is its position, so the count read back tells which frame was applied
    // last.
    frames.push_back({2, 2, btree_page(kLarge, kLeafTablePage, {}, rows)});
  }
  const std::string goes_on = wal_image(kLarge, frames);
  std::string older_salts = goes_on;
  // Changes a salt of the 256th frame, as when SQLite has restarted the log and frames of its
  // former use remain behind the new ones. The log then ends at frame 255, within the limit, and
  // nothing committed is missed.
  older_salts[32 + 255 * (24 + kLarge) + 8] ^= 1;
  // Guards the premise: if the limit grew beyond this log, the cases below would no longer reach
  // it.
  ASSERT_GT(goes_on.size(), SQLITE_WAL_READ_LIMIT);
  auto cut = summarize_bytes(db, goes_on);
  ASSERT_TRUE(cut) << error_text(cut);
  // Frame 256 may commit newer content that was not read, so the tables are left out altogether;
  // showing 255 rows would pass off an older state as the committed one.
  EXPECT_EQ(cut->unread, SqliteLayer::wal);
  EXPECT_TRUE(cut->tables.empty());
  auto ended = summarize_bytes(db, older_salts);
  ASSERT_TRUE(ended) << error_text(ended);
  EXPECT_EQ(ended->unread, std::nullopt);
  EXPECT_EQ(ended->tables, (Tables{{"t", 255}}));
}

// Goes through real files in a temporary directory, so that opening, file types and companion
// names are covered as well.
class SqliteFileTest : public ::testing::Test {
 protected:
  base::Path write(std::string_view name, std::string_view bytes) {
    base::Path path = dir_ / name;
    testing::write_bytes(path, bytes);
    return path;
  }

  base::TestTempDir dir_;
  std::string db_ = database({schema_cell("table", "a", 2)}, {leaf(3)});
};

TEST_F(SqliteFileTest, ReadsTheFileAndItsLogWhateverTheLogsSize) {
  const base::Path path = write("data.db", db_);
  std::string wal = wal_image(kPage, {{2, 2, leaf(4)}});
  for (const std::size_t size : {wal.size(), SQLITE_WAL_READ_LIMIT + 1}) {
    // The second round pads the log with zeros to one byte beyond the limit. Zeros do not match
    // the header's salts, so the log ends after its one frame and the result is the same as in the
    // first round.
    wal.resize(size, '\0');
    write("data.db-wal", wal);
    EXPECT_TRUE(has_sqlite_header(path));
    auto summary = summarize_sqlite_file(path);
    ASSERT_TRUE(summary) << error_text(summary);
    EXPECT_EQ(summary->tables, (Tables{{"a", 4}}));
    EXPECT_EQ(summary->applied, std::vector{SqliteLayer::wal});
    EXPECT_EQ(summary->file_size, db_.size());
  }
}

// A folder under the log's name is treated as if there were no log, and the database is still
// summarised.
TEST_F(SqliteFileTest, LogThatIsAFolderIsIgnored) {
  const base::Path path = write("data.db", db_);
  base::make_directories(dir_ / "data.db-wal").value();
  auto summary = summarize_sqlite_file(path);
  ASSERT_TRUE(summary);
  EXPECT_TRUE(summary->applied.empty());
}

TEST_F(SqliteFileTest, RefusesFoldersAndLinks) {
  base::make_directories(dir_ / "folder.db").value();
  EXPECT_FALSE(has_sqlite_header(dir_ / "folder.db"));
  EXPECT_EQ(error_text(summarize_sqlite_file(dir_ / "folder.db")),
            fmt::format("unsupported operation: database path `{}` is not a regular file",
                        base::path_to_utf8_lossy(dir_ / "folder.db")));
  // The target is a valid database, so the link itself is the reason for the refusal. Where links
  // cannot be made the test is skipped at this point, after the folder checks have run.
  const base::Path link = dir_ / "link.db";
  if (!testing::try_make_symlink(write("real.db", db_), link)) {
    GTEST_SKIP() << "symbolic links cannot be made here";
  }
  EXPECT_FALSE(has_sqlite_header(link));
  EXPECT_EQ(error_text(summarize_sqlite_file(link)),
            fmt::format("unsupported operation: refusing to follow symlink database path `{}`",
                        base::path_to_utf8_lossy(link)));
}

// The magic is 16 bytes long, its closing zero byte included, so 15 bytes of a valid file are not
// enough. A missing file gives false, not an error. `cache` shows that the content decides, not
// the extension.
TEST_F(SqliteFileTest, HeaderProbeNeedsTheWholeMagic) {
  EXPECT_FALSE(has_sqlite_header(write("short.db", db_.substr(0, 15))));
  EXPECT_FALSE(has_sqlite_header(write("text.db", std::string(100, 'a'))));
  EXPECT_FALSE(has_sqlite_header(dir_ / "missing.db"));
  EXPECT_TRUE(has_sqlite_header(write("cache", db_)));
}

// Calls the loader without a summary around it. The database can stay empty because the loader
// reads the journal alone; `existing` holds the paths that files.exists() is to find, which
// decides the fate of a named super-journal.
SqliteOverlayLoad load_journal(const std::string& journal,
                               const std::set<std::string, std::less<>>& existing = {}) {
  MemorySqliteFiles files("");
  files.companions.emplace("-journal", journal);
  files.existing_paths = existing;
  return load_sqlite_journal(files, 512);
}

// A record is page number, content and checksum: 4 + 512 + 4 = 520 bytes after a header sector of
// 512. A record that fails ends the journal but keeps those before it, so page 3 is missing after
// a page 0 or a bad second record even though it is intact.
TEST(SqliteJournal, HeadersRecordsAndSuperJournalsDecideWhatIsApplied) {
  using State = SqliteOverlayLoad::State;
  struct Case {
    const char* name;
    std::string bytes;
    State state;
    std::vector<std::uint32_t> pages;
  };
  std::string zeroed = journal_image(2, 512, {{1}, {2}});
  // Zeroes the magic, which is how SQLite commits when it keeps the journal file; such a journal
  // must no longer be applied.
  std::fill(zeroed.begin(), zeroed.begin() + 8, '\0');
  std::string bad_checksum = journal_image(3, 512, {{1}, {2}, {3}});
  // Skips the header sector, the first record and the second one's page number. Content byte 312
  // is 512 - 200, the first sampled; the next is 112, and a change between the two would go
  // unnoticed.
  bad_checksum[512 + 520 + 4 + 312] ^= 1;  // a byte the checksum samples
  std::string bad_name_checksum = journal_image(2, 512, {{1}, {2}}, 3, "/data/gone.db-mj01");
  // The trailer ends with a 4-byte checksum and the 8-byte magic, so this is the checksum's last
  // byte. The name is then disregarded and the journal applied as if it named none, although that
  // path does not exist.
  bad_name_checksum[bad_name_checksum.size() - 9] ^= 1;
  const Case cases[] = {
      {"two records", journal_image(2, 512, {{1}, {2}}), State::applied, {1, 2}},
      {"to the end", journal_image(0xffffffff, 512, {{2}, {3}}), State::applied, {2, 3}},
      {"count beyond the bytes", journal_image(9, 512, {{1}}), State::applied, {1}},
      {"stops at a bad checksum", bad_checksum, State::applied, {1}},
      {"stops at page 0", journal_image(3, 512, {{1}, {0}, {3}}), State::applied, {1}},
      {"first copy wins", journal_image(2, 512, {{2}, {2}}), State::applied, {2}},
      {"its own page size", journal_image(2, 1024, {{1}, {2}}), State::applied, {1, 2}},
      {"zeroed header", zeroed, State::absent, {}},
      {"short header", journal_image(2, 512, {}).substr(0, 20), State::absent, {}},
      {"invalid page size", journal_image(2, 1000, {}), State::unread, {}},
      {"super-journal there",
       journal_image(2, 512, {{1}, {2}}, 3, "/data/app.db-mj01"),
       State::applied,
       {1, 2}},
      {"super-journal gone",
       journal_image(2, 512, {{1}, {2}}, 3, "/data/gone.db-mj01"),
       State::absent,
       {}},
      {"name failing its checksum", bad_name_checksum, State::applied, {1, 2}},
      {"protected super-journal",
       journal_image(2, 512, {{1}, {2}}, 3, "/data/tools/tarn-mux/app.db-mj01"),
       State::unread,
       {}},
  };
  for (const Case& c : cases) {
    // The protected path is listed as existing too, so its case ends as unread because the path is
    // denied, not because the file is gone.
    const SqliteOverlayLoad loaded =
        load_journal(c.bytes, {"/data/app.db-mj01", "/data/tools/tarn-mux/app.db-mj01"});
    EXPECT_EQ(loaded.state, c.state) << c.name;
    std::vector<std::uint32_t> pages;
    for (const auto& [page, offset] : loaded.overlay.pages) pages.push_back(page);
    EXPECT_EQ(pages, c.pages) << c.name;
    if (c.state == State::applied) {
      EXPECT_EQ(loaded.overlay.database_pages, 3u) << c.name;
    }
  }
}

// The records all name page 2, so the map would hold a single entry: the budget counts records
// read, not distinct pages.
TEST(SqliteJournal, MoreRecordsThanThePageBudgetLeaveItUnread) {
  const std::vector<testing::JournalRecord> pages(SQLITE_PAGE_BUDGET + 1, {2, {}});
  EXPECT_EQ(load_journal(journal_image(0xffffffff, 512, pages)).state,
            SqliteOverlayLoad::State::unread);
}

// Page 1 of the file still lists `t` with 9 rows, so an empty table list shows that the journal
// prevailed. The first journal replaces page 1 with an empty schema; the second restores no page
// but sets the size to 0, which leaves no page to read.
TEST(SqliteJournal, ItsPageSizeAndDatabaseSizeStandForTheFiles) {
  // The file says 1024-byte pages and holds a table; the journal gives back 512-byte pages and a
  // database of one page, or none at all.
  std::string file = btree_page(1024, kLeafTablePage, {schema_cell("table", "t", 2)}, 1, true) +
                     btree_page(1024, kLeafTablePage, {}, 9);
  const std::string first =
      journal_image(1, 512, {{1, btree_page(kPage, kLeafTablePage, {}, 0, true)}}, 1);
  for (const auto& [journal, page_size] :
       {std::pair{first, 512u}, std::pair{journal_image(0, 1024, {}, 0), 1024u}}) {
    MemorySqliteFiles files(file);
    files.companions.emplace("-journal", journal);
    auto summary = summarize_sqlite("mem.db", files);
    ASSERT_TRUE(summary) << error_text(summary);
    EXPECT_TRUE(summary->tables.empty());
    EXPECT_EQ(summary->page_size, page_size);
    EXPECT_EQ(summary->applied, std::vector{SqliteLayer::journal});
  }
}

TEST(SqliteWriteLock, AWritersLockLeavesTheTablesUnreadUnlessAnOverlayGivesTheCommittedState) {
  const std::string db = database({schema_cell("table", "a", 2)}, {leaf(3)});
  // Without records it restores nothing, but its valid header says that the committed database has
  // two pages. The file's own content then counts as committed, so the 3 rows can be given despite
  // the lock.
  const std::string journal = journal_image(0, kPage, {}, 2);
  for (const bool with_journal : {false, true}) {
    MemorySqliteFiles files(db);
    files.locked = true;
    if (with_journal) files.companions.emplace("-journal", journal);
    auto summary = summarize_sqlite("mem.db", files);
    ASSERT_TRUE(summary) << error_text(summary);
    if (with_journal) {
      EXPECT_EQ(summary->unread, std::nullopt);
      EXPECT_EQ(summary->tables, (Tables{{"a", 3}}));
    } else {
      // A lock without an overlay means the file may be half changed. The summary still succeeds,
      // but names the lock as the reason why no tables are given.
      EXPECT_EQ(summary->unread, SqliteLayer::write_lock);
      EXPECT_TRUE(summary->tables.empty());
    }
  }
}

}  // namespace
}  // namespace vistrel::native
