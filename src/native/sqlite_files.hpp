#pragma once

// The files of one SQLite database as the reader sees them: the database file, the companions
// beside it ("-journal", "-wal"), the files a journal names, and whether a writer holds the
// database's lock. One interface serves the file system and bytes in memory (tests, fuzzing).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/os_error.hpp"
#include "base/path_text.hpp"
#include "base/result.hpp"
#include "core/collect_error.hpp"

namespace vistrel::native {

// Reads `length` bytes at `offset`, fewer only at the end of the data.
using SqliteReadAt =
    std::function<base::Result<std::size_t, base::OsError>(std::uint64_t, char*, std::size_t)>;

// One file's bytes and size.
struct SqliteSource {
  SqliteReadAt read_at;
  std::uint64_t size = 0;

  // `length` bytes at `offset`, fewer only at the end of the data.
  base::Result<std::string, base::OsError> read(std::uint64_t offset, std::size_t length) const;
};

// Sources stay readable while the object that gave them lives; one thread at a time.
class SqliteFiles {
 public:
  virtual ~SqliteFiles() = default;

  virtual SqliteSource database() const = 0;
  // The file "{database}{suffix}": none when nothing is there, an error when something is there
  // that cannot be opened.
  virtual base::Result<std::optional<SqliteSource>, core::CollectError> companion(
      std::string_view suffix) = 0;
  // Whether anything is at `path` (a file named by a journal), links followed.
  virtual bool exists(std::string_view path) const = 0;
  // True when another process holds the database's exclusive lock, the one a writer takes before
  // it changes the file; false when none does or the lock cannot be seen.
  virtual bool write_locked() const = 0;
};

// A database's files as bytes in memory; the viewed bytes must outlive the object.
class MemorySqliteFiles final : public SqliteFiles {
 public:
  explicit MemorySqliteFiles(std::string_view database) : database_(database) {}

  std::map<std::string, std::string_view, std::less<>> companions;  // by suffix
  std::set<std::string, std::less<>> existing_paths;
  bool locked = false;

  SqliteSource database() const override;
  base::Result<std::optional<SqliteSource>, core::CollectError> companion(
      std::string_view suffix) override;
  bool exists(std::string_view path) const override;
  bool write_locked() const override;

 private:
  std::string_view database_;
};

// The database at `path` opened under the named-file checks (denials unchanged; links and
// non-regular files `Unsupported`, file failures `Io`); companions are opened under the same
// checks when asked for.
base::Result<std::unique_ptr<SqliteFiles>, core::CollectError> open_sqlite_files(
    const base::Path& path);

}  // namespace vistrel::native
