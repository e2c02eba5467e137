// POSIX-only cases: the test executable is one for every system, so the file guards itself.
#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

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
  // No writer exists, so an open that waited for one would hang the test; the two-second bound
  // catches a long delay.
  auto file = ReadOnlyFile::open(dir / "fifo");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().code, EINVAL);
  EXPECT_EQ(symlink_metadata(dir / "fifo")->kind, FileKind::Other);
  EXPECT_EQ(list_directory(dir.path())->at(0).metadata->kind, FileKind::Other);

  ASSERT_TRUE(make_symlink("fifo", dir / "link-to-fifo"));
  auto via_link = ReadOnlyFile::open(dir / "link-to-fifo");
  ASSERT_FALSE(via_link);
  // The link itself is refused by the open, before the file type is looked at, hence ELOOP and not
  // EINVAL.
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
  // The byte 0xFF is not valid UTF-8, yet native() must return it unchanged.
  EXPECT_EQ((*entries)[1].name.native(), "b\xFF");
  EXPECT_EQ((*entries)[2].name.native(), "c");
}

TEST(FsPosix, AFolderWithoutReadPermissionCannotBeListed) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  TestTempDir dir;
  ASSERT_TRUE(make_directories(dir / "closed"));
  ASSERT_EQ(chmod((dir / "closed").c_str(), 0), 0);
  auto entries = list_directory(dir / "closed");
  // Restored before the assertions: a failed ASSERT returns at once and would leave the folder
  // closed.
  chmod((dir / "closed").c_str(), 0700);
  ASSERT_FALSE(entries);
  EXPECT_EQ(entries.error().code, EACCES);
}

// Locks belong to processes, and a process never conflicts with its own: a child holds them.
TEST(FsPosix, WriteLocksOfAnotherProcessAreSeenWithoutTakingOne) {
  TestTempDir dir;
  std::ofstream(dir.path() / "db") << "data";
  // The child reports over ready once it has tried to lock; the end of finish tells it to leave.
  int ready[2];
  int finish[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(finish), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // If the child kept this write end open, its own read from finish could never see the end of
    // the pipe.
    close(finish[1]);
    const int fd = open((dir / "db").c_str(), O_RDWR);
    struct flock write_lock {};
    write_lock.l_type = F_WRLCK;
    // Covers 0x40000002 to 0x400001FF; the read lock below covers 0x40000000 alone, which leaves
    // 0x40000001 free.
    write_lock.l_start = 0x40000002;
    write_lock.l_len = 510;
    struct flock read_lock = write_lock;
    read_lock.l_type = F_RDLCK;
    read_lock.l_start = 0x40000000;
    read_lock.l_len = 1;
    const bool locked = fcntl(fd, F_SETLK, &write_lock) == 0 && fcntl(fd, F_SETLK, &read_lock) == 0;
    char byte = locked ? 'y' : 'n';
    (void)!write(ready[1], &byte, 1);
    (void)!read(finish[0], &byte, 1);
    // _exit skips the test program's exit handlers and the flushing of buffers copied by fork.
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  auto file = ReadOnlyFile::open(dir / "db");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->is_write_locked(0x40000002, 510).value(), true);
  EXPECT_EQ(file->is_write_locked(0x40000100, 1).value(), true);
  EXPECT_EQ(file->is_write_locked(0x40000000, 2).value(), false);  // the read lock and a free byte
  EXPECT_EQ(file->is_write_locked(0, 100).value(), false);
  // Ends the child's read; waitpid then makes sure it has exited and its locks are gone before the
  // last check.
  close(finish[1]);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(file->is_write_locked(0x40000002, 510).value(), false);
  for (int fd : {ready[0], ready[1], finish[0]}) close(fd);
}

}  // namespace
}  // namespace vistrel::base

#endif  // _WIN32
