/*
 * Converts between paths and UTF-8 where paths are plain bytes: text becomes a path unchanged, and
 * validity matters only on the way back.
 */
#include "base/path_text.hpp"
#include "base/text.hpp"

namespace vistrel::base {

std::string path_to_utf8_lossy(const Path& path) { return to_valid_utf8(path.native()); }

std::optional<std::string> path_to_utf8_checked(const Path& path) {
  if (!is_valid_utf8(path.native())) return std::nullopt;
  return path.native();
}

Path path_from_utf8(std::string_view text) { return Path(std::string(text)); }

bool path_from_utf8_is_exact(std::string_view) { return true; }

}  // namespace vistrel::base
