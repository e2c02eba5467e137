#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/fs.hpp"
#include "base/saturating.hpp"
#include "core/store.hpp"
#include "core/store_names.hpp"
#include "core/store_scan.hpp"

namespace vistrel::core {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

struct Removed {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

// Deletes one file, reporting its size when the deletion succeeded.
std::optional<std::uint64_t> remove_counted(const base::Path& path) {
  base::Result<base::FileMetadata, base::OsError> metadata = base::symlink_metadata(path);
  std::uint64_t size = metadata ? metadata->size : 0;
  if (!base::remove_file(path)) return std::nullopt;
  return size;
}

Removed remove_entry_files(const StoreEntry& entry) {
  Removed removed;
  for (const std::optional<base::Path>& path : {entry.json_path, entry.txt_path}) {
    if (!path) continue;
    if (std::optional<std::uint64_t> size = remove_counted(*path)) {
      ++removed.files;
      removed.bytes = base::saturating_add(removed.bytes, *size);
    }
  }
  return removed;
}

void count_removed_files(Removed removed, model::GcReport& report) {
  report.removed_files += removed.files;
  report.freed_bytes = base::saturating_add(report.freed_bytes, removed.bytes);
}

void count_removed_snapshot(const StoreEntry& entry, model::GcReport& report) {
  ++report.removed_snapshots;
  count_removed_files(remove_entry_files(entry), report);
}

// Files left by a program stopped between creating a temporary file and renaming it.
void remove_stale_temporaries(const base::Path& dir, const std::vector<FolderFile>& files,
                              base::UtcTime stale_before, model::GcReport& report) {
  for (const FolderFile& file : files) {
    if (!is_temporary_name(file.name) || file.modified >= stale_before) continue;
    if (!base::remove_file(dir / base::path_from_utf8(file.name))) continue;
    count_removed_files(Removed{1, file.size_bytes}, report);
  }
}

// Ids with one file of their pair: a save under way while they are young, later the leftover of
// a program stopped while saving or pruning. They are not snapshots and go as temporaries do.
void remove_stale_half_pairs(const std::vector<StoreEntry>& entries, base::UtcTime stale_before,
                             model::GcReport& report) {
  for (const StoreEntry& entry : entries) {
    if (entry.is_whole() || entry.last_written >= stale_before) continue;
    count_removed_files(remove_entry_files(entry), report);
  }
}

base::UtcTime age_cutoff(base::UtcTime now, std::uint64_t days) {
  auto limited_days = static_cast<std::int64_t>(std::min(days, GC_MAX_DAYS));
  return base::add_seconds_saturating(now, -limited_days * kSecondsPerDay);
}

// Removes what is older than the cutoff, then the oldest until the rest fit in max_bytes.
void prune_entries(const std::vector<StoreEntry>& oldest_first, base::UtcTime cutoff,
                   std::uint64_t max_bytes, model::GcReport& report) {
  std::vector<const StoreEntry*> kept;
  for (const StoreEntry& entry : oldest_first) {
    if (entry.captured_at < cutoff) {
      count_removed_snapshot(entry, report);
    } else {
      kept.push_back(&entry);
    }
  }
  std::uint64_t total = 0;
  for (const StoreEntry* entry : kept) total = base::saturating_add(total, entry->size_bytes);
  std::size_t next = 0;
  for (; total > max_bytes && next < kept.size(); ++next) {
    count_removed_snapshot(*kept[next], report);
    total = base::saturating_sub(total, kept[next]->size_bytes);
  }
  report.remaining_snapshots = kept.size() - next;
  report.remaining_bytes = total;
}

}  // namespace

StoreResult<model::GcReport> store_gc(const SnapshotStore& store, std::uint64_t days,
                                      std::uint64_t max_bytes) {
  base::Path dir = store_snapshots_dir(store);
  StoreResult<std::optional<std::vector<FolderFile>>> files = list_snapshots_folder(dir);
  if (!files) return base::fail(std::move(files).error());
  if (!*files) return model::GcReport{};
  base::UtcTime now = store.clock->now();
  base::UtcTime stale_before = base::add_seconds_saturating(now, -STALE_TEMP_AGE_SECONDS);
  model::GcReport report;
  // One listing serves every pass: temporary names never parse as snapshot files.
  remove_stale_temporaries(dir, **files, stale_before, report);
  std::vector<StoreEntry> entries = group_store_entries(dir, **files);
  remove_stale_half_pairs(entries, stale_before, report);
  drop_half_pairs(entries);
  sort_oldest_first(entries);
  prune_entries(entries, age_cutoff(now, days), max_bytes, report);
  return report;
}

}  // namespace vistrel::core
