/*
 * Converts between UTF-16 paths and UTF-8. Invalid input bytes are replaced on the way in, so a
 * text names its path exactly when it is valid.
 */
#include "base/path_text.hpp"
#include "base/wide_text_win32.hpp"

namespace vistrel::base {

std::string path_to_utf8_lossy(const Path& path) { return wide_to_utf8_lossy(path.native()); }

std::optional<std::string> path_to_utf8_checked(const Path& path) {
  return utf16_to_utf8_checked(to_u16(path.native()));
}

Path path_from_utf8(std::string_view text) { return Path(utf8_to_wide(text)); }

bool path_from_utf8_is_exact(std::string_view text) { return is_valid_utf8(text); }

}  // namespace vistrel::base
