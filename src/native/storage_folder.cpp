/*
 * Describes named files and folders as storage items. The denylist check on the named paths comes
 * first; then folders are walked recursively and each file is inspected, becoming a database item
 * when it has an SQLite header and a plain file item otherwise. One StorageWalk is passed through
 * the whole inspection, so the file budget, item limit and truncated flag are shared by the named
 * folders. Sorting happens once, at the end.
 */
#include "native/storage_folder.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "base/fs.hpp"
#include "base/text.hpp"
#include "base/time.hpp"
#include "core/denylist.hpp"

namespace vistrel::native {

namespace {

using core::CollectError;
using model::StorageItem;
using model::StorageKind;

// The suffix is compared in lower case, so "old.DB-Journal" counts too. A name that is not valid
// UTF-8 is not taken for a companion.
bool is_database_companion(const base::Path& file) {
  const std::optional<std::string> name = base::path_to_utf8_checked(file.filename());
  if (!name) return false;
  const std::string lower = base::ascii_lower(*name);
  return lower.ends_with("-wal") || lower.ends_with("-shm") || lower.ends_with("-journal");
}

bool has_database_extension(const base::Path& file) {
  const std::string extension = base::ascii_lower(base::path_to_utf8_lossy(file.extension()));
  static constexpr std::array<std::string_view, 4> kExtensions{".db", ".sdb", ".sqlite",
                                                               ".sqlite3"};
  return std::find(kExtensions.begin(), kExtensions.end(), extension) != kExtensions.end();
}

// Keys are relative to the named folder with forward slashes, such as "sub/c.txt". When `file` is
// `root` itself the relative path is ".", and the file's own name is used instead.
std::string item_key(const base::Path& root, const base::Path& file) {
  const base::Path relative = file.lexically_relative(root);
  std::string key = relative == "." ? std::string{} : base::path_to_utf8_lossy(relative);
  if (key.empty()) key = base::path_to_utf8_lossy(file.filename());
  std::replace(key.begin(), key.end(), '\\', '/');
  return key;
}

struct LayerFlags {
  std::string_view applied;
  std::string_view unread;
};

// A write lock is only ever a reason for not reading, so it has no applied flag and falls through
// to the last return.
LayerFlags layer_flags(SqliteLayer layer) {
  switch (layer) {
    case SqliteLayer::journal:
      return {"journal", "journal_unread"};
    case SqliteLayer::wal:
      return {"wal", "wal_unread"};
    case SqliteLayer::write_lock:
      break;
  }
  return {"", "write_locked"};
}

// A database whose summary failed is still shown as one, its tables unread.
StorageItem unread_database_item(std::uint64_t size, const CollectError& failure) {
  const bool malformed = failure.kind == CollectError::Kind::Protocol;
  return StorageItem{StorageKind::sqlite_table,
                     std::nullopt,
                     {},
                     "(unread)",
                     {format_byte_size(size), malformed ? "malformed" : "unreadable"}};
}

// None means there is no SQLite header, and the caller then makes a plain file item. A summary
// that fails still gives an item, so the database stays in the listing.
std::optional<StorageItem> database_item(const base::Path& file, std::uint64_t size) {
  if (!has_sqlite_header(file)) return std::nullopt;
  auto summary = summarize_sqlite_file(file);
  if (!summary) return unread_database_item(size, summary.error());
  StorageItem item;
  item.kind = StorageKind::sqlite_table;
  const std::vector<std::string> tables = format_sqlite_tables(summary->tables);
  // The unread state wins over the table list, so tables are not shown when a layer could not be
  // read.
  item.value = summary->unread  ? "(unread)"
               : tables.empty() ? "(0 tables)"
                                : fmt::format("{}", fmt::join(tables, ", "));
  // Flags keep a fixed order: size, applied layers, the unread reason, then "truncated".
  // Comparisons of whole items depend on it.
  item.flags.push_back(format_byte_size(summary->file_size));
  for (SqliteLayer layer : summary->applied) item.flags.emplace_back(layer_flags(layer).applied);
  if (summary->unread) item.flags.emplace_back(layer_flags(*summary->unread).unread);
  if (summary->truncated) item.flags.emplace_back("truncated");
  return item;
}

// The folder's own name, also for a path written with a trailing separator.
std::optional<std::string> folder_scope(const base::Path& folder) {
  return base::path_to_utf8_checked(base::last_component(folder));
}

}  // namespace

// Items past the limit are still counted: with limit 500 and 1000 items, 500 are kept and the
// total is 1000.
void StorageWalk::add(StorageItem item) {
  ++item_total;
  if (items.size() < limit) {
    items.push_back(std::move(item));
  } else {
    truncated = true;
  }
}

// The unit is chosen before rounding, so 1048575 bytes gives "1024.0KB" rather than "1.0MB".
std::string format_byte_size(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{}B", bytes);
  if (bytes < 1048576) return fmt::format("{:.1f}KB", static_cast<double>(bytes) / 1024.0);
  return fmt::format("{:.1f}MB", static_cast<double>(bytes) / 1048576.0);
}

std::vector<std::string> format_sqlite_tables(
    const std::vector<std::pair<std::string, std::uint64_t>>& tables) {
  std::vector<std::string> texts;
  texts.reserve(tables.size());
  for (const auto& [name, rows] : tables) texts.push_back(fmt::format("{}({})", name, rows));
  return texts;
}

std::strong_ordering storage_item_order(const StorageItem& a, const StorageItem& b) {
  if (auto order = a.kind <=> b.kind; order != 0) return order;
  if (auto order = a.scope <=> b.scope; order != 0) return order;
  if (auto order = a.key <=> b.key; order != 0) return order;
  return a.value <=> b.value;
}

base::Result<std::optional<StorageItem>, CollectError> inspect_storage_file(
    const base::Path& root, const base::Path& file, const std::optional<std::string>& scope) {
  if (is_database_companion(file)) return std::optional<StorageItem>{};
  const std::string key = item_key(root, file);
  auto metadata = base::symlink_metadata(file);
  if (!metadata) {
    return base::fail(
        CollectError::io(base::about(metadata.error(), base::path_to_utf8_lossy(file))));
  }
  std::optional<StorageItem> item;
  // A database extension gets the header probe at any size; other names need at least 100 bytes. A
  // 1024-byte "cache" is probed, a 12-byte "b.txt" is not.
  if (has_database_extension(file) || metadata->size >= SQLITE_PROBE_SIZE) {
    item = database_item(file, metadata->size);
  }
  if (!item) {
    item.emplace();
    item->kind = StorageKind::file;
    item->value = fmt::format("{}, mtime={}", format_byte_size(metadata->size),
                              base::format_rfc3339_seconds(metadata->modified));
  }
  // Set here for both kinds of item, since `database_item` fills in neither field.
  item->scope = scope;
  item->key = key;
  return item;
}

base::Result<void, CollectError> walk_storage_dir(const base::Path& root, const base::Path& dir,
                                                  const std::optional<std::string>& scope,
                                                  std::size_t depth, StorageWalk& walk) {
  auto entries = base::list_directory(dir);
  // A folder that cannot be listed adds no items and does not fail the inspection.
  if (!entries) return {};
  for (const base::DirEntry& entry : *entries) {
    // The count is shared by all recursion levels and named folders, and is tested before each
    // entry. Once 1000 files are examined, any further entry marks the scan truncated, even a
    // folder.
    if (walk.files_examined >= STORAGE_MAX_FILES) {
      walk.truncated = true;
      return {};
    }
    const base::Path path = dir / entry.name;
    // Tested before descending, so nothing below a denied folder is listed.
    if (core::is_denied_path_text(base::path_to_utf8_lossy(path))) continue;
    if (!entry.metadata || entry.metadata->is_link()) continue;
    if (entry.metadata->kind == base::FileKind::Directory) {
      // The named folder is depth 0, so files up to six folders down are seen; a folder found at
      // depth 6 is not entered.
      if (depth >= STORAGE_MAX_DEPTH) {
        walk.truncated = true;
        continue;
      }
      if (auto walked = walk_storage_dir(root, path, scope, depth + 1, walk); !walked) {
        return walked;
      }
      continue;
    }
    // Companions use up the budget too, although they give no item.
    ++walk.files_examined;
    auto item = inspect_storage_file(root, path, scope);
    if (!item) return base::fail(std::move(item).error());
    if (*item) walk.add(std::move(**item));
  }
  return {};
}

base::Result<StorageScan, CollectError> inspect_storage_paths(const std::vector<base::Path>& paths,
                                                              std::size_t limit) {
  // A separate pass over all paths, so one denied path refuses the whole call before any other
  // path is looked at.
  for (const base::Path& path : paths) {
    if (auto denied = core::check_path_denied(path); !denied) return base::fail(denied.error());
  }
  StorageWalk walk;
  // A caller may lower the limit but not raise it: 10000 becomes 500.
  walk.limit = std::min(limit, MAX_STORAGE_SCAN_ITEMS);
  for (const base::Path& path : paths) {
    if (!base::metadata(path)) continue;
    // The path's own metadata, needed to recognise a link and skip it.
    auto own = base::symlink_metadata(path);
    if (!own) {
      return base::fail(CollectError::io(base::about(own.error(), base::path_to_utf8_lossy(path))));
    }
    if (own->is_link()) continue;
    if (own->kind == base::FileKind::Directory) {
      if (auto walked = walk_storage_dir(path, path, folder_scope(path), 0, walk); !walked) {
        return base::fail(walked.error());
      }
      continue;
    }
    // A named file serves as its own root, so its key is its file name, and it has no scope.
    auto item = inspect_storage_file(path, path, std::nullopt);
    if (!item) return base::fail(std::move(item).error());
    if (*item) walk.add(std::move(**item));
  }
  // The limit has already been applied, so this orders the kept items but does not choose them.
  std::stable_sort(
      walk.items.begin(), walk.items.end(),
      [](const StorageItem& a, const StorageItem& b) { return storage_item_order(a, b) < 0; });
  StorageScan scan;
  scan.total_count = std::max<std::uint64_t>(walk.item_total, walk.items.size());
  scan.truncated = walk.truncated;
  scan.items = std::move(walk.items);
  return scan;
}

}  // namespace vistrel::native
