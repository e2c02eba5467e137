/*
 * Gives the database reader its bytes, either from disk or from memory, behind the SqliteFiles
 * interface. A SqliteSource pairs a read callback with a size; file_source and memory_source build
 * the two kinds. Neither owns what it reads, so DiskSqliteFiles keeps its files open for as long
 * as it lives, and the in-memory variant relies on its caller to keep the bytes.
 */
#include "native/sqlite_files.hpp"

#include <algorithm>
#include <deque>
#include <utility>

#include "base/fs.hpp"
#include "native/named_file.hpp"

namespace vistrel::native {

namespace {

using core::CollectError;

// SQLite locks bytes past the first gigabyte, which no page of data uses; a writer about to
// change the file holds a write lock on all of its 510 shared-lock bytes.
constexpr std::uint64_t kSharedLockFirst = 0x40000002;
constexpr std::uint64_t kSharedLockBytes = 510;

SqliteSource memory_source(std::string_view bytes) {
  return SqliteSource{[bytes](std::uint64_t offset, char* buffer,
                              std::size_t length) -> base::Result<std::size_t, base::OsError> {
                        // An offset past the end yields no bytes; the test also has to precede
                        // substr, which throws for such an offset.
                        if (offset >= bytes.size()) return std::size_t{0};
                        const std::string_view part =
                            bytes.substr(static_cast<std::size_t>(offset), length);
                        std::copy(part.begin(), part.end(), buffer);
                        return part.size();
                      },
                      bytes.size()};
}

// The callback holds `file` by reference, so the file must stay at the same address while the
// source is used. The size is sampled once, here.
base::Result<SqliteSource, CollectError> file_source(const base::ReadOnlyFile& file) {
  auto size = file.size();
  if (!size) return base::fail(CollectError::io(size.error()));
  return SqliteSource{[&file](std::uint64_t offset, char* buffer, std::size_t length) {
                        return file.read_at(offset, buffer, length);
                      },
                      *size};
}

class DiskSqliteFiles final : public SqliteFiles {
 public:
  static base::Result<std::unique_ptr<SqliteFiles>, CollectError> open(const base::Path& path) {
    auto file = open_named_file(path, "database");
    if (!file) return base::fail(std::move(file).error());
    // The object goes to its final place on the heap before the source is made, because the source
    // refers to its database_ member. The constructor is private, so make_unique cannot be used.
    std::unique_ptr<DiskSqliteFiles> files(new DiskSqliteFiles(path, std::move(*file)));
    auto source = file_source(files->database_);
    if (!source) return base::fail(std::move(source).error());
    files->source_ = std::move(*source);
    return std::unique_ptr<SqliteFiles>(std::move(files));
  }

  SqliteSource database() const override { return source_; }

  base::Result<std::optional<SqliteSource>, CollectError> companion(
      std::string_view suffix) override {
    base::Path companion_path = path_;
    companion_path += base::path_from_utf8(suffix);
    // Looks at the link itself, not its target, so a dangling link goes on to the path checks
    // instead of passing for a missing companion.
    if (!base::symlink_metadata(companion_path)) return std::optional<SqliteSource>();
    auto opened = open_named_file(companion_path, "database");
    if (!opened) return base::fail(std::move(opened).error());
    const base::ReadOnlyFile& kept = companions_.emplace_back(std::move(*opened));
    auto source = file_source(kept);
    if (!source) return base::fail(std::move(source).error());
    return std::optional<SqliteSource>(std::move(*source));
  }

  bool exists(std::string_view path) const override {
    return base::metadata(base::path_from_utf8(path)).has_value();
  }

  bool write_locked() const override {
    auto locked = database_.is_write_locked(kSharedLockFirst, kSharedLockBytes);
    return locked && *locked;
  }

 private:
  DiskSqliteFiles(base::Path path, base::ReadOnlyFile database)
      : path_(std::move(path)), database_(std::move(database)) {}

  base::Path path_;
  base::ReadOnlyFile database_;  // the sources below read these files by reference
  SqliteSource source_;
  // A deque leaves existing elements in place when it grows at the end; a vector could move them
  // and break the references held by earlier sources.
  std::deque<base::ReadOnlyFile> companions_;
};

}  // namespace

// Allocates the full `length` before reading, so callers must bound it. The result is cut to the
// bytes received, and its size is how callers notice a short read.
base::Result<std::string, base::OsError> SqliteSource::read(std::uint64_t offset,
                                                            std::size_t length) const {
  std::string bytes(length, '\0');
  auto got = read_at(offset, bytes.data(), bytes.size());
  if (!got) return base::fail(std::move(got).error());
  bytes.resize(*got);
  return bytes;
}

SqliteSource MemorySqliteFiles::database() const { return memory_source(database_); }

base::Result<std::optional<SqliteSource>, CollectError> MemorySqliteFiles::companion(
    std::string_view suffix) {
  const auto found = companions.find(suffix);
  if (found == companions.end()) return std::optional<SqliteSource>();
  return std::optional<SqliteSource>(memory_source(found->second));
}

bool MemorySqliteFiles::exists(std::string_view path) const {
  return existing_paths.find(path) != existing_paths.end();
}

bool MemorySqliteFiles::write_locked() const { return locked; }

base::Result<std::unique_ptr<SqliteFiles>, CollectError> open_sqlite_files(const base::Path& path) {
  return DiskSqliteFiles::open(path);
}

}  // namespace vistrel::native
