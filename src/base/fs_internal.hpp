#pragma once

// What each system's fs source gives the portable part of fs.

#include <vector>

#include "base/fs.hpp"

namespace vistrel::base {

// The folder's entries in the system's order, without "." and "..".
Result<std::vector<DirEntry>, OsError> read_directory_entries(const Path& dir);
// Creates one folder; a folder (or a link to one) already there is success.
Result<void, OsError> create_one_directory(const Path& dir);

}  // namespace vistrel::base
