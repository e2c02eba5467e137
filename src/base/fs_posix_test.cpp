// POSIX-only cases: the test executable is one for every system, so the file guards itself.
#ifndef _WIN32

#include <sys/stat.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>

#include "base/fs.hpp"
#include "base/test_temp_dir.hpp"

namespace vistrel::base {
namespace {

TEST(FsPosix, OpeningAFifoFailsAtOnceInsteadOfWaitingForAWriter) {
  TestTempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  auto started = std::chrono::steady_clock::now();
  auto file = ReadOnlyFile::open(dir / "fifo");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().code, EINVAL);
  EXPECT_EQ(symlink_metadata(dir / "fifo")->kind, FileKind::Other);
  EXPECT_EQ(list_directory(dir.path())->at(0).metadata->kind, FileKind::Other);

  ASSERT_TRUE(make_symlink("fifo", dir / "link-to-fifo"));
  auto via_link = ReadOnlyFile::open(dir / "link-to-fifo");
  ASSERT_FALSE(via_link);
  EXPECT_EQ(via_link.error().code, ELOOP);
}

TEST(FsPosix, NamesThatAreNotUtf8AreListedAndSortedLossily) {
  TestTempDir dir;
  for (const char* name : {"b\xFF", "a", "c"}) {
    std::ofstream(dir.path() / name) << "x";
  }
  auto entries = list_directory(dir.path());
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].name.native(), "a");
  EXPECT_EQ((*entries)[1].name.native(), "b\xFF");
  EXPECT_EQ((*entries)[2].name.native(), "c");
}

TEST(FsPosix, AFolderWithoutReadPermissionCannotBeListed) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  TestTempDir dir;
  ASSERT_TRUE(make_directories(dir / "closed"));
  ASSERT_EQ(chmod((dir / "closed").c_str(), 0), 0);
  auto entries = list_directory(dir / "closed");
  chmod((dir / "closed").c_str(), 0700);
  ASSERT_FALSE(entries);
  EXPECT_EQ(entries.error().code, EACCES);
}

}  // namespace
}  // namespace vistrel::base

#endif  // _WIN32
