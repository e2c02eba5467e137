/*
 * Answers the file-system calls through the Win32 API, taking errors from GetLastError. Existing
 * paths are opened through open_handle, where FILE_FLAG_OPEN_REPARSE_POINT decides whether a link
 * or its target is reached. kind_of turns attributes and a reparse tag into a FileKind for lookups
 * by path, for listings and for the check before reading. ReadOnlyFile::open inspects a handle
 * before handing it over, and opens some files a second time so that their filter serves the data.
 */
#include <windows.h>

#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/fs.hpp"
#include "base/fs_internal.hpp"
#include "base/wide_text_win32.hpp"

namespace vistrel::base {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Windows sets this bit in the tags of reparse points that stand for another named object, such as
// mount points.
constexpr DWORD kNameSurrogateBit = 0x20000000;
constexpr DWORD kMaxChunk = 1u << 30;

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t stored(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// Closes a handle that a function holds only while it asks a question.
struct ScopedHandle {
  HANDLE value;
  explicit ScopedHandle(HANDLE h) : value(h) {}
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ~ScopedHandle() {
    if (valid()) CloseHandle(value);
  }
  bool valid() const { return value != INVALID_HANDLE_VALUE; }
  // Hands the handle to the caller; the destructor then finds INVALID_HANDLE_VALUE and closes
  // nothing.
  HANDLE release() { return std::exchange(value, INVALID_HANDLE_VALUE); }
};

// FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder, so a caller that wants files
// only must check what it got.
HANDLE open_handle(const Path& path, DWORD access, DWORD flags) {
  return CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                     flags | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// For example, high 0x019DB1DE and low 0xD53E8000 join to 0x019DB1DED53E8000, the file time of
// 1970-01-01. The cast comes before the shift, which would otherwise be done in 32 bits.
std::uint64_t join64(DWORD high, DWORD low) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

UtcTime utc_of(const FILETIME& time) {
  return from_windows_file_time(join64(time.dwHighDateTime, time.dwLowDateTime));
}

// A reparse point whose tag is unknown (the tag query failed) counts as a link: it is never
// followed.
FileKind kind_of(DWORD attributes, std::optional<DWORD> reparse_tag) {
  // Tested first, because a link to a folder also carries the directory attribute. A mount point's
  // tag 0xA0000003 has the surrogate bit and gives Junction. A deduplicated file's tag 0x80000013
  // lacks it and falls through to the plain attributes, so it counts as Regular.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    if (reparse_tag == IO_REPARSE_TAG_SYMLINK) return FileKind::Symlink;
    if (!reparse_tag || (*reparse_tag & kNameSurrogateBit) != 0) return FileKind::Junction;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::Directory;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return FileKind::Other;
  return FileKind::Regular;
}

FileMetadata metadata_of(const WIN32_FIND_DATAW& data) {
  return FileMetadata{kind_of(data.dwFileAttributes, data.dwReserved0),
                      join64(data.nFileSizeHigh, data.nFileSizeLow), utc_of(data.ftLastWriteTime)};
}

// FindFirstFileW describes the link itself, not its target. The result means something only for a
// path known to be a reparse point.
std::optional<DWORD> reparse_tag_of(const Path& path) {
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(path.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return std::nullopt;
  FindClose(find);
  return data.dwReserved0;
}

Result<void, OsError> check(BOOL ok) {
  if (!ok) return fail(last_os_error());
  return {};
}

// The layout of the symbolic-link and mount-point forms of REPARSE_DATA_BUFFER, which the
// user-mode headers leave out.
struct ReparseHeader {
  ULONG tag;
  USHORT data_length;
  USHORT reserved;
  USHORT substitute_offset;
  USHORT substitute_length;
  USHORT print_offset;
  USHORT print_length;
};
constexpr std::size_t kSymlinkFlagsSize = sizeof(ULONG);

// Takes the target out of a reparse buffer of which size bytes are filled. Names start after 16
// header bytes for a mount point and after 20 for a symbolic link, whose flags come first. A link
// with offset 12 and length 24 starts at 32, needs 56 filled bytes and gives 12 characters. Other
// tags are refused.
Result<std::wstring, OsError> substitute_name(const std::vector<char>& buffer, DWORD size) {
  if (size < sizeof(ReparseHeader)) return fail(os_error_from_code(ERROR_INVALID_REPARSE_DATA));
  ReparseHeader header;
  std::memcpy(&header, buffer.data(), sizeof header);
  std::size_t names = sizeof(ReparseHeader);
  if (header.tag == IO_REPARSE_TAG_SYMLINK) {
    names += kSymlinkFlagsSize;
  } else if (header.tag != IO_REPARSE_TAG_MOUNT_POINT) {
    return fail(os_error_from_code(ERROR_NOT_A_REPARSE_POINT));
  }
  std::size_t start = names + header.substitute_offset;
  if (start + header.substitute_length > size) {
    return fail(os_error_from_code(ERROR_INVALID_REPARSE_DATA));
  }
  std::wstring name(header.substitute_length / sizeof(wchar_t), L'\0');
  std::memcpy(name.data(), buffer.data() + start, name.size() * sizeof(wchar_t));
  // The object-manager prefix of absolute targets, in its Win32 spelling.
  if (name.rfind(L"\\??\\", 0) == 0) name[1] = L'\\';
  return name;
}

}  // namespace

Result<FileMetadata, OsError> symlink_metadata(const Path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    return fail(last_os_error());
  }
  // The attribute query gives no tag, so a second lookup is made, for reparse points only.
  std::optional<DWORD> tag;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) tag = reparse_tag_of(path);
  return FileMetadata{kind_of(data.dwFileAttributes, tag),
                      join64(data.nFileSizeHigh, data.nFileSizeLow), utc_of(data.ftLastWriteTime)};
}

Result<FileMetadata, OsError> metadata(const Path& path) {
  ScopedHandle handle(open_handle(path, FILE_READ_ATTRIBUTES, 0));
  if (!handle.valid()) return fail(last_os_error());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle.value, &info)) return fail(last_os_error());
  FileKind kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Directory
                  : GetFileType(handle.value) == FILE_TYPE_DISK      ? FileKind::Regular
                                                                     : FileKind::Other;
  return FileMetadata{kind, join64(info.nFileSizeHigh, info.nFileSizeLow),
                      utc_of(info.ftLastWriteTime)};
}

Result<Path, OsError> canonical_path(const Path& path) {
  ScopedHandle handle(open_handle(path, FILE_READ_ATTRIBUTES, 0));
  if (!handle.valid()) return fail(last_os_error());
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD length =
        GetFinalPathNameByHandleW(handle.value, buffer.data(), static_cast<DWORD>(buffer.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return fail(last_os_error());
    // On success the length leaves out the terminator; when the buffer is too small it is the
    // needed size. A return of 300 for 260 characters grows the buffer to 301, and the loop asks
    // again because the path may have changed meanwhile.
    if (length < buffer.size()) return Path(std::wstring(buffer.data(), length));
    buffer.resize(length + 1);
  }
}

Result<Path, OsError> read_link(const Path& path) {
  ScopedHandle handle(open_handle(path, FILE_READ_ATTRIBUTES, FILE_FLAG_OPEN_REPARSE_POINT));
  if (!handle.valid()) return fail(last_os_error());
  std::vector<char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD size = 0;
  if (!DeviceIoControl(handle.value, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                       static_cast<DWORD>(buffer.size()), &size, nullptr)) {
    return fail(last_os_error());
  }
  auto name = substitute_name(buffer, size);
  if (!name) return fail(std::move(name).error());
  return Path(*name);
}

Result<void, OsError> make_symlink(const Path& target, const Path& link) {
  constexpr DWORD kAllowUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  // The system reads a relative target from the link's folder, so it is looked up there: "sub" for
  // the link "d/via" means "d/sub". A link to a folder needs its own flag; a target that cannot be
  // queried gets a file link.
  Path resolved = target.is_absolute() ? target : link.parent_path() / target;
  auto target_meta = metadata(resolved);
  DWORD flags = kAllowUnprivileged;
  if (target_meta && target_meta->kind == FileKind::Directory)
    flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  return check(CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) != 0);
}

Result<std::vector<DirEntry>, OsError> read_directory_entries(const Path& dir) {
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileExW((dir / L"*").c_str(), FindExInfoBasic, &data,
                                 FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    // A root folder has no "." entry, so an empty one matches nothing; a missing folder gives a
    // different code and is an error.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return std::vector<DirEntry>{};
    return fail(last_os_error());
  }
  std::vector<DirEntry> entries;
  do {
    std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    entries.push_back(DirEntry{Path(std::wstring(name)), metadata_of(data)});
  } while (FindNextFileW(find, &data));
  // Read before FindClose can overwrite it. The loop also ends on real errors, which this code
  // tells from the normal end.
  DWORD error = GetLastError();
  FindClose(find);
  if (error != ERROR_NO_MORE_FILES) return fail(os_error_from_code(static_cast<int>(error)));
  return entries;
}

Result<void, OsError> create_one_directory(const Path& dir) {
  if (CreateDirectoryW(dir.c_str(), nullptr)) return {};
  // Kept before metadata() can replace the last error. A plain file of that name gives the same
  // code, so the kind is checked too.
  OsError error = last_os_error();
  auto existing = metadata(dir);
  if (error.code == ERROR_ALREADY_EXISTS && existing && existing->kind == FileKind::Directory) {
    return {};
  }
  return fail(std::move(error));
}

// A read-only file cannot be deleted here until the attribute is cleared; elsewhere the mode of
// a file does not stop its removal, and neither does it here.
Result<void, OsError> remove_file(const Path& path) {
  if (DeleteFileW(path.c_str())) return {};
  OsError error = last_os_error();
  DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has all its bits set and would pass the read-only test, so it is ruled
  // out first. When no second attempt is made, the error of the first deletion is reported.
  if (error.code != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
      !SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
    return fail(std::move(error));
  }
  if (DeleteFileW(path.c_str())) return {};
  error = last_os_error();
  // The file stays, so its attributes are put back; the error was saved before, since this call
  // can replace it.
  SetFileAttributesW(path.c_str(), attributes);
  return fail(std::move(error));
}

// Write-through: the rename is on the disk when the call returns, as the sync before it promised.
Result<void, OsError> rename_replacing(const Path& from, const Path& to) {
  return check(
      MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
}

Result<void, OsError> rename_no_replace(const Path& from, const Path& to) {
  // Without MOVEFILE_REPLACE_EXISTING a taken name makes the call fail, with a code that
  // is_already_exists recognises.
  return check(MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH));
}

bool is_already_exists(const OsError& error) {
  return error.code == ERROR_ALREADY_EXISTS || error.code == ERROR_FILE_EXISTS;
}

Result<void, OsError> set_modified_time(const Path& path, UtcTime time) {
  // The flag makes a link's own time change, not its target's. The null arguments below leave
  // creation and access times alone.
  ScopedHandle handle(open_handle(path, FILE_WRITE_ATTRIBUTES, FILE_FLAG_OPEN_REPARSE_POINT));
  if (!handle.valid()) return fail(last_os_error());
  std::uint64_t ticks = to_windows_file_time(time);
  FILETIME file_time{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
  return check(SetFileTime(handle.value, nullptr, nullptr, &file_time));
}

Result<WritableFile, OsError> WritableFile::create_new(const Path& path) {
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(last_os_error());
  return WritableFile(stored(handle));
}

Result<void, OsError> WritableFile::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // A size beyond 32 bits would be cut by the cast, so 2.5 GiB go out as 1, 1 and 0.5 GiB.
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kMaxChunk));
    DWORD written = 0;
    if (!WriteFile(handle_of(handle_), bytes.data(), chunk, &written, nullptr)) {
      return fail(last_os_error());
    }
    bytes.remove_prefix(written);
  }
  return {};
}

Result<void, OsError> WritableFile::sync() { return check(FlushFileBuffers(handle_of(handle_))); }

Result<void, OsError> WritableFile::close() {
  if (handle_ == kClosedFile) return {};
  // handle_ is marked closed before the system call, so that even after a failure the handle is
  // not closed twice.
  return check(CloseHandle(handle_of(std::exchange(handle_, kClosedFile))));
}

namespace {

// Refuses what a read must not touch: links, folders, pipes, consoles and devices. Sets
// `filtered` for a regular file that is a reparse point of another kind (a cloud or
// deduplicated file), whose data only its file-system filter serves.
Result<void, OsError> check_readable_regular(HANDLE handle, bool& filtered) {
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    return fail(os_error_from_code(ERROR_INVALID_FUNCTION));
  }
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)) {
    return fail(last_os_error());
  }
  FileKind kind = kind_of(info.FileAttributes, info.ReparseTag);
  // Links to folders already have a link kind, so they get the error of the next check instead.
  if (kind == FileKind::Directory) return fail(os_error_from_code(ERROR_ACCESS_DENIED));
  if (kind != FileKind::Regular) return fail(os_error_from_code(ERROR_CANT_RESOLVE_FILENAME));
  filtered = (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return {};
}

// The file index identifies a file within its volume while it is held open, so both handles must
// stay open during the comparison.
bool same_file(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION first{}, second{};
  return GetFileInformationByHandle(a, &first) && GetFileInformationByHandle(b, &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

}  // namespace

Result<ReadOnlyFile, OsError> ReadOnlyFile::open(const Path& path) {
  // The reparse point itself is opened, so that a link is seen, never followed.
  ScopedHandle handle(open_handle(path, GENERIC_READ, FILE_FLAG_OPEN_REPARSE_POINT));
  if (!handle.valid()) return fail(last_os_error());
  bool filtered = false;
  auto readable = check_readable_regular(handle.value, filtered);
  if (!readable) return fail(std::move(readable).error());
  if (!filtered) return ReadOnlyFile(stored(handle.release()));
  // Opened again through its filter; a link swapped in meanwhile would be another file.
  ScopedHandle served(open_handle(path, GENERIC_READ, 0));
  if (!served.valid()) return fail(last_os_error());
  if (!same_file(handle.value, served.value)) {
    return fail(os_error_from_code(ERROR_CANT_RESOLVE_FILENAME));
  }
  return ReadOnlyFile(stored(served.release()));
}

void close_file_handle(std::intptr_t handle) { CloseHandle(handle_of(handle)); }

Result<std::uint64_t, OsError> ReadOnlyFile::size() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle_of(handle_), &size)) return fail(last_os_error());
  return static_cast<std::uint64_t>(size.QuadPart);
}

Result<std::size_t, OsError> ReadOnlyFile::read_at(std::uint64_t offset, char* buffer,
                                                   std::size_t length) const {
  // The offset travels with the call, so reads do not depend on the handle's current position.
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(length, kMaxChunk));
  DWORD got = 0;
  if (!ReadFile(handle_of(handle_), buffer, chunk, &got, &position)) {
    // Starting at or past the end can be reported as a failure here; it becomes 0 bytes, as on
    // POSIX.
    if (GetLastError() == ERROR_HANDLE_EOF) return std::size_t{0};
    return fail(last_os_error());
  }
  return static_cast<std::size_t>(got);
}

Result<bool, OsError> ReadOnlyFile::is_write_locked(std::uint64_t offset,
                                                    std::uint64_t length) const {
  // Windows enforces byte-range locks: a read through another handle fails when it meets an
  // exclusive lock but passes a shared one. So the range is really read, at most 1 GiB of it, and
  // the data is dropped.
  std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(length, kMaxChunk)));
  auto read = read_at(offset, buffer.data(), buffer.size());
  if (read) return false;
  if (read.error().code == ERROR_LOCK_VIOLATION) return true;
  return fail(std::move(read).error());
}

}  // namespace vistrel::base
