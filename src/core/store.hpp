#pragma once

// The local snapshot store: saved captures as "{id}.json" and "{id}.txt" in the folder
// "snapshots" under the store root, listed, looked up and pruned by age and total size.
//
// The store object holds only its root, its pruning policy and its clock; every operation reads
// the folder anew. Operations are meant for one thread at a time. Failures are StoreError values;
// nothing is printed.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/os_error.hpp"
#include "base/result.hpp"
#include "base/time.hpp"
#include "model/records.hpp"
#include "model/snapshot.hpp"

namespace vistrel::core {

inline constexpr std::string_view STORE_FOLDER_NAME = ".vistrel";
inline constexpr std::string_view SNAPSHOTS_FOLDER_NAME = "snapshots";
inline constexpr std::uint64_t MAX_SNAPSHOT_READ_BYTES = 8388608;
// Larger age limits are treated as this many days.
inline constexpr std::uint64_t GC_MAX_DAYS = 36500;
// Temporary files not written to for longer than this are left over from a stopped program.
inline constexpr std::int64_t STALE_TEMP_AGE_SECONDS = 3600;

struct GcPolicy {
  std::uint64_t days = 0;
  std::uint64_t max_bytes = 0;
};

inline constexpr GcPolicy DEFAULT_GC_POLICY{7, 209715200};

// Where the store asks for the current UTC time when it saves and prunes. Implementations must
// be safe to share between copies of a store.
class StoreClock {
 public:
  virtual ~StoreClock() = default;
  virtual base::UtcTime now() const = 0;
};

class SystemClock final : public StoreClock {
 public:
  base::UtcTime now() const override;
};

struct SnapshotStore {
  // Pruning after every save; absent turns it off.
  std::optional<GcPolicy> auto_gc = DEFAULT_GC_POLICY;
  std::filesystem::path root;
  std::shared_ptr<const StoreClock> clock = std::make_shared<SystemClock>();
};

struct StoreError {
  enum class Kind { HomeDirUnavailable, Io, Json, InvalidPath };

  Kind kind = Kind::Io;
  base::OsError os;     // Io
  std::string message;  // Json: the reader's or writer's text; InvalidPath: what was refused

  static StoreError home_dir_unavailable();
  static StoreError io(base::OsError os);
  static StoreError json(std::string message);
  static StoreError invalid_path(std::string message);

  std::string text() const;
};

template <class T>
using StoreResult = base::Result<T, StoreError>;

// A store at the profile folder's ".vistrel"; creates nothing on disk.
StoreResult<SnapshotStore> store_open_default();
// A store at `root` with the default policy and the system clock; creates nothing on disk.
SnapshotStore store_new(std::filesystem::path root);
// "{root}/snapshots".
std::filesystem::path store_snapshots_dir(const SnapshotStore& store);

// Saves the snapshot as pretty JSON and `text` (its rendered form) under a new id, then prunes
// when the store has a policy (pruning errors are ignored). The text file is placed first and
// the JSON file last, so that listings see the id only once it is whole; when the JSON file
// cannot be placed, the text file is removed again.
StoreResult<model::HistoryEntry> store_save(const SnapshotStore& store,
                                            const model::Snapshot& snapshot, std::string_view text);

// Saved snapshots, newest first: ids with both their files, at most `limit` of them. An entry
// whose JSON cannot be read is listed without label and kind.
StoreResult<std::vector<model::HistoryEntry>> store_history(const SnapshotStore& store,
                                                            std::optional<std::size_t> limit);

struct LatestSnapshot {
  model::HistoryEntry entry;
  model::Snapshot snapshot;
};

// The newest snapshot with both files saved under slugify(key). When that one cannot be read,
// its error is the result: older snapshots are not tried.
StoreResult<std::optional<LatestSnapshot>> store_latest_for_key(const SnapshotStore& store,
                                                                std::string_view key);

// Removes stale temporary files and stale files of ids that are not whole pairs (counted as
// files, not snapshots), then snapshots older than `days` (at most 36500), then the oldest
// snapshots until the rest fit in `max_bytes`. Failed deletions are skipped.
StoreResult<model::GcReport> store_gc(const SnapshotStore& store, std::uint64_t days,
                                      std::uint64_t max_bytes);

// Reads a saved snapshot back: refuses links, junctions and anything but a regular file, and
// files over MAX_SNAPSHOT_READ_BYTES.
StoreResult<model::Snapshot> store_read_snapshot(const std::filesystem::path& path);

}  // namespace vistrel::core
