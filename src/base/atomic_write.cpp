/*
 * A write runs in two stages: a temporary beside the target is created, filled, synced and closed,
 * then renamed to its final name. A StagedFile owns the temporary for as long as temp_ is not
 * empty; placing it or moving from it empties temp_, and the destructor removes whatever is still
 * owned. write_file_atomic runs both stages on one object, so a failed placement is cleaned up on
 * return.
 */
#include "base/atomic_write.hpp"

#include <fmt/format.h>

#include <atomic>
#include <optional>

#include "base/fs.hpp"
#include "base/os_paths.hpp"

namespace vistrel::base {

namespace {

FileSequence file_sequence{0};

// Named after the final file, whichever of its temporaries the failure hit.
AtomicWriteError io_error(OsError os, const Path& path) {
  AtomicWriteError error;
  error.os = about(std::move(os), path_to_utf8_lossy(path));
  return error;
}

AtomicWriteError invalid_path_error(const Path& path) {
  AtomicWriteError error;
  error.kind = AtomicWriteError::Kind::InvalidPath;
  error.path = path_to_utf8_lossy(path);
  return error;
}

Path temp_sibling(const Path& parent, std::string_view name, FileSequence& sequence) {
  // The process id keeps processes apart and the counter keeps writes within one apart: process
  // 812, number 3 and "out.json" give ".tmp-812-3-out.json". Staying in the target's folder lets a
  // plain rename finish the job.
  return parent / path_from_utf8(fmt::format("{}{}-{}-{}", kTempFilePrefix, process_id(),
                                             sequence.fetch_add(1), name));
}

Result<void, OsError> write_new_file(const Path& path, std::string_view bytes) {
  auto file = WritableFile::create_new(path);
  if (!file) return fail(std::move(file).error());
  if (auto written = file->write_all(bytes); !written) return written;
  // Synced before any rename, so the final name does not come to stand for bytes still unwritten.
  // The close is explicit because the destructor would drop its error.
  if (auto synced = file->sync(); !synced) return synced;
  return file->close();
}

// The rename failed with something in the way. A file or link there is moved aside (never
// deleted before the new file is in place, so a second failure loses nothing) and the rename is
// tried once more; a folder is never touched.
Result<void, OsError> replace_in_the_way(const Path& temp, const Path& path, FileSequence& sequence,
                                         OsError first) {
  auto existing = symlink_metadata(path);
  // With nothing found there, or a folder, moving aside cannot help, so the first error is the one
  // reported.
  if (!existing || existing->kind == FileKind::Directory || existing->kind == FileKind::Junction) {
    return fail(std::move(first));
  }
  std::optional<Path> aside =
      temp_sibling(path.parent_path(), path_to_utf8_lossy(path.filename()), sequence);
  // A failed move aside is not final, since the rename is still tried; the reset stops the steps
  // below from restoring or deleting a file that never moved.
  if (!rename_replacing(path, *aside)) aside.reset();
  auto second = rename_replacing(temp, path);
  if (!second) {
    // Puts the old file back as well as it can; the caller gets the rename's error either way.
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

Result<StagedFile, AtomicWriteError> StagedFile::write(const Path& path, std::string_view bytes) {
  return write(path, bytes, file_sequence);
}

Result<StagedFile, AtomicWriteError> StagedFile::write(const Path& path, std::string_view bytes,
                                                       FileSequence& sequence) {
  auto name = writable_file_name(path);
  if (!name) return fail(invalid_path_error(path));
  Path temp = temp_sibling(path.parent_path(), *name, sequence);
  if (auto written = write_new_file(temp, bytes); !written) {
    (void)remove_file(temp);
    return fail(io_error(std::move(written).error(), path));
  }
  return StagedFile(std::move(temp), sequence);
}

// The source is left with an empty path, so just one object removes the temporary.
StagedFile::StagedFile(StagedFile&& other) noexcept
    : temp_(std::exchange(other.temp_, Path())), sequence_(other.sequence_) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    if (!temp_.empty()) (void)remove_file(temp_);
    temp_ = std::exchange(other.temp_, Path());
    sequence_ = other.sequence_;
  }
  return *this;
}

StagedFile::~StagedFile() {
  if (!temp_.empty()) (void)remove_file(temp_);
}

Result<void, AtomicWriteError> StagedFile::place_new(const Path& path) {
  if (auto moved = rename_no_replace(temp_, path); !moved) {
    // temp_ is kept here, which lets the caller try another name with the same object.
    return fail(io_error(std::move(moved).error(), path));
  }
  temp_.clear();
  return {};
}

Result<void, AtomicWriteError> StagedFile::place_replacing(const Path& path) {
  auto moved = rename_replacing(temp_, path);
  if (!moved) moved = replace_in_the_way(temp_, path, *sequence_, moved.error());
  if (!moved) return fail(io_error(std::move(moved).error(), path));
  temp_.clear();
  return {};
}

Result<void, AtomicWriteError> write_file_atomic(const Path& path, std::string_view bytes) {
  return write_file_atomic(path, bytes, file_sequence);
}

Result<void, AtomicWriteError> write_file_atomic(const Path& path, std::string_view bytes,
                                                 FileSequence& sequence) {
  auto staged = StagedFile::write(path, bytes, sequence);
  if (!staged) return fail(std::move(staged).error());
  return staged->place_replacing(path);
}

}  // namespace vistrel::base
