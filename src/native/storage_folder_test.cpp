/*
 * Exercises the storage inspection on real files in a temporary folder, plus the size formatting
 * and item order on their own. The fixture writes files with a fixed modification time, so whole
 * items can be compared as text. Database, log and journal images are built in memory by the test
 * helpers, then written beside each other to see which row counts and flags come out.
 */
#include "native/storage_folder.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/fs.hpp"
#include "core/denylist.hpp"
#include "native/file_test_support.hpp"
#include "native/sqlite_test_support.hpp"

namespace vistrel::native {
namespace {

using model::StorageItem;
using model::StorageKind;
using testing::btree_page;
using testing::schema_cell;

constexpr base::UtcTime kMay1 = {1714557600, 0};  // 2024-05-01T10:00:00Z

// Two 512-byte pages, hence the "1.0KB" in the expectations. Page 1 holds the schema entry for
// table "t" with its root at page 2; page 2 carries `rows` as its count but no cells.
std::string database_image(std::uint16_t rows) {
  return btree_page(512, kLeafTablePage, {schema_cell("table", "t", 2)}, 1, true) +
         btree_page(512, kLeafTablePage, {}, rows);
}

class StorageTest : public ::testing::Test {
 protected:
  base::Path write(std::string_view relative, std::string_view bytes) {
    base::Path path = dir_ / relative;
    base::make_directories(path.parent_path()).value();
    testing::write_bytes(path, bytes);
    // The time is set after the bytes, since writing would change it again.
    base::set_modified_time(path, kMay1).value();
    return path;
  }

  // Fails the test without aborting it, because a function that returns a value cannot use ASSERT;
  // an error yields an empty scan.
  StorageScan inspect(const std::vector<base::Path>& paths, std::size_t limit = 500) {
    auto scan = inspect_storage_paths(paths, limit);
    EXPECT_TRUE(scan) << scan.error().text();
    return scan ? *scan : StorageScan{};
  }

  static std::vector<std::string> keys(const StorageScan& scan) {
    std::vector<std::string> out;
    for (const StorageItem& item : scan.items) out.push_back(item.key);
    return out;
  }

  base::TestTempDir dir_;
};

TEST(FormatByteSize, UsesOneUnitWithOneDecimal) {
  // The cases sit on both sides of each unit change; 2147483648 shows that megabytes are the
  // largest unit.
  const std::pair<std::uint64_t, std::string_view> cases[] = {
      {0, "0B"},          {512, "512B"},        {1023, "1023B"},
      {1024, "1.0KB"},    {1536, "1.5KB"},      {1048575, "1024.0KB"},
      {1048576, "1.0MB"}, {12897485, "12.3MB"}, {2147483648, "2048.0MB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_byte_size(bytes), text) << bytes;
}

TEST(StorageItemOrder, ByKindScopeKeyThenValue) {
  const auto item = [](StorageKind kind, std::optional<std::string> scope, std::string key,
                       std::string value) {
    return StorageItem{kind, std::move(scope), std::move(key), std::move(value), {"ignored"}};
  };
  // Neighbours differ first in kind, scope, key or value. The first entry has the highest key and
  // value but no scope, so it still leads. The key "\xc3\xa9" follows "b" because bytes compare as
  // unsigned.
  const std::vector<StorageItem> ascending = {
      item(StorageKind::file, std::nullopt, "z", "z"),
      item(StorageKind::file, "a", "b", "a"),
      item(StorageKind::file, "a", "b", "b"),
      item(StorageKind::file, "a", "\xc3\xa9", "a"),
      item(StorageKind::file, "b", "a", "a"),
      item(StorageKind::sqlite_table, std::nullopt, "a", "a"),
  };
  // Each neighbouring pair is compared in both directions, so the order must also be
  // antisymmetric.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    EXPECT_TRUE(storage_item_order(ascending[i], ascending[i + 1]) < 0) << i;
    EXPECT_TRUE(storage_item_order(ascending[i + 1], ascending[i]) > 0) << i;
  }
  StorageItem other_flags = ascending[0];
  other_flags.flags.clear();
  EXPECT_TRUE(storage_item_order(ascending[0], other_flags) == 0);
}

TEST_F(StorageTest, FilesOfAFolderAreSortedItemsWithSizeAndTime) {
  write("app/b.txt", "hello world!");
  write("app/sub/c.txt", std::string(1536, 'c'));
  write("app/a.txt", "x");
  const StorageScan scan = inspect({dir_ / "app"});
  ASSERT_EQ(scan.items.size(), 3u);
  EXPECT_EQ(scan.items[0],
            (StorageItem{StorageKind::file, "app", "a.txt", "1B, mtime=2024-05-01T10:00:00Z", {}}));
  EXPECT_EQ(scan.items[1].value, "12B, mtime=2024-05-01T10:00:00Z");
  EXPECT_EQ(scan.items[2].key, "sub/c.txt");
  EXPECT_EQ(scan.items[2].value, "1.5KB, mtime=2024-05-01T10:00:00Z");
  EXPECT_EQ(scan.total_count, 3u);
  EXPECT_FALSE(scan.truncated);
}

TEST_F(StorageTest, DatabasesAreSummarisedAndTheirCompanionsHidden) {
  write("app/data.db", database_image(7));
  // The single frame replaces page 2 and commits a size of 2 pages, so the count becomes 9 instead
  // of the file's 7.
  write("app/data.db-wal", testing::wal_image(512, {{2, 2, btree_page(512, 13, {}, 9)}}));
  write("app/data.db-shm", std::string(200, '\0'));
  // Mixed case checks that the companion suffix is matched without regard to case.
  write("app/old.DB-Journal", "x");
  // No extension, but 1024 bytes is enough for the header probe.
  write("app/cache", database_image(0));
  write("app/junk.sqlite", database_image(2));
  // Not a valid log header, so the log counts as absent: the database is read from its file alone
  // and gets no "wal" flag.
  write("app/junk.sqlite-wal", std::string(4000, 'j'));
  // A database extension without the SQLite header leaves a plain file item.
  write("app/notes.db", "not a db!!");
  write("app/blob.bin", std::string(5000, 'b'));
  write("app/empty.sqlite3", btree_page(512, kLeafTablePage, {}, 0, true));
  const StorageScan scan = inspect({dir_ / "app"});
  // Kind sorts before key, so "notes.db", a plain file, comes ahead of the database "cache".
  ASSERT_EQ(keys(scan), (std::vector<std::string>{"blob.bin", "notes.db", "cache", "data.db",
                                                  "empty.sqlite3", "junk.sqlite"}));
  EXPECT_EQ(scan.items[1].kind, StorageKind::file);
  EXPECT_EQ(scan.items[2],
            (StorageItem{StorageKind::sqlite_table, "app", "cache", "t(0)", {"1.0KB"}}));
  EXPECT_EQ(scan.items[3].value, "t(9)");
  EXPECT_EQ(scan.items[3].flags, (std::vector<std::string>{"1.0KB", "wal"}));
  EXPECT_EQ(scan.items[4].value, "(0 tables)");
  EXPECT_EQ(scan.items[5].flags, (std::vector<std::string>{"1.0KB"}));
}

// A database says how it was read, or why its tables were not.
TEST_F(StorageTest, DatabaseFlagsSayWhatWasLaidOverTheFileOrWhyItIsUnread) {
  std::string cut = database_image(3);
  // Page 1 still names page 2 as the root of "t", so the header is recognised but the summary
  // fails as malformed.
  cut.resize(512);  // the table's page is cut away
  struct Case {
    const char* name;
    std::string database;
    std::string companion;  // "{suffix}={bytes}"
    std::string_view value;
    std::vector<std::string> flags;
  };
  const Case cases[] = {
      {"journal",
       database_image(3),
       "-journal=" + testing::journal_image(0, 512, {}, 2),
       "t(3)",
       {"1.0KB", "journal"}},
      {"log",
       database_image(3),
       "-wal=" + testing::wal_image(512, {{2, 2, btree_page(512, kLeafTablePage, {}, 9)}}),
       "t(9)",
       {"1.0KB", "wal"}},
      {"journal with an invalid page size",
       database_image(3),
       "-journal=" + testing::journal_image(0, 1000, {}),
       "(unread)",
       {"1.0KB", "journal_unread"}},
      {"damaged", cut, "", "(unread)", {"512B", "malformed"}},
  };
  int number = 0;
  for (const Case& c : cases) {
    // A fresh name for each case keeps one case's companion from being applied to the next
    // database.
    const std::string name = fmt::format("db-{}.db", ++number);
    const base::Path path = write(name, c.database);
    // Splits at the first "=", so later ones in the image bytes do no harm. An empty companion has
    // none, and no second file is written.
    if (const std::size_t equals = c.companion.find('='); equals != std::string::npos) {
      write(name + c.companion.substr(0, equals), c.companion.substr(equals + 1));
    }
    const StorageScan scan = inspect({path});
    ASSERT_EQ(scan.items.size(), 1u) << c.name;
    EXPECT_EQ(scan.items[0], (StorageItem{StorageKind::sqlite_table, std::nullopt, name,
                                          std::string(c.value), c.flags}))
        << c.name;
  }
}

TEST_F(StorageTest, DepthBelowTheNamedFolderIsBounded) {
  std::string folder = "root";
  // Writes f0.txt in the named folder and one file in each of seven nested folders. f6.txt lies at
  // depth 6 and is listed; l7 would be depth 7, so f7.txt is missed and the scan is truncated.
  for (int level = 0; level <= 7; ++level) {
    write(folder + fmt::format("/f{}.txt", level), "x");
    folder += fmt::format("/l{}", level + 1);
  }
  const StorageScan scan = inspect({dir_ / "root"});
  ASSERT_EQ(scan.items.size(), 7u);
  EXPECT_EQ(scan.items.back().key, "l1/l2/l3/l4/l5/l6/f6.txt");
  EXPECT_TRUE(scan.truncated);
}

TEST_F(StorageTest, FileBudgetAndItemLimit) {
  // Three bounds meet here: 1200 files exist, the walk examines 1000, and the requested limit of
  // 10000 is cut to 500. The last key, "0499.txt", also relies on the folder being listed in name
  // order.
  for (int i = 0; i < 1200; ++i) write(fmt::format("many/{:04}.txt", i), "x");
  const StorageScan scan = inspect({dir_ / "many"}, 10000);
  ASSERT_EQ(scan.items.size(), 500u);
  EXPECT_EQ(scan.items.back().key, "0499.txt");
  EXPECT_EQ(scan.total_count, 1000u);
  EXPECT_TRUE(scan.truncated);
}

TEST_F(StorageTest, NamedPathsInAnyOrderComeBackSorted) {
  write("two/a.txt", "x");
  write("one/a.txt", "x");
  write("loose.txt", "x");
  // The missing path is skipped without an error. The loose file has no scope and sorts first,
  // then the folders by name, not in the order given.
  const StorageScan scan =
      inspect({dir_ / "two", dir_ / "missing", dir_ / "loose.txt", dir_ / "one"});
  ASSERT_EQ(scan.items.size(), 3u);
  EXPECT_EQ(scan.items[0].scope, std::nullopt);
  EXPECT_EQ(scan.items[0].key, "loose.txt");
  EXPECT_EQ(scan.items[1].scope, "one");
  EXPECT_EQ(scan.items[2].scope, "two");
}

TEST_F(StorageTest, ProtectedPathsAreRefusedWhenNamedAndSkippedInside) {
  write("app/tools/tarn-mux/secret.txt", "x");
  write("app/kept.txt", "x");
  const StorageScan scan = inspect({dir_ / "app"});
  EXPECT_EQ(keys(scan), (std::vector<std::string>{"kept.txt"}));
  // Naming the protected folder refuses the whole call, although "app" alone is accepted above.
  auto denied = inspect_storage_paths({dir_ / "app", dir_ / "app/tools/tarn-mux"}, 500);
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().reason, core::DENY_REASON_PATH);
}

TEST_F(StorageTest, LinksAreNeverFollowed) {
  write("outside/secret.txt", "x");
  write("app/kept.txt", "x");
  // Covers a linked folder met during a walk and a link to a file named directly; the test is
  // skipped where links cannot be created.
  if (!testing::try_make_symlink(dir_ / "outside", dir_ / "app" / "linked") ||
      !testing::try_make_symlink(dir_ / "outside/secret.txt", dir_ / "named-link")) {
    GTEST_SKIP() << "symbolic links cannot be made here";
  }
  const StorageScan scan = inspect({dir_ / "app", dir_ / "named-link"});
  EXPECT_EQ(keys(scan), (std::vector<std::string>{"kept.txt"}));
}

}  // namespace
}  // namespace vistrel::native
