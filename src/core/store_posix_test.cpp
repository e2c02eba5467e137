// POSIX-only cases: the test executable is one for every system, so the file guards itself.
#ifndef _WIN32

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "base/fs.hpp"
#include "base/test_temp_dir.hpp"
#include "core/store.hpp"

namespace vistrel::core {
namespace {

// A FIFO would block a plain open until a writer comes; the store must refuse it at once and
// still list the id.
TEST(StorePosix, AFifoNamedLikeASnapshotIsRefusedWithoutBlocking) {
  base::TestTempDir temp;
  SnapshotStore store = store_new(temp.path());
  ASSERT_TRUE(base::make_directories(store_snapshots_dir(store)));
  base::Path fifo = store_snapshots_dir(store) / "20240501T102030Z-pipe.json";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(store_snapshots_dir(store) / "20240501T102030Z-pipe.txt") << "text";

  StoreResult<model::Snapshot> read = store_read_snapshot(fifo);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(),
            "invalid snapshot path: snapshot path is not a regular file: " + fifo.string());

  StoreResult<std::vector<model::HistoryEntry>> history = store_history(store, std::nullopt);
  ASSERT_TRUE(history);
  ASSERT_EQ(history->size(), 1u);
  EXPECT_EQ((*history)[0].target_label, std::nullopt);
  EXPECT_EQ(store_latest_for_key(store, "pipe").error().kind, StoreError::Kind::InvalidPath);
}

// The default store lives under $HOME; opening it, listing and pruning leave the disk alone.
TEST(StorePosix, TheDefaultStoreIsCreatedOnlyBySaving) {
  base::TestTempDir temp;
  const char* saved_home = std::getenv("HOME");
  std::optional<std::string> previous =
      saved_home ? std::optional<std::string>(saved_home) : std::nullopt;
  setenv("HOME", (temp / "home").c_str(), 1);
  StoreResult<SnapshotStore> store = store_open_default();
  previous ? setenv("HOME", previous->c_str(), 1) : unsetenv("HOME");

  ASSERT_TRUE(store);
  EXPECT_EQ(store->root, temp / "home" / ".vistrel");
  EXPECT_TRUE(store_history(*store, std::nullopt)->empty());
  EXPECT_EQ(*store_gc(*store, 0, 0), model::GcReport{});
  EXPECT_FALSE(base::symlink_metadata(temp / "home"));
}

}  // namespace
}  // namespace vistrel::core

#endif  // _WIN32
