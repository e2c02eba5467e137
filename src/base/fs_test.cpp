/*
 * Exercises the file-system functions against real files in a temporary folder, on whichever
 * system the tests run. The fixture supplies the folder and make_link, which records why a link
 * could not be made, so that REQUIRE_LINK can skip the test with that reason. Tests prepare
 * content with write_file, which goes through the standard library, and read it back through the
 * functions under test. Failures are mostly checked as plain refusals, since error codes differ
 * between systems.
 */
#include "base/fs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/test_temp_dir.hpp"

namespace vistrel::base {
namespace {

void write_file(const Path& path, std::string_view bytes) {
  // Binary mode stops Windows from expanding line ends; the stream closes on return, so the bytes
  // can be read back at once.
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::vector<std::string> names_of(const std::vector<DirEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(path_to_utf8_lossy(entry.name));
  return names;
}

class Fs : public testing::Test {
 protected:
  // A link in the temp folder, or a skip where the system cannot make one.
  // (Wine reports success but creates no link, so the link is looked for.)
  bool make_link(std::string_view target, std::string_view link) {
    // The target is stored as given, relative to the link's own folder; only the link's path is
    // put under dir.
    auto made = make_symlink(path_from_utf8(target), dir / link);
    if (!made) links_unavailable = made.error().text();
    auto seen = symlink_metadata(dir / link);
    if (made && !(seen && seen->is_link())) links_unavailable = "the link did not appear";
    return made && seen && seen->is_link();
  }

  TestTempDir dir;
  std::string links_unavailable;
};

// GTEST_SKIP returns from the enclosing function, so this belongs in a test body; inside a helper
// the test would carry on.
#define REQUIRE_LINK(target, link) \
  if (!make_link(target, link))    \
  GTEST_SKIP() << "symbolic links cannot be made here: " << links_unavailable

TEST_F(Fs, MetadataOfFilesAndFolders) {
  write_file(dir / "file.txt", "12345");
  // 5,000,000 ns is a whole number of 100 ns ticks, so a Windows file time can hold it exactly.
  ASSERT_TRUE(set_modified_time(dir / "file.txt", UtcTime{1714558830, 5'000'000}));
  auto file = symlink_metadata(dir / "file.txt");
  ASSERT_TRUE(file) << file.error().text();
  EXPECT_EQ(file->kind, FileKind::Regular);
  EXPECT_EQ(file->size, 5u);
  EXPECT_EQ(file->modified, (UtcTime{1714558830, 5'000'000}));
  EXPECT_FALSE(file->is_link());
  auto followed = metadata(dir / "file.txt");
  ASSERT_TRUE(followed);
  EXPECT_EQ(followed->kind, FileKind::Regular);
  EXPECT_EQ(followed->modified, file->modified);

  auto folder = symlink_metadata(dir.path());
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->kind, FileKind::Directory);
  EXPECT_FALSE(symlink_metadata(dir / "missing"));
  EXPECT_FALSE(metadata(dir / "missing"));
}

TEST_F(Fs, LinksAreSeenNotFollowed) {
  write_file(dir / "target.txt", "data");
  REQUIRE_LINK("target.txt", "link");
  // Links are known to work by now, so a failure here is a real one and no reason to skip.
  ASSERT_TRUE(make_link("nowhere", "dangling"));

  auto link = symlink_metadata(dir / "link");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->kind, FileKind::Symlink);
  EXPECT_TRUE(link->is_link());
  EXPECT_EQ(metadata(dir / "link")->kind, FileKind::Regular);
  EXPECT_EQ(symlink_metadata(dir / "dangling")->kind, FileKind::Symlink);
  EXPECT_FALSE(metadata(dir / "dangling"));

  auto target = read_link(dir / "link");
  ASSERT_TRUE(target) << target.error().text();
  // read_link gives the stored text, not a path joined to the folder.
  EXPECT_EQ(*target, Path("target.txt"));
  EXPECT_EQ(*read_link(dir / "dangling"), Path("nowhere"));
  EXPECT_FALSE(read_link(dir / "target.txt"));

  EXPECT_FALSE(ReadOnlyFile::open(dir / "link"));
  EXPECT_FALSE(ReadOnlyFile::open(dir / "dangling"));
  // The name is taken by the link although its target is missing.
  EXPECT_FALSE(WritableFile::create_new(dir / "dangling"));
  EXPECT_FALSE(symlink_metadata(dir / "nowhere"));  // nothing was created through the link

  ASSERT_TRUE(remove_file(dir / "link"));
  EXPECT_FALSE(symlink_metadata(dir / "link"));
  EXPECT_TRUE(symlink_metadata(dir / "target.txt"));
}

TEST_F(Fs, CanonicalPathResolvesDotsAndLinks) {
  ASSERT_TRUE(make_directories(dir / "sub/deeper"));
  write_file(dir / "sub/file.txt", "x");
  auto direct = canonical_path(dir / "sub/file.txt");
  ASSERT_TRUE(direct) << direct.error().text();
  // Only the last part is compared with a literal, since the temporary folder may itself lie
  // behind a link.
  EXPECT_EQ(direct->filename(), Path("file.txt"));
  EXPECT_EQ(*canonical_path(dir / "sub/deeper/../file.txt"), *direct);
  EXPECT_FALSE(canonical_path(dir / "sub/missing.txt"));
  REQUIRE_LINK("sub", "sub-link");
  EXPECT_EQ(*canonical_path(dir / "sub-link/file.txt"), *direct);
}

TEST_F(Fs, ListsAFolderSortedByNameBytes) {
  for (const char* name : {"b", "a", "C", "\u00E9", "10", "9"}) write_file(dir / name, name);
  ASSERT_TRUE(make_directories(dir / "folder"));
  auto entries = list_directory(dir.path());
  ASSERT_TRUE(entries) << entries.error().text();
  // Bytes decide, not numbers or alphabets: "10" precedes "9" as 0x31 is below 0x39, upper case
  // precedes lower case, and the accented letter comes last with its first byte 0xC3.
  EXPECT_EQ(names_of(*entries),
            (std::vector<std::string>{"10", "9", "C", "a", "b", "folder", "\u00E9"}));
  EXPECT_EQ((*entries)[5].metadata->kind, FileKind::Directory);
  EXPECT_EQ((*entries)[0].metadata->kind, FileKind::Regular);
  // Each file holds its own name, so "10" has 2 bytes.
  EXPECT_EQ((*entries)[0].metadata->size, 2u);

  auto empty = list_directory(dir / "folder");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(list_directory(dir / "missing"));
}

TEST_F(Fs, ListingReportsLinksAsLinks) {
  ASSERT_TRUE(make_directories(dir / "real"));
  REQUIRE_LINK("real", "via");
  auto entries = list_directory(dir.path());
  ASSERT_TRUE(entries);
  ASSERT_EQ(names_of(*entries), (std::vector<std::string>{"real", "via"}));
  EXPECT_EQ((*entries)[1].metadata->kind, FileKind::Symlink);
}

TEST_F(Fs, CreatesNewFilesExclusively) {
  auto file = WritableFile::create_new(dir / "new.txt");
  ASSERT_TRUE(file) << file.error().text();
  ASSERT_TRUE(file->write_all("hello"));
  ASSERT_TRUE(file->sync());
  ASSERT_TRUE(file->close());
  // Refused in turn: a name just created, an existing folder, and a name under a missing parent.
  EXPECT_FALSE(WritableFile::create_new(dir / "new.txt"));
  EXPECT_FALSE(WritableFile::create_new(dir.path()));
  EXPECT_FALSE(WritableFile::create_new(dir / "missing/new.txt"));
  EXPECT_EQ(*ReadOnlyFile::open(dir / "new.txt")->read_prefix(100), "hello");
}

TEST_F(Fs, ReadsRegularFilesByPositionAndWithACap) {
  write_file(dir / "ten.bin", std::string("0123456789"));
  auto file = ReadOnlyFile::open(dir / "ten.bin");
  ASSERT_TRUE(file) << file.error().text();
  EXPECT_EQ(*file->size(), 10u);
  struct Case {
    std::uint64_t offset;
    std::size_t length;
    std::string expected;
  };
  // The file ends at 10, so {6, 10} is cut to 4 bytes; starting at or beyond the end gives an
  // empty result, not an error.
  const Case ranges[] = {{0, 4, "0123"}, {6, 10, "6789"}, {10, 5, ""}, {1000, 5, ""}, {3, 0, ""}};
  for (const auto& c : ranges) EXPECT_EQ(*file->read_range(c.offset, c.length), c.expected);
  // The cap lies below, at and above the size of 10.
  EXPECT_EQ(*file->read_prefix(4), "0123");
  EXPECT_EQ(*file->read_prefix(10), "0123456789");
  EXPECT_EQ(*file->read_prefix(11), "0123456789");
  char buffer[3];
  // Three bytes from 8 would reach 11, but only 2 exist, so only the first two of buffer are
  // compared.
  EXPECT_EQ(*file->read_at(8, buffer, sizeof buffer), 2u);
  EXPECT_EQ(std::string(buffer, 2), "89");

  write_file(dir / "empty", "");
  EXPECT_EQ(*ReadOnlyFile::open(dir / "empty")->read_prefix(8), "");
}

TEST_F(Fs, OpeningForReadRefusesFoldersAndMissingFiles) {
  EXPECT_FALSE(ReadOnlyFile::open(dir.path()));
  EXPECT_FALSE(ReadOnlyFile::open(dir / "missing"));
}

TEST_F(Fs, CreatesNestedFolders) {
  ASSERT_TRUE(make_directories(dir / "a/b/c"));
  EXPECT_EQ(symlink_metadata(dir / "a/b/c")->kind, FileKind::Directory);
  // Asking again for existing folders is success, while a file with the wanted name is an error.
  EXPECT_TRUE(make_directories(dir / "a/b/c"));
  write_file(dir / "plain", "x");
  EXPECT_FALSE(make_directories(dir / "plain"));
  auto below = make_directories(dir / "plain/below");
  ASSERT_FALSE(below);
  EXPECT_EQ(below.error().subject, path_to_utf8_lossy(dir / "plain")) << "the one in the way";
}

TEST_F(Fs, RemovesFilesButNeverFolders) {
  ASSERT_TRUE(make_directories(dir / "folder"));
  EXPECT_FALSE(remove_file(dir / "folder"));
  EXPECT_EQ(symlink_metadata(dir / "folder")->kind, FileKind::Directory);
  write_file(dir / "file", "x");
  EXPECT_TRUE(remove_file(dir / "file"));
  EXPECT_FALSE(symlink_metadata(dir / "file"));
  EXPECT_FALSE(remove_file(dir / "file"));
}

TEST_F(Fs, RemovesAReadOnlyFile) {
  write_file(dir / "read-only", "x");
  std::filesystem::permissions(dir / "read-only",
                               std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_write |
                                   std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  // On Windows this needs the attribute cleared first; on POSIX systems the folder's permissions
  // decide, not those of the file.
  EXPECT_TRUE(remove_file(dir / "read-only"));
  EXPECT_FALSE(symlink_metadata(dir / "read-only"));
}

TEST_F(Fs, RenameReplacesTheDestination) {
  write_file(dir / "from", "new");
  write_file(dir / "to", "old");
  ASSERT_TRUE(rename_replacing(dir / "from", dir / "to"));
  EXPECT_FALSE(symlink_metadata(dir / "from"));
  EXPECT_EQ(*ReadOnlyFile::open(dir / "to")->read_prefix(10), "new");
  // Fails because the first rename used up the source.
  EXPECT_FALSE(rename_replacing(dir / "from", dir / "to"));
}

TEST_F(Fs, RenameWithoutReplacingLeavesATakenNameAlone) {
  write_file(dir / "from", "new");
  write_file(dir / "to", "old");
  auto refused = rename_no_replace(dir / "from", dir / "to");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(is_already_exists(refused.error())) << refused.error().text();
  // The refusal must leave both files as they were.
  EXPECT_EQ(*ReadOnlyFile::open(dir / "to")->read_prefix(10), "old");
  EXPECT_EQ(*ReadOnlyFile::open(dir / "from")->read_prefix(10), "new");

  ASSERT_TRUE(rename_no_replace(dir / "from", dir / "free"));
  EXPECT_FALSE(symlink_metadata(dir / "from"));
  EXPECT_EQ(*ReadOnlyFile::open(dir / "free")->read_prefix(10), "new");
  auto missing = rename_no_replace(dir / "from", dir / "other");
  ASSERT_FALSE(missing);
  // A missing source is a failure of another kind and must not count as a taken name.
  EXPECT_FALSE(is_already_exists(missing.error()));
}

TEST_F(Fs, ModificationTimesBeforeTheEpochRoundTrip) {
  write_file(dir / "old", "x");
  // The epoch, 365 days before it (a negative count, 1969-01-01), and 2100-01-01, which a signed
  // 32-bit count of seconds could not hold.
  const UtcTime times[] = {{0, 0}, {-86400 * 365, 0}, {4102444800, 123'000'000}};
  for (UtcTime time : times) {
    ASSERT_TRUE(set_modified_time(dir / "old", time));
    EXPECT_EQ(symlink_metadata(dir / "old")->modified, time) << format_rfc3339(time);
  }
}

}  // namespace
}  // namespace vistrel::base
