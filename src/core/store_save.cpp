#include <string>
#include <string_view>
#include <utility>

#include "base/atomic_write.hpp"
#include "base/fs.hpp"
#include "core/store.hpp"
#include "core/store_names.hpp"
#include "core/store_scan.hpp"
#include "model/snapshot_json.hpp"

namespace vistrel::core {
namespace {

// Extensions that make an id taken. ".vistrel.txt" counts too, so that a new id never joins the
// files of an older one.
constexpr std::string_view kIdFileExtensions[] = {".json", ".txt", ".vistrel.txt"};

base::Path file_of(const base::Path& dir, std::string_view id, std::string_view extension) {
  return dir / base::path_from_utf8(std::string(id) + std::string(extension));
}

bool id_taken(const base::Path& dir, std::string_view id) {
  for (std::string_view extension : kIdFileExtensions) {
    if (base::symlink_metadata(file_of(dir, id, extension))) return true;
  }
  return false;
}

std::string choose_id(const base::Path& dir, std::string_view time, std::string_view slug) {
  std::string id = store_id(time, slug);
  for (unsigned n = 1; id_taken(dir, id); ++n) {
    if (n > MAX_COLLISION_SUFFIX) return store_id_sequenced(time, base::next_file_sequence(), slug);
    id = store_id_numbered(time, n, slug);
  }
  return id;
}

StoreError store_error(base::AtomicWriteError error) {
  if (error.kind == base::AtomicWriteError::Kind::InvalidPath) {
    return StoreError::invalid_path(std::move(error.path));
  }
  return StoreError::io(std::move(error.os));
}

StoreResult<void> write_file(const base::Path& path, std::string_view bytes) {
  base::Result<void, base::AtomicWriteError> written = base::write_file_atomic(path, bytes);
  if (!written) return base::fail(store_error(std::move(written).error()));
  return {};
}

}  // namespace

StoreResult<model::HistoryEntry> store_save(const SnapshotStore& store,
                                            const model::Snapshot& snapshot,
                                            std::string_view text) {
  base::Path dir = store_snapshots_dir(store);
  if (auto created = base::make_directories(dir); !created) {
    return base::fail(StoreError::io(std::move(created).error()));
  }
  base::UtcTime now = store.clock->now();
  std::string slug = snapshot_target_key(snapshot);
  std::string id = choose_id(dir, base::format_store_id_time(now), slug);
  std::string json = model::snapshot_serialize_pretty(snapshot);
  base::Path json_path = file_of(dir, id, ".json");
  base::Path txt_path = file_of(dir, id, ".txt");
  if (auto written = write_file(json_path, json); !written) return base::fail(written.error());
  if (auto written = write_file(txt_path, text); !written) return base::fail(written.error());
  if (store.auto_gc) (void)store_gc(store, store.auto_gc->days, store.auto_gc->max_bytes);
  return model::HistoryEntry{std::move(id),         std::move(slug),     to_utc_nanos(now),
                             std::move(json_path),  std::move(txt_path), json.size() + text.size(),
                             snapshot.target.label, snapshot.target.kind};
}

}  // namespace vistrel::core
