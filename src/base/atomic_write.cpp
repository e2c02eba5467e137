#include "base/atomic_write.hpp"

#include <fmt/format.h>

#include <atomic>
#include <optional>

#include "base/fs.hpp"
#include "base/os_paths.hpp"

namespace vistrel::base {

namespace {

FileSequence file_sequence{0};

AtomicWriteError io_error(OsError os) {
  AtomicWriteError error;
  error.os = std::move(os);
  return error;
}

AtomicWriteError invalid_path_error(const Path& path) {
  AtomicWriteError error;
  error.kind = AtomicWriteError::Kind::InvalidPath;
  error.path = path_to_utf8_lossy(path);
  return error;
}

Path temp_sibling(const Path& parent, std::string_view name, FileSequence& sequence) {
  return parent / path_from_utf8(fmt::format("{}{}-{}-{}", kTempFilePrefix, process_id(),
                                             sequence.fetch_add(1), name));
}

Result<void, OsError> write_new_file(const Path& path, std::string_view bytes) {
  auto file = WritableFile::create_new(path);
  if (!file) return fail(std::move(file).error());
  if (auto written = file->write_all(bytes); !written) return written;
  if (auto synced = file->sync(); !synced) return synced;
  return file->close();
}

// The rename failed with something in the way. A file or link there is moved aside (never
// deleted before the new file is in place, so a second failure loses nothing) and the rename is
// tried once more; a folder is never touched.
Result<void, OsError> replace_in_the_way(const Path& temp, const Path& path, const Path& parent,
                                         std::string_view name, FileSequence& sequence,
                                         OsError first) {
  auto existing = symlink_metadata(path);
  if (!existing || existing->kind == FileKind::Directory || existing->kind == FileKind::Junction) {
    return fail(std::move(first));
  }
  std::optional<Path> aside = temp_sibling(parent, name, sequence);
  if (!rename_replacing(path, *aside)) aside.reset();
  auto second = rename_replacing(temp, path);
  if (!second) {
    if (aside) (void)rename_replacing(*aside, path);
    return second;
  }
  if (aside) (void)remove_file(*aside);
  return {};
}

}  // namespace

std::uint64_t next_file_sequence() { return file_sequence.fetch_add(1); }

std::optional<std::string> writable_file_name(const Path& path) {
  Path file_name = path.filename();
  if (file_name.empty() || file_name == "." || file_name == "..") return std::nullopt;
  return path_to_utf8_checked(file_name);
}

Result<void, AtomicWriteError> write_file_atomic(const Path& path, std::string_view bytes) {
  return write_file_atomic(path, bytes, file_sequence);
}

Result<void, AtomicWriteError> write_file_atomic(const Path& path, std::string_view bytes,
                                                 FileSequence& sequence) {
  auto name = writable_file_name(path);
  if (!name) return fail(invalid_path_error(path));
  Path parent = path.parent_path();
  Path temp = temp_sibling(parent, *name, sequence);
  auto written = write_new_file(temp, bytes);
  if (written) {
    written = rename_replacing(temp, path);
    if (!written) {
      written = replace_in_the_way(temp, path, parent, *name, sequence, written.error());
    }
  }
  if (!written) {
    (void)remove_file(temp);
    return fail(io_error(std::move(written).error()));
  }
  return {};
}

}  // namespace vistrel::base
