// The native file sources on this machine's disk: the SQLite summary of a 30 MB database made
// by the sqlite3 tool, a storage walk over 1000 small files, and the tail and parse of a
// 256 KB log.

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "base/fs.hpp"
#include "base/test_temp_dir.hpp"
#include "bench/timing.hpp"
#include "native/logs.hpp"
#include "native/sqlite.hpp"
#include "native/storage_folder.hpp"

namespace vistrel::bench {
namespace {

void write_plain(const base::Path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

void bench_sqlite_summary() {
  base::TestTempDir temp;
  const base::Path db = temp / "large.db";
  const base::Path script = temp / "make.sql";
  write_plain(script,
              "PRAGMA page_size = 4096; BEGIN;"
              "CREATE TABLE events (id INTEGER PRIMARY KEY, body TEXT);"
              "CREATE TABLE tags (name TEXT PRIMARY KEY, n INTEGER) WITHOUT ROWID;"
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 172000)"
              "  INSERT INTO events (body) SELECT hex(randomblob(80)) FROM n;"
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000)"
              "  INSERT INTO tags SELECT printf('tag-%06d', i), i FROM n;"
              "COMMIT;");
  const std::string command =
      fmt::format("sqlite3 '{}' < '{}' > /dev/null 2>&1", db.string(), script.string());
  if (std::system(command.c_str()) != 0) {
    fmt::print("summarize_sqlite_file: skipped, the sqlite3 tool is not on the PATH\n");
    return;
  }
  const std::uint64_t size = base::metadata(db)->size;
  std::size_t tables = 0;
  const double ms = median_ms([&] {
    auto summary = native::summarize_sqlite_file(db);
    if (!summary || summary->truncated) std::abort();
    tables = summary->tables.size();
  });
  report_ms(fmt::format("summarize_sqlite_file, {:.1f} MB, {} tables", size / 1048576.0, tables),
            ms, 50);
}

void bench_storage_walk() {
  base::TestTempDir temp;
  const base::Path root = temp / "app";
  base::make_directories(root / "nested").value();
  for (int i = 0; i < 1000; ++i) {
    write_plain((i % 4 == 0 ? root / "nested" : root) / fmt::format("file-{:04}.json", i),
                fmt::format("{{\"n\": {}}}", i));
  }
  const double ms = median_ms([&] {
    auto scan = native::inspect_storage_paths({root}, 500);
    if (!scan || scan->total_count != 1000) std::abort();
  });
  report_ms("inspect_storage_paths, 1000 small files", ms, 50);
}

void bench_log_tail() {
  base::TestTempDir temp;
  const base::Path log = temp / "app.log";
  std::string text;
  static constexpr const char* levels[] = {"INFO", "WARN", "ERROR", "DEBUG"};
  for (int i = 0; text.size() < 300 * 1024; ++i) {
    text +=
        fmt::format("2024-05-01T10:{:02}:{:02}.{:03}Z {} worker-{} handled request {} in {} ms\n",
                    i / 60 % 60, i % 60, i % 1000, levels[i % 4], i % 8, i, i % 97);
  }
  write_plain(log, text);
  const double ms = median_ms([&] {
    auto tail = native::tail_log_file(log, 500, native::LOG_TAIL_BYTES);
    if (!tail || tail->entries.size() != 500) std::abort();
  });
  report_ms("tail_log_file, last 256 KiB of a 300 KiB log", ms, 5);
}

}  // namespace
}  // namespace vistrel::bench

int main() {
  vistrel::bench::bench_sqlite_summary();
  vistrel::bench::bench_storage_walk();
  vistrel::bench::bench_log_tail();
  return 0;
}
