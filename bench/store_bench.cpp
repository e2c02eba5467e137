// The snapshot store on this machine's disk: listing and pruning a store of 10000 snapshots,
// and saving a full-cap snapshot (fsync and automatic pruning included) into a store of 100.

#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/test_temp_dir.hpp"
#include "base/time.hpp"
#include "bench/fixtures.hpp"
#include "bench/timing.hpp"
#include "core/render.hpp"
#include "core/store.hpp"
#include "core/store_names.hpp"
#include "model/snapshot_json.hpp"

namespace vistrel::bench {
namespace {

void write_plain(const base::Path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// `count` saved snapshots of 50 targets, one second apart up to now, written without fsync.
void fill_store(const core::SnapshotStore& store, int count) {
  base::Path dir = core::store_snapshots_dir(store);
  std::filesystem::create_directories(dir);
  base::UtcTime now = base::utc_now();
  for (int i = 0; i < count; ++i) {
    model::Snapshot snapshot = model::snapshot_new(full_cap_target());
    snapshot.target.label = fmt::format("target {}", i % 50);
    std::string id =
        core::store_id(base::format_store_id_time(base::add_seconds_saturating(now, -i)),
                       core::snapshot_target_key(snapshot));
    write_plain(dir / base::path_from_utf8(id + ".json"),
                model::snapshot_serialize_pretty(snapshot));
    write_plain(dir / base::path_from_utf8(id + ".txt"), "text form\n");
  }
}

void report(std::string_view what, double ms, double target_ms) {
  fmt::print("{:<62} {:8.2f} ms  (target < {} ms{})\n", what, ms, target_ms,
             ms < target_ms ? "" : ", MISSED");
}

void bench_large_store() {
  base::TestTempDir temp;
  core::SnapshotStore store = core::store_new(temp / "store");
  fill_store(store, 10000);
  report("store_history, limit 20, 10000 snapshots", median_ms([&] {
           if (core::store_history(store, 20)->size() != 20) std::abort();
         }),
         100);
  report("store_gc removing nothing, 10000 snapshots", median_ms([&] {
           if (core::store_gc(store, 7, ~0ull)->removed_files != 0) std::abort();
         }),
         150);
}

void bench_save() {
  base::TestTempDir temp;
  core::SnapshotStore store = core::store_new(temp / "store");
  fill_store(store, 100);
  model::Snapshot snapshot = full_cap_snapshot();
  std::string text = core::render_snapshot_text(snapshot, core::RenderOptions{});
  double ms = median_ms([&] {
    if (!core::store_save(store, snapshot, text)) std::abort();
  });
  report(fmt::format("store_save, full cap ({} KiB JSON + {} KiB text), store of 100",
                     model::snapshot_serialize_pretty(snapshot).size() / 1024, text.size() / 1024),
         ms, 20);
}

}  // namespace
}  // namespace vistrel::bench

int main() {
  vistrel::bench::bench_large_store();
  vistrel::bench::bench_save();
  return 0;
}
