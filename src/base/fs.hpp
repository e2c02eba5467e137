#pragma once

// File-system helpers that the rest of the program shares. Link handling is explicit: the
// `symlink_*` and `ReadOnlyFile` calls never follow a symbolic link or junction, so that a
// link planted in a folder cannot redirect a read. Every failure is an OsError value (errno on
// Linux, the Win32 code on Windows); nothing throws. All calls are safe on any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/os_error.hpp"
#include "base/path_text.hpp"
#include "base/result.hpp"
#include "base/time.hpp"

namespace vistrel::base {

enum class FileKind {
  Regular,
  Directory,
  Symlink,   // a symbolic link (Linux), IO_REPARSE_TAG_SYMLINK (Windows)
  Junction,  // another name-surrogate reparse point: a junction or mount point (Windows only)
  Other,     // FIFO, socket, device
};

struct FileMetadata {
  FileKind kind = FileKind::Other;
  std::uint64_t size = 0;  // of the entry itself (a link's own size when not followed)
  UtcTime modified;

  bool is_link() const { return kind == FileKind::Symlink || kind == FileKind::Junction; }
};

// Metadata of the path itself; a link is reported as a link.
Result<FileMetadata, OsError> symlink_metadata(const Path& path);
// Metadata of what the path finally names, links followed; fails for a dangling link.
Result<FileMetadata, OsError> metadata(const Path& path);

// The absolute form with every link resolved; the path must exist. Windows gives the verbatim
// form ("\\?\C:\..." or "\\?\UNC\...").
Result<Path, OsError> canonical_path(const Path& path);
// The stored target of a symbolic link or junction, as written (may be relative).
Result<Path, OsError> read_link(const Path& path);
// A symbolic link at `link` pointing to `target` (Windows: may need a privilege; Wine refuses).
Result<void, OsError> make_symlink(const Path& target, const Path& link);

struct DirEntry {
  Path name;  // the file name alone
  // Metadata without following links; nullopt when the entry vanished or could not be read.
  std::optional<FileMetadata> metadata;
};

// The entries of a folder, without "." and "..", sorted by the bytes of their UTF-8 names
// (lossy), ties by their native names.
Result<std::vector<DirEntry>, OsError> list_directory(const Path& dir);

// The folder and any missing parents; an existing folder is success.
Result<void, OsError> make_directories(const Path& dir);
// Removes a file or a link (never what a link points at, never a folder).
Result<void, OsError> remove_file(const Path& path);
// Renames, replacing an existing file at `to` in one step.
Result<void, OsError> rename_replacing(const Path& from, const Path& to);
// Renames only when nothing is at `to`, checked and moved in one step; when something is, fails
// with an error for which `is_already_exists` holds. Both paths must be in one folder.
Result<void, OsError> rename_no_replace(const Path& from, const Path& to);
// True for the error of creating or moving onto a name that is taken.
bool is_already_exists(const OsError& error);
// Sets the last modification time (tests age files with it).
Result<void, OsError> set_modified_time(const Path& path, UtcTime time);

// A file being written. Move-only; the destructor closes without flushing.
class WritableFile {
 public:
  // Creates a new file, failing when anything (a link included) exists at the path.
  static Result<WritableFile, OsError> create_new(const Path& path);

  WritableFile(WritableFile&& other) noexcept;
  WritableFile& operator=(WritableFile&& other) noexcept;
  ~WritableFile();

  Result<void, OsError> write_all(std::string_view bytes);
  // Flushes the data to the disk (fsync / FlushFileBuffers).
  Result<void, OsError> sync();
  Result<void, OsError> close();

 private:
  explicit WritableFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
};

// A regular file open for reading. Opening never follows a link, never blocks (a FIFO or a
// device fails at once instead of waiting for a writer) and refuses anything but a regular file.
// Move-only; reads are positioned, so one object may be read from several threads.
class ReadOnlyFile {
 public:
  static Result<ReadOnlyFile, OsError> open(const Path& path);

  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ~ReadOnlyFile();

  // The size of the open file.
  Result<std::uint64_t, OsError> size() const;
  // Reads up to `length` bytes at `offset` into `buffer`; fewer only at the end of the file.
  Result<std::size_t, OsError> read_at(std::uint64_t offset, char* buffer,
                                       std::size_t length) const;
  // Up to `length` bytes from `offset` (fewer at the end of the file).
  Result<std::string, OsError> read_range(std::uint64_t offset, std::size_t length) const;
  // The first `max_bytes` bytes, or the whole file when shorter; the buffer is sized from the
  // file size, so a caller asking for cap + 1 bytes learns whether the file exceeds the cap.
  Result<std::string, OsError> read_prefix(std::size_t max_bytes) const;
  // True when another process holds a write (exclusive) lock on a byte of the range. Takes no
  // lock itself: Linux asks fcntl(F_GETLK); Windows reads the range, which such a lock refuses
  // where the file system checks locks before the end of the file.
  Result<bool, OsError> is_write_locked(std::uint64_t offset, std::uint64_t length) const;

 private:
  explicit ReadOnlyFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
};

}  // namespace vistrel::base
