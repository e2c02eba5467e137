/*
 * Opens the store and reads its saved snapshots back. Listing and lookup both start from
 * whole_pairs_newest_first, which scans the folder and leaves only ids with both files, and then
 * read the JSON through store_read_snapshot. They differ on an unreadable file: the listing
 * carries on without its label and kind, while the lookup returns the error. Nothing is cached
 * between calls, so each one sees the folder as it is at that moment.
 */
#include "core/store.hpp"

#include <fmt/format.h>

#include <utility>

#include "base/fs.hpp"
#include "base/os_paths.hpp"
#include "core/store_names.hpp"
#include "core/store_scan.hpp"
#include "model/snapshot_json.hpp"

namespace vistrel::core {
namespace {

StoreError invalid_path(std::string_view what, const base::Path& path) {
  return StoreError::invalid_path(fmt::format("{}: {}", what, base::path_to_utf8_lossy(path)));
}

// json_path is dereferenced without a test, so the entry must be a whole pair. A null snapshot
// leaves label and kind unset.
model::HistoryEntry history_entry(const StoreEntry& entry, const model::Snapshot* snapshot) {
  model::HistoryEntry history{entry.id,         entry.slug,     to_utc_nanos(entry.captured_at),
                              *entry.json_path, entry.txt_path, entry.size_bytes,
                              std::nullopt,     std::nullopt};
  if (snapshot) {
    history.target_label = snapshot->target.label;
    history.target_kind = snapshot->target.kind;
  }
  return history;
}

// The entry as history lists it: label and kind when its JSON file reads back.
model::HistoryEntry read_history_entry(const StoreEntry& entry) {
  // Reads and parses the entire snapshot just for its label and kind, so a listing costs one file
  // read per entry. A failure turns into the null pointer passed below.
  StoreResult<model::Snapshot> snapshot = store_read_snapshot(*entry.json_path);
  return history_entry(entry, snapshot ? &*snapshot : nullptr);
}

// The saved snapshots: ids with both files.
StoreResult<std::vector<StoreEntry>> whole_pairs_newest_first(const SnapshotStore& store) {
  StoreResult<std::vector<StoreEntry>> entries = store_scan(store_snapshots_dir(store));
  if (!entries) return entries;
  // Half pairs go before callers see the list: they dereference json_path, and a limit must count
  // only whole snapshots.
  drop_half_pairs(*entries);
  sort_newest_first(*entries);
  return entries;
}

}  // namespace

base::UtcTime SystemClock::now() const { return base::utc_now(); }

// The braces follow the field order kind, os, message, and each factory fills just the field that
// its kind uses.
StoreError StoreError::home_dir_unavailable() { return {Kind::HomeDirUnavailable, {}, {}}; }
StoreError StoreError::io(base::OsError os) { return {Kind::Io, std::move(os), {}}; }
StoreError StoreError::json(std::string message) { return {Kind::Json, {}, std::move(message)}; }
StoreError StoreError::invalid_path(std::string message) {
  return {Kind::InvalidPath, {}, std::move(message)};
}

std::string StoreError::text() const {
  switch (kind) {
    case Kind::HomeDirUnavailable:
      return "unable to determine user home directory for ~/.vistrel";
    case Kind::Io:
      return fmt::format("I/O error: {}", os.text());
    case Kind::Json:
      return fmt::format("JSON serialization/deserialization error: {}", message);
    // Leaves the switch so that the return below serves this kind and the function ends with a
    // return on every path.
    case Kind::InvalidPath:
      break;
  }
  return fmt::format("invalid snapshot path: {}", message);
}

StoreResult<SnapshotStore> store_open_default() {
  std::optional<base::Path> home = base::home_dir();
  if (!home) return base::fail(StoreError::home_dir_unavailable());
  return store_new(*home / base::path_from_utf8(STORE_FOLDER_NAME));
}

SnapshotStore store_new(std::filesystem::path root) {
  SnapshotStore store;
  store.root = std::move(root);
  return store;
}

// Reading, pruning and loading by reference all take the folder from here, so they agree on where
// snapshots are.
std::filesystem::path store_snapshots_dir(const SnapshotStore& store) {
  return store.root / base::path_from_utf8(SNAPSHOTS_FOLDER_NAME);
}

StoreResult<model::Snapshot> store_read_snapshot(const std::filesystem::path& path) {
  // Every failure names the file, so that the user can find what to remove.
  const std::string shown = base::path_to_utf8_lossy(path);
  // Looks at the path itself without following a link, which is what lets the next test see one.
  // Links are tested before the file kind so that they get their own message.
  base::Result<base::FileMetadata, base::OsError> metadata = base::symlink_metadata(path);
  if (!metadata) return base::fail(StoreError::io(base::about(std::move(metadata).error(), shown)));
  if (metadata->is_link()) {
    return base::fail(invalid_path("refusing to follow symlinked snapshot", path));
  }
  // Anything but a regular file (a folder, a FIFO, a device) is refused before it is opened.
  if (metadata->kind != base::FileKind::Regular) {
    return base::fail(invalid_path("snapshot path is not a regular file", path));
  }
  base::Result<base::ReadOnlyFile, base::OsError> file = base::ReadOnlyFile::open(path);
  if (!file) return base::fail(StoreError::io(base::about(std::move(file).error(), shown)));
  // Reads one byte past the limit, so the size test below works on what was really read, even if
  // the file has grown since its metadata was taken.
  base::Result<std::string, base::OsError> bytes = file->read_prefix(MAX_SNAPSHOT_READ_BYTES + 1);
  if (!bytes) return base::fail(StoreError::io(base::about(std::move(bytes).error(), shown)));
  if (bytes->size() > MAX_SNAPSHOT_READ_BYTES) {
    return base::fail(invalid_path(
        fmt::format("snapshot exceeds maximum size of {} bytes", MAX_SNAPSHOT_READ_BYTES), path));
  }
  auto snapshot = model::parse_snapshot_json(*bytes);
  if (!snapshot) {
    return base::fail(StoreError::json(base::naming_subject(shown, snapshot.error().text())));
  }
  return std::move(*snapshot);
}

StoreResult<std::vector<model::HistoryEntry>> store_history(const SnapshotStore& store,
                                                            std::optional<std::size_t> limit) {
  StoreResult<std::vector<StoreEntry>> entries = whole_pairs_newest_first(store);
  if (!entries) return base::fail(std::move(entries).error());
  // Cutting the list before the loop means only listed entries are read: with 5 pairs and a limit
  // of 2, two files are opened. A limit of 0 gives an empty history, and an absent or larger one
  // keeps everything.
  if (limit && *limit < entries->size()) entries->resize(*limit);
  std::vector<model::HistoryEntry> history;
  history.reserve(entries->size());
  for (const StoreEntry& entry : *entries) history.push_back(read_history_entry(entry));
  return history;
}

StoreResult<std::optional<LatestSnapshot>> store_latest_for_key(const SnapshotStore& store,
                                                                std::string_view key) {
  // Entries carry slugs, so the key is converted the same way before comparing. Keys that give the
  // same slug share their snapshots.
  std::string wanted = slugify(key);
  StoreResult<std::vector<StoreEntry>> entries = whole_pairs_newest_first(store);
  if (!entries) return base::fail(std::move(entries).error());
  for (const StoreEntry& entry : *entries) {
    // The list is newest first, so the first match is the latest and the loop never goes past it.
    if (entry.slug != wanted) continue;
    StoreResult<model::Snapshot> snapshot = store_read_snapshot(*entry.json_path);
    if (!snapshot) return base::fail(std::move(snapshot).error());
    // Must come before the next line moves the snapshot away, since label and kind are copied from
    // it.
    model::HistoryEntry history = history_entry(entry, &*snapshot);
    return std::optional<LatestSnapshot>{LatestSnapshot{std::move(history), std::move(*snapshot)}};
  }
  // No match is a success holding an empty optional, which callers can tell apart from a failed
  // scan or read.
  return std::optional<LatestSnapshot>{};
}

}  // namespace vistrel::core
