/*
 * Holds the parts of the file helpers built on lower-level calls: sorted listings, recursive
 * folder creation, handle ownership and whole-range reads. Both file classes mark a handle they no
 * longer own with kClosedFile, so a moved-from object closes nothing of its successor's.
 * read_prefix relies on read_range, which repeats read_at until the range is full or the file
 * ends.
 */
#include "base/fs.hpp"

#include <algorithm>
#include <utility>

#include "base/fs_internal.hpp"

namespace vistrel::base {

Result<std::vector<DirEntry>, OsError> list_directory(const Path& dir) {
  auto entries = read_directory_entries(dir);
  if (!entries) return entries;
  struct Keyed {
    std::string key;
    DirEntry entry;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(entries->size());
  for (auto& entry : *entries) {
    // Braces evaluate left to right, so the key is made before the entry is moved away.
    keyed.push_back(Keyed{path_to_utf8_lossy(entry.name), std::move(entry)});
  }
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    // Different native names can turn into the same lossy text; the native comparison keeps their
    // order fixed.
    return a.key != b.key ? a.key < b.key : a.entry.name.native() < b.entry.name.native();
  });
  std::vector<DirEntry> sorted;
  sorted.reserve(keyed.size());
  for (auto& k : keyed) sorted.push_back(std::move(k.entry));
  return sorted;
}

Result<void, OsError> make_directories(const Path& dir) {
  if (dir.empty()) return {};
  auto existing = metadata(dir);
  if (existing && existing->kind == FileKind::Directory) return {};
  Path parent = dir.parent_path();
  // A root is its own parent, so without the second test the recursion would not end. A relative
  // path ends with an empty parent.
  if (!parent.empty() && parent != dir) {
    auto made_parent = make_directories(parent);
    if (!made_parent) return made_parent;
  }
  // Only this walk knows which of the folders could not be made.
  auto made = create_one_directory(dir);
  if (!made) return fail(about(std::move(made).error(), path_to_utf8_lossy(dir)));
  return made;
}

WritableFile::WritableFile(WritableFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kClosedFile)) {}

WritableFile& WritableFile::operator=(WritableFile&& other) noexcept {
  if (this != &other) {
    (void)close();
    handle_ = std::exchange(other.handle_, kClosedFile);
  }
  return *this;
}

WritableFile::~WritableFile() { (void)close(); }

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kClosedFile)) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != kClosedFile) close_file_handle(handle_);
    handle_ = std::exchange(other.handle_, kClosedFile);
  }
  return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
  if (handle_ != kClosedFile) close_file_handle(handle_);
}

Result<std::string, OsError> ReadOnlyFile::read_range(std::uint64_t offset,
                                                      std::size_t length) const {
  std::string bytes(length, '\0');
  std::size_t filled = 0;
  while (filled < length) {
    auto got = read_at(offset + filled, bytes.data() + filled, length - filled);
    if (!got) return fail(std::move(got).error());
    // Zero bytes means the end of the file, so a range reaching past it comes back shorter, not as
    // an error.
    if (*got == 0) break;
    filled += *got;
  }
  bytes.resize(filled);
  return bytes;
}

Result<std::string, OsError> ReadOnlyFile::read_prefix(std::size_t max_bytes) const {
  auto file_size = size();
  if (!file_size) return fail(std::move(file_size).error());
  auto bytes =
      read_range(0, static_cast<std::size_t>(std::min<std::uint64_t>(*file_size, max_bytes)));
  // Stops on an error, on fewer bytes than the size promised, or at the cap: with size 10 and cap
  // 4, 4 bytes return here.
  if (!bytes || bytes->size() < *file_size || bytes->size() == max_bytes) return bytes;
  // The file grew after its size was taken: read on, still no further than the cap.
  constexpr std::size_t kGrowthChunk = 1 << 16;
  while (bytes->size() < max_bytes) {
    std::size_t want = std::min(max_bytes - bytes->size(), kGrowthChunk);
    auto more = read_range(bytes->size(), want);
    if (!more) return fail(std::move(more).error());
    *bytes += *more;
    // A chunk that comes back short has met the end of the file. Files that report size 0 despite
    // having content, as many under /proc do, are read wholly by this loop.
    if (more->size() < want) break;
  }
  return bytes;
}

}  // namespace vistrel::base
