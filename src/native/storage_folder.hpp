#pragma once

// Storage folders and files named by the user, described read-only as storage items: one per
// file with its size and modification time, or a database's tables and row counts. The walk is
// bounded in depth, files examined and items kept, never follows a link and skips protected
// paths.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/path_text.hpp"
#include "base/result.hpp"
#include "core/collect_error.hpp"
#include "model/snapshot.hpp"
#include "native/sqlite.hpp"

namespace vistrel::native {

inline constexpr std::size_t STORAGE_MAX_FILES = 1000;
inline constexpr std::size_t STORAGE_MAX_DEPTH = 6;
inline constexpr std::size_t MAX_STORAGE_SCAN_ITEMS = 500;
inline constexpr std::uint64_t SQLITE_PROBE_SIZE = 100;

struct StorageScan {
  std::vector<model::StorageItem> items;  // sorted by storage_item_order
  std::uint64_t total_count = 0;          // items produced, never below items.size()
  bool truncated = false;

  friend bool operator==(const StorageScan&, const StorageScan&) = default;
};

// What one inspection shares across the folders it walks.
struct StorageWalk {
  std::size_t limit = MAX_STORAGE_SCAN_ITEMS;
  std::size_t files_examined = 0;
  std::uint64_t item_total = 0;
  bool truncated = false;
  std::vector<model::StorageItem> items;

  // Counts the item and keeps it while fewer than `limit` are kept.
  void add(model::StorageItem item);
};

// Every path is checked against the denylist before anything is read. Missing paths and links
// are skipped silently; only unreadable metadata fails (`Io`).
base::Result<StorageScan, core::CollectError> inspect_storage_paths(
    const std::vector<base::Path>& paths, std::size_t limit);

// The items of `dir` and its subfolders below the named folder `root`; `depth` 0 is the named
// folder itself.
base::Result<void, core::CollectError> walk_storage_dir(const base::Path& root,
                                                        const base::Path& dir,
                                                        const std::optional<std::string>& scope,
                                                        std::size_t depth, StorageWalk& walk);

// None for database companions ("-wal", "-shm", "-journal"); a file with the SQLite header
// becomes a `sqlite_table` item (its tables "(unread)" with a flag saying why when they cannot
// be read as committed), anything else a `file` item.
base::Result<std::optional<model::StorageItem>, core::CollectError> inspect_storage_file(
    const base::Path& root, const base::Path& file, const std::optional<std::string>& scope);

// "512B", "1.5KB", "12.3MB" (no larger unit).
std::string format_byte_size(std::uint64_t bytes);
// "{name}({rows})" per table.
std::vector<std::string> format_sqlite_tables(
    const std::vector<std::pair<std::string, std::uint64_t>>& tables);
// Kind, scope (absent first), key, value; flags are not compared.
std::strong_ordering storage_item_order(const model::StorageItem& a, const model::StorageItem& b);

}  // namespace vistrel::native
