/*
 * Each test works in its own temporary folder and checks both the content under the final name and
 * the folder's full listing, so a left-over temporary fails it as surely as wrong bytes. The cases
 * cover replacing, refusing and failing, with errors expected to name the final path.
 */
#include "base/atomic_write.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/fs.hpp"
#include "base/test_temp_dir.hpp"

namespace vistrel::base {
namespace {

std::string read_all(const Path& path) { return *ReadOnlyFile::open(path)->read_prefix(1 << 20); }

// list_directory sorts by name, so expected lists must be written in byte order.
std::vector<std::string> names_in(const Path& dir) {
  std::vector<std::string> names;
  auto entries = list_directory(dir);
  for (const auto& entry : *entries) names.push_back(path_to_utf8_lossy(entry.name));
  return names;
}

TEST(AtomicWrite, WritesAndReplacesLeavingNoTemporary) {
  TestTempDir dir;
  ASSERT_TRUE(write_file_atomic(dir / "out.json", "first"));
  EXPECT_EQ(read_all(dir / "out.json"), "first");
  // Going from 5 bytes to 100000 and then to none shows that the content is replaced whole, with
  // no old tail left.
  ASSERT_TRUE(write_file_atomic(dir / "out.json", std::string(100000, 'x')));
  EXPECT_EQ(read_all(dir / "out.json"), std::string(100000, 'x'));
  ASSERT_TRUE(write_file_atomic(dir / "out.json", ""));
  EXPECT_EQ(read_all(dir / "out.json"), "");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.json"});
}

TEST(AtomicWrite, ReplacesAReadOnlyFileLeavingNoTemporary) {
  TestTempDir dir;
  ASSERT_TRUE(write_file_atomic(dir / "out.json", "first"));
  // On Windows a read-only file can refuse to be renamed over, which leads to the move-aside path.
  // On Linux the rename depends on the folder's permissions, not the file's.
  std::filesystem::permissions(dir / "out.json",
                               std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_write |
                                   std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  ASSERT_TRUE(write_file_atomic(dir / "out.json", "second"));
  EXPECT_EQ(read_all(dir / "out.json"), "second");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.json"});
}

TEST(AtomicWrite, AStagedFileTakesOnlyAFreeNameAndLeavesNothingBehind) {
  TestTempDir dir;
  ASSERT_TRUE(write_file_atomic(dir / "taken.json", "theirs"));
  {
    auto staged = StagedFile::write(dir / "taken.json", "ours");
    ASSERT_TRUE(staged);
    auto refused = staged->place_new(dir / "taken.json");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(is_already_exists(refused.error().os)) << refused.error().os.text();
    EXPECT_EQ(read_all(dir / "taken.json"), "theirs");
    // The same staged object is used again after the refusal, so place_new must not have given up
    // its temporary.
    ASSERT_TRUE(staged->place_new(dir / "free.json"));
  }
  EXPECT_EQ(read_all(dir / "free.json"), "ours");
  { ASSERT_TRUE(StagedFile::write(dir / "dropped.json", "never placed")); }
  // No "dropped.json" and no temporary: the staged file that was never placed was removed by its
  // destructor.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"free.json", "taken.json"}));
}

TEST(AtomicWrite, NeverRemovesAFolderInTheWay) {
  TestTempDir dir;
  ASSERT_TRUE(make_directories(dir / "empty-folder"));
  ASSERT_TRUE(make_directories(dir / "full-folder"));
  std::ofstream(dir.path() / "full-folder" / "keep.txt") << "keep";
  // The empty folder matters most: a careless removal would succeed on it, while the full one
  // would resist.
  for (const char* name : {"empty-folder", "full-folder"}) {
    auto written = write_file_atomic(dir / name, "data");
    ASSERT_FALSE(written) << name;
    EXPECT_EQ(written.error().kind, AtomicWriteError::Kind::Io);
    EXPECT_EQ(written.error().os.subject, path_to_utf8_lossy(dir / name));
    EXPECT_EQ(symlink_metadata(dir / name)->kind, FileKind::Directory);
  }
  EXPECT_EQ(read_all(dir / "full-folder/keep.txt"), "keep");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"empty-folder", "full-folder"}));
}

TEST(AtomicWrite, RefusesPathsWithoutAFileName) {
  TestTempDir dir;
  // The first path ends in a separator and the last is empty, so both have an empty filename();
  // ".." has one but is refused by name.
  for (Path path : {dir.path() / "", dir.path() / "..", Path()}) {
    auto written = write_file_atomic(path, "data");
    ASSERT_FALSE(written) << path_to_utf8_lossy(path);
    EXPECT_EQ(written.error().kind, AtomicWriteError::Kind::InvalidPath);
    EXPECT_EQ(written.error().path, path_to_utf8_lossy(path));
  }
}

TEST(AtomicWrite, AMissingFolderFailsWithTheSystemError) {
  TestTempDir dir;
  auto written = write_file_atomic(dir / "missing/out.txt", "data");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, AtomicWriteError::Kind::Io);
  EXPECT_NE(written.error().os.code, 0);
  EXPECT_EQ(written.error().os.subject, path_to_utf8_lossy(dir / "missing/out.txt"))
      << "named after the file, not its temporary";
  // The parent is not created on the way, so the folder stays empty.
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(AtomicWrite, ReplacesALinkNotItsTarget) {
  TestTempDir dir;
  std::ofstream(dir.path() / "target") << "target";
  bool made = static_cast<bool>(make_symlink("target", dir / "link"));
  auto seen = symlink_metadata(dir / "link");
  // Making links may need a privilege, so the result is looked up as well and the test skipped
  // unless a link is really there.
  if (!made || !seen || !seen->is_link()) GTEST_SKIP() << "symbolic links cannot be made here";
  ASSERT_TRUE(write_file_atomic(dir / "link", "new"));
  // The rename acts on the link's own name, so a regular file takes its place and the target keeps
  // its content.
  EXPECT_EQ(symlink_metadata(dir / "link")->kind, FileKind::Regular);
  EXPECT_EQ(read_all(dir / "link"), "new");
  EXPECT_EQ(read_all(dir / "target"), "target");
}

TEST(AtomicWrite, SequenceOnlyGrows) {
  std::uint64_t first = next_file_sequence();
  // Growth is checked, not a step of one, because the whole process shares the counter.
  EXPECT_GT(next_file_sequence(), first);
}

}  // namespace
}  // namespace vistrel::base
