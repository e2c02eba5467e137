// Databases made by the sqlite3 tool, read back and compared with the tool's own counts. The
// tool is a program of this system, so these cases run only where it is on the PATH.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "native/file_test_support.hpp"
#include "native/sqlite.hpp"

namespace vistrel::native {
namespace {

using testing::read_bytes;
using testing::write_bytes;
using Tables = std::vector<std::pair<std::string, std::uint64_t>>;

const base::Path kFixtures = base::Path(VISTREL_SOURCE_DIR) / "tests" / "fixtures" / "sqlite";

class SqliteToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "the sqlite3 tool is not on the PATH (scripts/setup installs it)";
    }
  }

  // Runs the tool on `db` with `sql` as its input; the tool's output.
  std::string run(const base::Path& db, std::string_view sql) {
    const base::Path script = dir_ / fmt::format("script-{}.sql", ++scripts_);
    const base::Path output = dir_ / fmt::format("output-{}.txt", scripts_);
    write_bytes(script, sql);
    const std::string command =
        fmt::format("cd '{}' && sqlite3 -batch '{}' < '{}' > '{}' 2>&1", dir_.path().string(),
                    db.string(), script.string(), output.string());
    EXPECT_EQ(std::system(command.c_str()), 0) << read_bytes(output);
    return read_bytes(output);
  }

  base::Path make(std::string_view name, std::string_view sql) {
    const base::Path db = dir_ / name;
    run(db, sql);
    return db;
  }

  // The tool's own table list and count(*) of each, read from copies of the database and log.
  Tables counted_by_tool(const base::Path& db) {
    const base::Path copy = dir_ / fmt::format("copy-{}.db", ++copies_);
    std::filesystem::copy_file(db, copy);
    base::Path wal = db;
    wal += "-wal";
    if (std::filesystem::exists(wal)) std::filesystem::copy_file(wal, copy.string() + "-wal");
    base::Path journal = db;
    journal += "-journal";
    if (std::filesystem::exists(journal)) {
      std::filesystem::copy_file(journal, copy.string() + "-journal");
    }
    std::istringstream names(run(copy,
                                 "SELECT name FROM sqlite_schema WHERE type = 'table' AND name "
                                 "NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name;"));
    Tables tables;
    for (std::string name; std::getline(names, name);) {
      const std::string count = run(copy, fmt::format("SELECT count(*) FROM \"{}\";", name));
      tables.emplace_back(name, std::stoull(count));
    }
    return tables;
  }

  SqliteSummary summarize(const base::Path& db) {
    auto summary = summarize_sqlite_file(db);
    EXPECT_TRUE(summary) << summary.error().text();
    return summary ? *summary : SqliteSummary{};
  }

  base::TestTempDir dir_;
  int scripts_ = 0;
  int copies_ = 0;
};

TEST_F(SqliteToolTest, CountsMatchTheToolForEveryKindOfTable) {
  for (std::string_view fixture : {"mixed.sql", "long_schema.sql"}) {
    const base::Path db = make(fmt::format("{}.db", fixture), read_bytes(kFixtures / fixture));
    const SqliteSummary summary = summarize(db);
    EXPECT_EQ(summary.tables, counted_by_tool(db)) << fixture;
    EXPECT_EQ(summary.page_size, 512u);
    EXPECT_FALSE(summary.truncated);
    EXPECT_FALSE(summary.has_wal);
  }
}

TEST_F(SqliteToolTest, SchemaRowPastTheGatheredBytesIsStillRead) {
  std::string columns = "c0";
  for (int i = 1; i < 150; ++i) columns += fmt::format(", column_with_a_long_name_{:03}", i);
  const base::Path db = make("wide.db", fmt::format("PRAGMA page_size = 512;"
                                                    "CREATE TABLE wide ({});"
                                                    "INSERT INTO wide (c0) VALUES (1), (2);"
                                                    "CREATE TABLE next (x);",
                                                    columns));
  EXPECT_EQ(summarize(db).tables, (Tables{{"next", 0}, {"wide", 2}}));
}

TEST_F(SqliteToolTest, LargestPageSize) {
  const base::Path db = make("big-pages.db",
                             "PRAGMA page_size = 65536; CREATE TABLE t (x);"
                             "INSERT INTO t VALUES (1), (2), (3);");
  const SqliteSummary summary = summarize(db);
  EXPECT_EQ(summary.page_size, 65536u);
  EXPECT_EQ(summary.tables, (Tables{{"t", 3}}));
}

TEST_F(SqliteToolTest, TableLimitKeepsTheFirstInSchemaOrder) {
  std::string sql = "PRAGMA page_size = 1024; BEGIN;";
  for (int i = 299; i >= 0; --i) sql += fmt::format("CREATE TABLE t{:03} (x);", i);
  sql += "COMMIT;";
  const SqliteSummary summary = summarize(make("many.db", sql));
  ASSERT_EQ(summary.tables.size(), SQLITE_MAX_TABLES);
  EXPECT_EQ(summary.tables.front().first, "t044");
  EXPECT_EQ(summary.tables.back().first, "t299");
  EXPECT_TRUE(summary.truncated);
}

class SqliteToolWalTest : public SqliteToolTest {
 protected:
  // "base.db" with table a checkpointed, then table c and more rows of a only in the log,
  // copied to "snap.db" and "snap.db-wal" while the tool still holds the log open.
  void SetUp() override {
    SqliteToolTest::SetUp();
    if (IsSkipped()) return;
    make("base.db", "PRAGMA page_size = 512; CREATE TABLE a (x); INSERT INTO a VALUES (1), (2);");
    run(dir_ / "base.db",
        "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
        "CREATE TABLE c (x);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
        "  INSERT INTO c SELECT hex(randomblob(16)) FROM n;"
        "INSERT INTO a VALUES (3);\n"
        ".shell cp base.db snap.db && cp base.db-wal snap.db-wal\n");
    wal_ = read_bytes(dir_ / "snap.db-wal");
    ASSERT_GT(wal_.size(), 32u);
  }

  std::string wal_;
};

TEST_F(SqliteToolWalTest, PagesOnlyInTheLogAreRead) {
  const SqliteSummary summary = summarize(dir_ / "snap.db");
  EXPECT_TRUE(summary.has_wal);
  EXPECT_EQ(summary.tables, (Tables{{"a", 3}, {"c", 300}}));
  EXPECT_EQ(summary.tables, counted_by_tool(dir_ / "snap.db"));
}

TEST_F(SqliteToolWalTest, DamagedLogsAreUsedAsFarAsTheToolUsesThem) {
  const std::size_t frame = 24 + 512;
  std::string flipped = wal_;
  flipped[32 + 3 * frame + 100] ^= 0x40;
  for (const std::string& damaged : {wal_.substr(0, wal_.size() - 7), flipped}) {
    write_bytes(dir_ / "snap.db-wal", damaged);
    EXPECT_EQ(summarize(dir_ / "snap.db").tables, counted_by_tool(dir_ / "snap.db"));
  }
}

TEST_F(SqliteToolWalTest, LogPastTheSizeLimitIsIgnored) {
  std::string padded = wal_;
  padded.resize(SQLITE_WAL_READ_LIMIT + 1, '\0');
  write_bytes(dir_ / "snap.db-wal", padded);
  const SqliteSummary summary = summarize(dir_ / "snap.db");
  EXPECT_FALSE(summary.has_wal);
  EXPECT_EQ(summary.tables, (Tables{{"a", 2}}));
}

class SqliteToolJournalTest : public SqliteToolTest {
 protected:
  // "hot.db" holds 1000 committed rows of t; the tool then inserts 20000 more in a transaction
  // whose cache is too small to keep them, so pages spill into the file, and waits with the
  // transaction open until the test is done.
  void SetUp() override {
    SqliteToolTest::SetUp();
    if (IsSkipped()) return;
    make("hot.db",
         "PRAGMA page_size = 512; CREATE TABLE t (x); CREATE TABLE u (x);"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)"
         "  INSERT INTO t SELECT hex(randomblob(8)) FROM n;");
    write_bytes(dir_ / "writer.sql",
                "PRAGMA cache_size = 10; BEGIN; CREATE TABLE v (x);"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)"
                "  INSERT INTO t SELECT hex(randomblob(8)) FROM n;\n"
                ".shell touch ready; n=0; while [ ! -e done ] && [ $n -lt 600 ]; do sleep 0.05; "
                "n=$((n+1)); done\n"
                "ROLLBACK;\n");
    const std::string command =
        fmt::format("cd '{}' && exec sqlite3 -batch hot.db < writer.sql", dir_.path().string());
    writer_ = ::popen(command.c_str(), "r");
    ASSERT_NE(writer_, nullptr);
    for (int wait = 0; wait < 600 && !std::filesystem::exists(dir_ / "ready"); ++wait) {
      ::usleep(50000);
    }
    ASSERT_TRUE(std::filesystem::exists(dir_ / "ready"));
    journal_ = read_bytes(dir_ / "hot.db-journal");
  }

  void TearDown() override {
    if (writer_ == nullptr) return;
    write_bytes(dir_ / "done", "");
    ::pclose(writer_);
  }

  std::FILE* writer_ = nullptr;
  std::string journal_;
};

TEST_F(SqliteToolJournalTest, AWritersOpenTransactionIsNotCounted) {
  const std::string database = read_bytes(dir_ / "hot.db");
  const SqliteSummary summary = summarize(dir_ / "hot.db");
  EXPECT_EQ(summary.journal, SqliteJournal::State::Applied);
  EXPECT_EQ(summary.tables, (Tables{{"t", 1000}, {"u", 0}}));
  EXPECT_EQ(summary.tables, counted_by_tool(dir_ / "hot.db"));
  EXPECT_EQ(read_bytes(dir_ / "hot.db"), database);
  EXPECT_EQ(read_bytes(dir_ / "hot.db-journal"), journal_);
  // The file alone holds the spilled rows: the journal is what keeps them out.
  write_bytes(dir_ / "alone.db", database);
  EXPECT_GT(summarize(dir_ / "alone.db").tables.at(0).second, 1000u);
}

// Copies of the live files, their journal damaged or cut, read as the tool reads them.
TEST_F(SqliteToolJournalTest, DamagedJournalsAreUsedAsFarAsTheToolUsesThem) {
  std::string zeroed = journal_;
  std::fill(zeroed.begin(), zeroed.begin() + 28, '\0');
  std::string flipped = journal_;
  flipped[512 + 4 + 300] ^= 0x40;
  const std::string database = read_bytes(dir_ / "hot.db");
  int copy = 0;
  for (const std::string& damaged : {zeroed, flipped, journal_.substr(0, journal_.size() - 7)}) {
    const base::Path db = dir_ / fmt::format("damaged-{}.db", ++copy);
    write_bytes(db, database);
    write_bytes(base::Path(db.string() + "-journal"), damaged);
    EXPECT_EQ(summarize(db).tables, counted_by_tool(db)) << copy;
  }
}

TEST_F(SqliteToolJournalTest, AJournalThatCannotBeReadLeavesTheDatabaseUnread) {
  const base::Path db = dir_ / "locked.db";
  write_bytes(db, read_bytes(dir_ / "hot.db"));
  ASSERT_EQ(::mkfifo((db.string() + "-journal").c_str(), 0600), 0);
  const SqliteSummary summary = summarize(db);
  EXPECT_EQ(summary.journal, SqliteJournal::State::Unread);
  EXPECT_TRUE(summary.tables.empty());
}

TEST_F(SqliteToolTest, RowCountsStopAtThePageBudget) {
  // About one 512-byte page per row: more pages than the budget allows.
  const base::Path db =
      make("large.db",
           "PRAGMA page_size = 512; CREATE TABLE big (x); CREATE TABLE later (x);"
           "INSERT INTO later VALUES (1);"
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 52000)"
           "  INSERT INTO big SELECT randomblob(400) FROM n;");
  const SqliteSummary summary = summarize(db);
  ASSERT_EQ(summary.tables.size(), 2u);
  EXPECT_GT(summary.tables[0].second, 40000u);
  EXPECT_LT(summary.tables[0].second, 52000u);
  EXPECT_EQ(summary.tables[1], (std::pair<std::string, std::uint64_t>{"later", 0}));
  EXPECT_TRUE(summary.truncated);
}

}  // namespace
}  // namespace vistrel::native
