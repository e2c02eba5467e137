#pragma once

// Which user tables a SQLite database holds and how many rows each has, read from the file as
// last committed (with its rollback journal or write-ahead log laid over it) without any
// database library. Nothing from the files is trusted: every length, offset and page number is
// bounds-checked, and every walk is bounded by visited sets and page budgets, so a damaged or
// hostile file costs a fixed amount of work.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/path_text.hpp"
#include "base/result.hpp"
#include "core/collect_error.hpp"
#include "native/sqlite_files.hpp"
#include "native/sqlite_overlay.hpp"

namespace vistrel::native {

inline constexpr std::size_t SQLITE_MAX_TABLES = 256;

struct SqliteSummary {
  std::vector<std::pair<std::string, std::uint64_t>> tables;  // name and rows, sorted by name
  std::uint64_t file_size = 0;                                // of the database file alone
  std::uint32_t page_size = 0;                                // as committed
  std::vector<SqliteLayer> applied;   // the overlays laid over the file, in the order laid
  std::optional<SqliteLayer> unread;  // what left the tables unread (none of them is listed)
  bool truncated = false;  // a bound cut the schema walk, the row counts or the table list

  friend bool operator==(const SqliteSummary&, const SqliteSummary&) = default;
};

// The open database while it is read.
struct SqliteFile {
  SqliteSource database;
  std::vector<SqliteOverlay> overlays;  // the last laid is consulted first
  std::uint32_t page_size = 0;
  std::uint32_t usable_size = 0;  // page size minus the reserved bytes of each page
};

struct SqliteSchemaEntry {
  std::string name;
  std::uint32_t root_page = 0;

  friend bool operator==(const SqliteSchemaEntry&, const SqliteSchemaEntry&) = default;
};

// The path checks of a database, then the summary of its files. Denials come back unchanged;
// links and non-regular files are `Unsupported`, file failures `Io`, a file that is no database
// or refers outside itself `Protocol`.
base::Result<SqliteSummary, core::CollectError> summarize_sqlite_file(const base::Path& path);

// The summary of the database in `files`, `shown_path` naming it in the messages: the header of
// the file, then each kind of overlay in turn, then the committed header, schema and rows.
base::Result<SqliteSummary, core::CollectError> summarize_sqlite(std::string_view shown_path,
                                                                 SqliteFiles& files);

// True only when the path passes the database path checks and starts with the SQLite magic.
bool has_sqlite_header(const base::Path& path);

// The user tables of the schema b-tree in schema order; sets `truncated` when the walk's page
// budget ran out.
base::Result<std::vector<SqliteSchemaEntry>, core::CollectError> read_sqlite_schema(
    const SqliteFile& file, bool& truncated);

// One page, page-size bytes, from the last overlay holding it or else the file (zero-filled
// past the file's end); the last overlay's size bounds the pages.
base::Result<std::string, core::CollectError> read_sqlite_page(const SqliteFile& file,
                                                               std::uint32_t page);

}  // namespace vistrel::native
