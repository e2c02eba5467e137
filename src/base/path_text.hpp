#pragma once

// The only crossing between paths and UTF-8 text. Linux paths are bytes, Windows paths UTF-16;
// the lossy form (for display) replaces what does not convert with U+FFFD, the checked form
// refuses it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vistrel::base {

using Path = std::filesystem::path;

std::string path_to_utf8_lossy(const Path& path);
// nullopt when the path holds invalid UTF-8 (Linux) or an unpaired surrogate (Windows).
std::optional<std::string> path_to_utf8_checked(const Path& path);
// The path named by UTF-8 text (invalid bytes become U+FFFD on Windows, stay bytes on Linux).
Path path_from_utf8(std::string_view text);
// Whether `path_from_utf8` names the path without replacing anything: always on Linux, for valid
// UTF-8 on Windows.
bool path_from_utf8_is_exact(std::string_view text);

// The last component with trailing separators and "." components ignored ("a/b/" and "a/b/."
// give "b"); empty for a root or a drive alone. A lone "." and a final ".." come back as they are.
inline Path last_component(Path path) {
  while (path.has_relative_path() &&
         (!path.has_filename() || (path.filename() == "." && path.relative_path() != "."))) {
    path = path.parent_path();
  }
  return path.filename();
}

}  // namespace vistrel::base
