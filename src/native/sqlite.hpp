#pragma once

// Which user tables a SQLite database holds and how many rows each has, read from the file (with
// its write-ahead log or rollback journal) without any database library. Nothing from the file is
// trusted: every length, offset and page number is bounds-checked, and every walk is bounded by
// visited sets and page budgets, so a damaged or hostile file costs a fixed amount of work.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/fs.hpp"
#include "base/result.hpp"
#include "core/collect_error.hpp"
#include "native/sqlite_journal.hpp"
#include "native/sqlite_wal.hpp"

namespace vistrel::native {

inline constexpr std::size_t SQLITE_PAGE_BUDGET = 50000;
inline constexpr std::size_t SQLITE_MAX_TABLES = 256;

struct SqliteSummary {
  std::vector<std::pair<std::string, std::uint64_t>> tables;  // name and rows, sorted by name
  std::uint64_t file_size = 0;                                // of the database file alone
  std::uint32_t page_size = 0;
  bool has_wal = false;  // committed log pages overlay the file
  // Applied: a rollback journal's original pages and size stand for the file's; Unread: a journal
  // that could not be read whole kept the tables unread.
  SqliteJournal::State journal = SqliteJournal::State::Absent;
  bool truncated = false;  // a bound cut the schema walk, the row counts or the table list

  friend bool operator==(const SqliteSummary&, const SqliteSummary&) = default;
};

// A reader over bytes in memory, which must outlive it.
SqliteReadAt sqlite_memory_reader(std::string_view bytes);

// The open database while it is read.
struct SqliteFile {
  WalIndex wal;
  SqliteJournal journal;
  SqliteReadAt read_at;
  std::uint64_t file_size = 0;
  std::uint32_t page_size = 0;
  std::uint32_t usable_size = 0;  // page size minus the reserved bytes of each page
};

struct SqliteSchemaEntry {
  std::string name;
  std::uint32_t root_page = 0;

  friend bool operator==(const SqliteSchemaEntry&, const SqliteSchemaEntry&) = default;
};

// The path checks of a database, then the summary of its file and log. Denials come back
// unchanged; links and non-regular files are `Unsupported`, file failures `Io`, a file that is
// no database or refers outside itself `Protocol`.
base::Result<SqliteSummary, core::CollectError> summarize_sqlite_file(const base::Path& path);

// The summary of database bytes reachable through `read_at`, `shown_path` naming it in the
// messages; `load_wal` and `load_journal`, when given, get the page size and give the overlays.
base::Result<SqliteSummary, core::CollectError> summarize_sqlite_source(
    std::string_view shown_path, std::uint64_t file_size, const SqliteReadAt& read_at,
    const std::function<WalIndex(std::uint32_t)>& load_wal,
    const std::function<SqliteJournal(std::uint32_t)>& load_journal = {});

// True only when the path passes the database path checks and starts with the SQLite magic.
bool has_sqlite_header(const base::Path& path);

// The user tables of the schema b-tree in schema order; sets `truncated` when the walk's page
// budget ran out.
base::Result<std::vector<SqliteSchemaEntry>, core::CollectError> read_sqlite_schema(
    const SqliteFile& file, bool& truncated);

// One page from the log overlay, the journal or the file, page-size bytes (zero-filled past the
// file's end); a journal's size bounds the pages.
base::Result<std::string, core::CollectError> read_sqlite_page(const SqliteFile& file,
                                                               std::uint32_t page);

}  // namespace vistrel::native
