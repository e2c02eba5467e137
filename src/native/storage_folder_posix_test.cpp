/*
 * Checks that a FIFO is listed as a plain file item, both found in a folder and named directly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "native/file_test_support.hpp"
#include "native/storage_folder.hpp"

namespace vistrel::native {
namespace {

TEST(StoragePosix, FifoIsListedWithoutBeingOpened) {
  base::TestTempDir dir;
  base::make_directories(dir / "app").value();
  ASSERT_EQ(mkfifo((dir / "app/pipe.db").c_str(), 0600), 0);
  // The ".db" name qualifies for the header probe despite size 0; reading a FIFO without a writer
  // could block.
  auto scan = inspect_storage_paths({dir / "app", dir / "app/pipe.db"}, 500);
  ASSERT_TRUE(scan) << scan.error().text();
  ASSERT_EQ(scan->items.size(), 2u);
  for (const model::StorageItem& item : scan->items) {
    EXPECT_EQ(item.kind, model::StorageKind::file);
    EXPECT_TRUE(item.value.starts_with("0B, mtime=")) << item.value;
  }
}

}  // namespace
}  // namespace vistrel::native
