#pragma once

// What each system's fs source gives the portable part of fs.

#include <cstdint>
#include <vector>

#include "base/fs.hpp"

namespace vistrel::base {

// The folder's entries in the system's order, without "." and "..".
Result<std::vector<DirEntry>, OsError> read_directory_entries(const Path& dir);
// Creates one folder; a folder (or a link to one) already there is success.
Result<void, OsError> create_one_directory(const Path& dir);

// The handle value of a closed WritableFile or ReadOnlyFile (-1, INVALID_HANDLE_VALUE on Windows).
inline constexpr std::intptr_t kClosedFile = -1;
// Closes an open file handle; what the system says about it is ignored.
void close_file_handle(std::intptr_t handle);

}  // namespace vistrel::base
