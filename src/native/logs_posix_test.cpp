/*
 * Tail cases that need POSIX file types and names: a FIFO, and a file name with a byte that is not
 * UTF-8.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "native/file_test_support.hpp"
#include "native/logs.hpp"

namespace vistrel::native {
namespace {

TEST(LogTailPosix, FifoIsRefusedWithoutBlocking) {
  base::TestTempDir dir;
  const base::Path fifo = dir / "pipe.log";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Nothing opens the FIFO for writing, so a plain blocking open for reading would hang the test
  // here rather than fail it.
  auto tail = tail_log_file(fifo, 500, LOG_TAIL_BYTES);
  ASSERT_FALSE(tail);
  EXPECT_EQ(tail.error().kind, core::CollectError::Kind::Unsupported);
}

TEST(LogTailPosix, NameThatIsNotUnicodeGivesTheSourceLog) {
  base::TestTempDir dir;
  const base::Path path = dir.path() / std::string("app\xff.log");
  testing::write_bytes(path, "hello\n");
  auto tail = tail_log_file(path, 500, LOG_TAIL_BYTES);
  ASSERT_TRUE(tail);
  ASSERT_EQ(tail->entries.size(), 1u);
  EXPECT_EQ(tail->entries[0].source, "log");
}

}  // namespace
}  // namespace vistrel::native
