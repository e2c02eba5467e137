// Databases made by the sqlite3 tool, read back and compared with the tool's own counts, also
// as a live writer or a crash leaves them (the preloaded kill_at_call library kills the tool at a
// chosen call). The tool is a program of this system, so these cases run only where it is on the
// PATH.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>

#include "native/file_test_support.hpp"
#include "native/sqlite.hpp"
#include "native/sqlite_wal.hpp"
#include "native/storage_folder.hpp"

namespace vistrel::native {
namespace {

using testing::read_bytes;
using testing::write_bytes;
using Tables = std::vector<std::pair<std::string, std::uint64_t>>;

const base::Path kFixtures = base::Path(VISTREL_SOURCE_DIR) / "tests" / "fixtures" / "sqlite";
const base::Path kKillAtCall = base::Path(VISTREL_BINARY_DIR) / "vistrel_kill_at_call.so";
constexpr int kKilledStatus = 128 + SIGKILL;  // the shell's status for a child it lost to SIGKILL

// Every entry of a folder and, for a regular file, its bytes.
std::map<std::string, std::string> folder_files(const base::Path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    files.emplace(entry.path().filename().string(),
                  entry.is_regular_file() ? read_bytes(entry.path()) : std::string{});
  }
  return files;
}

// The tool running `sql` on `db` and then waiting with its transaction open until the object
// goes, when it rolls back; its control files are kept in `control`.
class LiveWriter {
 public:
  LiveWriter(const base::Path& control, const base::Path& db, std::string_view sql)
      : ready_(control / (control_name(db) + ".ready")),
        done_(control / (control_name(db) + ".done")) {
    const base::Path script = control / (control_name(db) + ".writer.sql");
    write_bytes(script,
                fmt::format("{}\n.shell touch '{}'; n=0; while [ ! -e '{}' ] && [ $n -lt 600 ]; "
                            "do sleep 0.05; n=$((n+1)); done\nROLLBACK;\n",
                            sql, ready_.string(), done_.string()));
    const std::string command =
        fmt::format("cd '{}' && exec sqlite3 -batch '{}' < '{}'", db.parent_path().string(),
                    db.string(), script.string());
    writer_ = ::popen(command.c_str(), "r");
    for (int wait = 0; writer_ != nullptr && wait < 600 && !std::filesystem::exists(ready_);
         ++wait) {
      ::usleep(50000);
    }
  }
  LiveWriter(const LiveWriter&) = delete;
  LiveWriter& operator=(const LiveWriter&) = delete;
  ~LiveWriter() {
    if (writer_ == nullptr) return;
    write_bytes(done_, "");
    ::pclose(writer_);
  }

  bool waiting() const { return writer_ != nullptr && std::filesystem::exists(ready_); }

 private:
  static std::string control_name(const base::Path& db) {
    return db.parent_path().filename().string() + "-" + db.filename().string();
  }

  base::Path ready_;
  base::Path done_;
  std::FILE* writer_ = nullptr;
};

class SqliteToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "the sqlite3 tool is not on the PATH (scripts/setup installs it)";
    }
  }

  struct ToolRun {
    int status = 0;  // the shell's exit status
    std::string output;
  };

  // Runs the tool in the folder of `db` with `sql` as its input; `environment` is set for it.
  ToolRun run_tool(const base::Path& db, std::string_view sql, std::string_view environment = {}) {
    const base::Path script = dir_ / fmt::format("script-{}.sql", ++scripts_);
    const base::Path output = dir_ / fmt::format("output-{}.txt", scripts_);
    write_bytes(script, sql);
    const std::string command = fmt::format("cd '{}' && {} sqlite3 -batch '{}' < '{}' > '{}' 2>&1",
                                            db.parent_path().string(), environment, db.string(),
                                            script.string(), output.string());
    const int status = std::system(command.c_str());
    return ToolRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_bytes(output)};
  }

  // The tool's output for `sql` on `db`, which must succeed.
  std::string run(const base::Path& db, std::string_view sql) {
    ToolRun done = run_tool(db, sql);
    EXPECT_EQ(done.status, 0) << done.output;
    return done.output;
  }

  // Runs `sql` on `db` until the tool is killed: at `kill_at` ("{call}:{n}:{path suffix}") or,
  // without it, by the script itself.
  void crash(const base::Path& db, std::string_view sql, std::string_view kill_at = {}) {
    const std::string environment =
        kill_at.empty()
            ? std::string{}
            : fmt::format("LD_PRELOAD='{}' VISTREL_KILL_AT='{}'", kKillAtCall.string(), kill_at);
    const ToolRun killed = run_tool(db, sql, environment);
    EXPECT_EQ(killed.status, kKilledStatus) << killed.output;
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

  // The summary of `db`, which leaves every file of its folder as it was.
  SqliteSummary summarize(const base::Path& db) {
    const auto before = folder_files(db.parent_path());
    auto summary = summarize_sqlite_file(db);
    EXPECT_TRUE(summary) << summary.error().text();
    EXPECT_EQ(folder_files(db.parent_path()), before);
    return summary ? *summary : SqliteSummary{};
  }

  // A folder of its own for the files of one case.
  base::Path case_folder(std::string_view name) {
    const base::Path folder = dir_ / name;
    std::filesystem::create_directory(folder);
    return folder;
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
    EXPECT_TRUE(summary.applied.empty());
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
  EXPECT_EQ(summary.applied, std::vector{SqliteLayer::wal});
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

TEST_F(SqliteToolWalTest, LogPaddedPastTheSizeLimitIsReadByItsFrames) {
  std::string padded = wal_;
  padded.resize(SQLITE_WAL_READ_LIMIT + 1, '\0');
  write_bytes(dir_ / "snap.db-wal", padded);
  const SqliteSummary summary = summarize(dir_ / "snap.db");
  EXPECT_EQ(summary.applied, std::vector{SqliteLayer::wal});
  EXPECT_EQ(summary.tables, (Tables{{"a", 3}, {"c", 300}}));
}

// Logs of more than the read limit, left by a writer killed after its last statement.
TEST_F(SqliteToolTest, LogsPastTheSizeLimitAreReadByTheirCurrentFrames) {
  constexpr std::string_view kFill =
      "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;\n"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000)"
      "  INSERT INTO t1 SELECT hex(randomblob(150)) FROM n;\n";
  constexpr std::string_view kKill = ".shell kill -9 $PPID\n";
  const base::Path restarted = case_folder("restarted") / "app.db";
  make("restarted/app.db", "CREATE TABLE t1 (x);");
  // The checkpoint lets the next commit start the log again from its start, with new salts.
  crash(restarted,
        fmt::format("{}PRAGMA wal_checkpoint;\nINSERT INTO t1 VALUES (1), (2), (3), (4), "
                    "(5);\n{}",
                    kFill, kKill));
  const base::Path growing = case_folder("growing") / "app.db";
  make("growing/app.db", "CREATE TABLE t1 (x); INSERT INTO t1 VALUES (0);");
  crash(growing, fmt::format("{}{}", kFill, kKill));
  for (const base::Path& db : {restarted, growing}) {
    ASSERT_GT(std::filesystem::file_size(db.string() + "-wal"), SQLITE_WAL_READ_LIMIT);
  }

  const SqliteSummary current = summarize(restarted);
  EXPECT_EQ(current.tables, (Tables{{"t1", 60005}}));
  EXPECT_EQ(current.tables, counted_by_tool(restarted));
  EXPECT_EQ(current.applied, std::vector{SqliteLayer::wal});
  // Its commits go on past the limit: the last of them is not read.
  const SqliteSummary cut = summarize(growing);
  EXPECT_EQ(cut.unread, SqliteLayer::wal);
  EXPECT_TRUE(cut.tables.empty());
  EXPECT_EQ(counted_by_tool(growing), (Tables{{"t1", 60001}}));
  auto item = inspect_storage_file(growing.parent_path(), growing, std::nullopt);
  ASSERT_TRUE(item && *item);
  EXPECT_EQ((*item)->value, "(unread)");
  EXPECT_EQ((*item)->flags.back(), "wal_unread");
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
    writer_.emplace(
        dir_.path(), dir_ / "hot.db",
        "PRAGMA cache_size = 10; BEGIN; CREATE TABLE v (x);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)"
        "  INSERT INTO t SELECT hex(randomblob(8)) FROM n;");
    ASSERT_TRUE(writer_->waiting());
    journal_ = read_bytes(dir_ / "hot.db-journal");
  }

  void TearDown() override { writer_.reset(); }

  std::optional<LiveWriter> writer_;
  std::string journal_;
};

TEST_F(SqliteToolJournalTest, AWritersOpenTransactionIsNotCounted) {
  const std::string database = read_bytes(dir_ / "hot.db");
  const SqliteSummary summary = summarize(dir_ / "hot.db");
  EXPECT_EQ(summary.applied, std::vector{SqliteLayer::journal});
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
  EXPECT_EQ(summary.unread, SqliteLayer::journal);
  EXPECT_TRUE(summary.tables.empty());
}

// Writers killed at a chosen call; each case's files are made in a folder of their own, and
// every database there must read as the tool reads a copy of it.
TEST_F(SqliteToolTest, CrashedTransactionsReadAsTheToolRecoversThem) {
  constexpr std::string_view kTwoDatabases =
      "ATTACH 'b.db' AS b; CREATE TABLE t (x); INSERT INTO t VALUES (1), (2), (3);"
      "CREATE TABLE b.u (x); INSERT INTO b.u VALUES (1);";
  constexpr std::string_view kOverBoth =
      "ATTACH 'b.db' AS b; BEGIN; INSERT INTO t VALUES (4), (5), (6); INSERT INTO b.u VALUES (2);"
      "COMMIT;";
  struct Case {
    const char* name;
    std::string_view setup;
    std::string_view crash;
    const char* kill_at;
    std::vector<std::pair<std::string, Tables>> databases;
    std::vector<SqliteLayer> applied;
    std::uint32_t page_size;
  };
  const Case cases[] = {
      {"vacuum to a larger page size, killed mid-write",
       "PRAGMA page_size = 1024; CREATE TABLE t1 (x);"
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)"
       "  INSERT INTO t1 SELECT hex(randomblob(8)) FROM n;",
       "PRAGMA page_size = 4096; VACUUM;",
       "pwrite64:60:/a.db",
       {{"a.db", {{"t1", 20000}}}},
       {SqliteLayer::journal},
       1024},
      {"a new database's first transaction, killed at its commit",
       "",
       "PRAGMA cache_size = 10; BEGIN; CREATE TABLE t (x);"
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000)"
       "  INSERT INTO t SELECT hex(randomblob(8)) FROM n; COMMIT;",
       "unlink:1:-journal",
       {{"a.db", {}}},
       {SqliteLayer::journal},
       4096},
      {"two databases, killed after the super-journal was deleted",
       kTwoDatabases,
       kOverBoth,
       "unlink:1:-journal",
       {{"a.db", {{"t", 6}}}, {"b.db", {{"u", 2}}}},
       {},
       4096},
      {"two databases, killed before the super-journal was deleted",
       kTwoDatabases,
       kOverBoth,
       "unlink:1:",
       {{"a.db", {{"t", 3}}}, {"b.db", {{"u", 1}}}},
       {SqliteLayer::journal},
       4096},
  };
  int number = 0;
  for (const Case& c : cases) {
    const base::Path folder = case_folder(fmt::format("case-{}", ++number));
    if (!c.setup.empty()) run(folder / "a.db", c.setup);
    crash(folder / "a.db", c.crash, c.kill_at);
    for (const auto& [name, tables] : c.databases) {
      const base::Path db = folder / name;
      ASSERT_TRUE(std::filesystem::exists(db.string() + "-journal")) << c.name;
      const SqliteSummary summary = summarize(db);
      EXPECT_EQ(summary.tables, tables) << c.name << ": " << name;
      EXPECT_EQ(summary.tables, counted_by_tool(db)) << c.name << ": " << name;
      EXPECT_EQ(summary.applied, c.applied) << c.name << ": " << name;
      EXPECT_EQ(summary.unread, std::nullopt) << c.name << ": " << name;
      EXPECT_EQ(summary.page_size, c.page_size) << c.name << ": " << name;
    }
  }
}

// A writer whose spilled pages have no journal on disk to undo them: its lock is all that says
// the file is not as committed.
TEST_F(SqliteToolTest, AWritersLockWithNoJournalOnDiskLeavesTheTablesUnread) {
  for (std::string_view mode : {"MEMORY", "OFF"}) {
    const base::Path db = case_folder(mode) / "app.db";
    run(db,
        "PRAGMA page_size = 1024; CREATE TABLE t (x);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 700)"
        "  INSERT INTO t SELECT hex(randomblob(8)) FROM n;");
    {
      const LiveWriter writer(dir_.path(), db,
                              fmt::format("PRAGMA journal_mode = {}; PRAGMA cache_size = 10; BEGIN;"
                                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                          "FROM n WHERE i < 3000)"
                                          "  INSERT INTO t SELECT hex(randomblob(8)) FROM n;",
                                          mode));
      ASSERT_TRUE(writer.waiting()) << mode;
      const SqliteSummary summary = summarize(db);
      EXPECT_EQ(summary.unread, SqliteLayer::write_lock) << mode;
      EXPECT_TRUE(summary.tables.empty()) << mode;
      EXPECT_NE(run_tool(db, "SELECT count(*) FROM t;").output.find("database is locked"),
                std::string::npos)
          << mode;
      auto item = inspect_storage_file(db.parent_path(), db, std::nullopt);
      ASSERT_TRUE(item && *item) << mode;
      EXPECT_EQ((*item)->value, "(unread)") << mode;
      EXPECT_EQ((*item)->flags.back(), "write_locked") << mode;
    }
    const SqliteSummary after = summarize(db);
    EXPECT_EQ(after.unread, std::nullopt) << mode;
    EXPECT_EQ(after.tables, counted_by_tool(db)) << mode;
  }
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
