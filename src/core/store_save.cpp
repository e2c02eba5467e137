#include <optional>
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

// The ids a save tries, in order: the plain one, the numbered ones, then sequenced ones. Ids with
// a file of theirs are passed over; a sequenced id is only tried.
class IdCandidates {
 public:
  IdCandidates(base::Path dir, std::string time, std::string slug)
      : dir_(std::move(dir)), time_(std::move(time)), slug_(std::move(slug)) {}

  std::string next() {
    while (next_suffix_ <= MAX_COLLISION_SUFFIX) {
      unsigned n = next_suffix_++;
      std::string id = n == 0 ? store_id(time_, slug_) : store_id_numbered(time_, n, slug_);
      if (!id_taken(dir_, id)) return id;
    }
    return store_id_sequenced(time_, base::next_file_sequence(), slug_);
  }

 private:
  base::Path dir_;
  std::string time_;
  std::string slug_;
  unsigned next_suffix_ = 0;
};

StoreError store_error(base::AtomicWriteError error) {
  if (error.kind == base::AtomicWriteError::Kind::InvalidPath) {
    return StoreError::invalid_path(std::move(error.path));
  }
  return StoreError::io(std::move(error.os));
}

bool name_taken(const base::AtomicWriteError& error) {
  return error.kind == base::AtomicWriteError::Kind::Io && base::is_already_exists(error.os);
}

StoreResult<void> stage(std::optional<base::StagedFile>& staged, const base::Path& path,
                        std::string_view bytes) {
  if (staged) return {};
  auto written = base::StagedFile::write(path, bytes);
  if (!written) return base::fail(store_error(std::move(written).error()));
  staged.emplace(std::move(*written));
  return {};
}

// Another save may take the same id at the same moment, so the files are moved to their names
// without replacing: the id belongs to whoever placed its text file, and the loser tries the
// next id. The JSON file is placed last, so that listings see only whole pairs.
StoreResult<std::string> place_pair(const base::Path& dir, IdCandidates& ids, std::string_view json,
                                    std::string_view text) {
  std::optional<base::StagedFile> json_file;
  std::optional<base::StagedFile> text_file;
  for (;;) {
    std::string id = ids.next();
    base::Path json_path = file_of(dir, id, ".json");
    base::Path txt_path = file_of(dir, id, ".txt");
    if (auto staged = stage(json_file, json_path, json); !staged) return base::fail(staged.error());
    if (auto staged = stage(text_file, txt_path, text); !staged) return base::fail(staged.error());
    if (auto placed = text_file->place_new(txt_path); !placed) {
      if (name_taken(placed.error())) continue;
      return base::fail(store_error(std::move(placed).error()));
    }
    text_file.reset();
    auto placed = json_file->place_new(json_path);
    if (placed) return id;
    // The JSON file could not follow (another one sits there, or the move failed): our text
    // file gives the id up, so that no half pair stays behind.
    (void)base::remove_file(txt_path);
    if (!name_taken(placed.error())) return base::fail(store_error(std::move(placed).error()));
  }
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
  std::string json = model::snapshot_serialize_pretty(snapshot);
  IdCandidates ids(dir, base::format_store_id_time(now), slug);
  auto placed = place_pair(dir, ids, json, text);
  if (!placed) return base::fail(std::move(placed).error());
  std::string id = std::move(*placed);
  base::Path json_path = file_of(dir, id, ".json");
  base::Path txt_path = file_of(dir, id, ".txt");
  if (store.auto_gc) (void)store_gc(store, store.auto_gc->days, store.auto_gc->max_bytes);
  return model::HistoryEntry{std::move(id),         std::move(slug),     to_utc_nanos(now),
                             std::move(json_path),  std::move(txt_path), json.size() + text.size(),
                             snapshot.target.label, snapshot.target.kind};
}

}  // namespace vistrel::core
