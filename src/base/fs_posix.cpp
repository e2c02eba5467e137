/*
 * Answers the file-system calls through POSIX, turning a failed call into an OsError taken from
 * errno. Metadata queries meet in metadata_of, so a path and a directory entry are described the
 * same way. Open files keep their descriptor in handle_, which becomes kClosedFile once closed.
 * errno has to be read before another call can change it, and that fixes the order of several
 * steps.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/fs.hpp"
#include "base/fs_internal.hpp"

namespace vistrel::base {

namespace {

int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

FileKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Directory;
  if (S_ISLNK(mode)) return FileKind::Symlink;
  return FileKind::Other;
}

FileMetadata metadata_of(const struct stat& st) {
  return FileMetadata{kind_of(st.st_mode), static_cast<std::uint64_t>(st.st_size),
                      UtcTime{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                              static_cast<std::uint32_t>(st.st_mtim.tv_nsec)}};
}

Result<FileMetadata, OsError> stat_with(const Path& path, int flags) {
  struct stat st {};
  if (fstatat(AT_FDCWD, path.c_str(), &st, flags) != 0) return fail(last_os_error());
  return metadata_of(st);
}

Result<void, OsError> check(int rc) {
  if (rc != 0) return fail(last_os_error());
  return {};
}

// Retries a call that an interrupting signal stopped.
template <class Call>
auto retry_on_eintr(Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

Result<FileMetadata, OsError> symlink_metadata(const Path& path) {
  return stat_with(path, AT_SYMLINK_NOFOLLOW);
}

Result<FileMetadata, OsError> metadata(const Path& path) { return stat_with(path, 0); }

Result<Path, OsError> canonical_path(const Path& path) {
  // Given a null buffer, realpath allocates the result with malloc, so free must release it.
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return fail(last_os_error());
  return Path(resolved.get());
}

Result<Path, OsError> read_link(const Path& path) {
  std::string buffer(256, '\0');
  for (;;) {
    ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) return fail(last_os_error());
    // readlink neither adds a terminator nor reports a cut, so a full buffer may hold a shortened
    // target. A 300-byte target fills 256 bytes, then is read again into 512 and trimmed to 300.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      return Path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

Result<void, OsError> make_symlink(const Path& target, const Path& link) {
  return check(symlink(target.c_str(), link.c_str()));
}

Result<std::vector<DirEntry>, OsError> read_directory_entries(const Path& dir) {
  std::unique_ptr<DIR, DirCloser> stream(opendir(dir.c_str()));
  if (!stream) return fail(last_os_error());
  std::vector<DirEntry> entries;
  for (;;) {
    // A null from readdir means either the end or an error. Only an errno cleared before the call
    // tells them apart, since fstatat below may have set it.
    errno = 0;
    const dirent* entry = readdir(stream.get());
    if (entry == nullptr) {
      if (errno != 0) return fail(last_os_error());
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    std::optional<FileMetadata> meta;
    // Looked up relative to the open stream, without following links. An entry whose lookup fails,
    // for example because it was just deleted, stays listed without metadata.
    if (fstatat(dirfd(stream.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      meta = metadata_of(st);
    }
    entries.push_back(DirEntry{Path(std::string(name)), meta});
  }
  return entries;
}

Result<void, OsError> create_one_directory(const Path& dir) {
  if (mkdir(dir.c_str(), 0777) == 0) return {};
  // Kept before metadata() makes its own call and can overwrite errno. EEXIST alone is not enough,
  // since a plain file also causes it.
  OsError error = last_os_error();
  auto existing = metadata(dir);
  if (error.code == EEXIST && existing && existing->kind == FileKind::Directory) return {};
  return fail(std::move(error));
}

Result<void, OsError> remove_file(const Path& path) { return check(unlink(path.c_str())); }

Result<void, OsError> rename_replacing(const Path& from, const Path& to) {
  return check(rename(from.c_str(), to.c_str()));
}

Result<void, OsError> rename_no_replace(const Path& from, const Path& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // EINVAL and ENOSYS lead to the fallback; another error is final, including EEXIST, which
  // is_already_exists recognises.
  if (errno != EINVAL && errno != ENOSYS) return fail(last_os_error());
  // A file system without the flag: a hard link refuses a taken name just the same.
  if (link(from.c_str(), to.c_str()) != 0) return fail(last_os_error());
  (void)unlink(from.c_str());
  return {};
}

bool is_already_exists(const OsError& error) { return error.code == EEXIST; }

Result<void, OsError> set_modified_time(const Path& path, UtcTime time) {
  // The access time is left alone. Nanoseconds are capped at 999,999,999, because utimensat
  // refuses larger values or gives them a special meaning: 1,500,000,000 becomes 999,999,999.
  timespec times[2] = {{0, UTIME_OMIT},
                       {static_cast<time_t>(time.seconds),
                        static_cast<long>(std::min(time.nanos, kNanosPerSecond - 1))}};
  return check(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW));
}

Result<WritableFile, OsError> WritableFile::create_new(const Path& path) {
  // O_EXCL refuses a name that exists, even as a dangling link, so nothing is created through one.
  int fd = retry_on_eintr([&] {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  });
  if (fd < 0) return fail(last_os_error());
  return WritableFile(fd);
}

Result<void, OsError> WritableFile::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written =
        retry_on_eintr([&] { return ::write(fd_of(handle_), bytes.data(), bytes.size()); });
    if (written < 0) return fail(last_os_error());
    // write may take fewer bytes than offered: of 100 bytes with 60 taken, the next round offers
    // the other 40.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Result<void, OsError> WritableFile::sync() {
  return check(retry_on_eintr([&] { return fsync(fd_of(handle_)); }));
}

Result<void, OsError> WritableFile::close() {
  if (handle_ == kClosedFile) return {};
  // handle_ is marked closed first, so a second close() succeeds without touching a descriptor
  // number that may be in use again.
  int fd = fd_of(std::exchange(handle_, kClosedFile));
  // The descriptor is gone after close() even when it reports EINTR: never retry it.
  return check(::close(fd));
}

Result<ReadOnlyFile, OsError> ReadOnlyFile::open(const Path& path) {
  // O_NONBLOCK keeps a FIFO without a writer from blocking the open; O_NOFOLLOW makes a link fail
  // with ELOOP.
  int fd = retry_on_eintr([&] {
    return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  });
  if (fd < 0) return fail(last_os_error());
  ReadOnlyFile file(fd);
  struct stat st {};
  // The type is asked of the open descriptor, so swapping the path meanwhile cannot change the
  // answer.
  if (fstat(fd, &st) != 0) return fail(last_os_error());
  if (S_ISDIR(st.st_mode)) return fail(errno_error(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(errno_error(EINVAL));
  return file;
}

void close_file_handle(std::intptr_t handle) { ::close(fd_of(handle)); }

Result<std::uint64_t, OsError> ReadOnlyFile::size() const {
  struct stat st {};
  if (fstat(fd_of(handle_), &st) != 0) return fail(last_os_error());
  return static_cast<std::uint64_t>(st.st_size);
}

Result<std::size_t, OsError> ReadOnlyFile::read_at(std::uint64_t offset, char* buffer,
                                                   std::size_t length) const {
  // Such an offset would not fit the cast below; it counts as past the end, where a read gives 0
  // bytes.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return 0;
  length = std::min<std::size_t>(length, SSIZE_MAX);
  ssize_t got = retry_on_eintr(
      [&] { return pread(fd_of(handle_), buffer, length, static_cast<off_t>(offset)); });
  if (got < 0) return fail(last_os_error());
  return static_cast<std::size_t>(got);
}

Result<bool, OsError> ReadOnlyFile::is_write_locked(std::uint64_t offset,
                                                    std::uint64_t length) const {
  struct flock probe {};
  probe.l_type = F_RDLCK;  // only a write lock conflicts with a read lock
  probe.l_whence = SEEK_SET;
  probe.l_start = static_cast<off_t>(offset);
  probe.l_len = static_cast<off_t>(length);
  // F_GETLK takes no lock; it leaves F_UNLCK in l_type when the read lock could be placed. Locks
  // of this process do not conflict, and a length of 0 means up to the end of the file.
  if (fcntl(fd_of(handle_), F_GETLK, &probe) != 0) return fail(last_os_error());
  return probe.l_type != F_UNLCK;
}

}  // namespace vistrel::base
