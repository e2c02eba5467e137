#pragma once

// Where a Windows child's program is found. Windows itself would look in our own folder and the
// current folder before the search path, so a program lying in the folder a command runs in
// would win; the lookup here never looks there.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vistrel::native::os {

// Whether a file exists at the path (a regular file, not a folder).
using FileCheck = std::function<bool(const std::string& path)>;

// The name without the trailing dots and blanks that Windows drops from a file name, so that
// "run.bat. ." names the file "run.bat".
std::string_view as_windows_resolves(std::string_view name);

// True when the name holds a folder separator or a drive: it is used as given, never searched.
bool names_a_folder(std::string_view program);

// The first file for `program` in the folders of `search_path` (the PATH value: folders
// separated by ';', each possibly quoted, empty ones skipped), in order. In each folder a name
// ending in ".com", ".exe", ".bat" or ".cmd" is tried as it is; any other name is tried with
// those four extensions appended, in that order. None when no folder holds one.
std::optional<std::string> search_program_path(std::string_view program,
                                               std::string_view search_path,
                                               const FileCheck& is_file);

// The file that starts for `program`, taken as Windows resolves the name: a name with a folder
// is tried in that folder alone, by the extension rule of `search_program_path`; any other name
// is searched for. The result ends in one of the four extensions. None when nothing is found.
std::optional<std::string> find_windows_program(std::string_view program,
                                                std::string_view search_path,
                                                const FileCheck& is_file);

}  // namespace vistrel::native::os
