/*
 * Reads facts of the running process and its user through POSIX calls. Calls that fill a caller's
 * buffer are repeated with a doubled buffer while they report ERANGE, up to a fixed bound.
 */
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "base/os_paths.hpp"
#include "base/text.hpp"

namespace vistrel::base {

namespace {

std::optional<Path> password_database_home() {
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no size to suggest.
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
  for (int attempt = 0; attempt < 8; ++attempt) {
    passwd entry{};
    passwd* found = nullptr;
    int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
      return std::nullopt;
    }
    // pw_dir points into the local buffer, so the path must copy it before returning.
    return Path(found->pw_dir);
  }
  return std::nullopt;
}

}  // namespace

std::optional<Path> home_dir() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset.
  if (home != nullptr && *home != '\0') return Path(home);
  return password_database_home();
}

std::optional<std::string> env_var(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return to_valid_utf8(value);
}

std::uint32_t process_id() { return static_cast<std::uint32_t>(getpid()); }

Result<Path, OsError> current_dir() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    // Sizes double from 4 KiB; the check comes after a failed try, so 2 MiB is the last size
    // tried.
    if (errno != ERANGE || buffer.size() > (1u << 20)) return fail(last_os_error());
    buffer.resize(buffer.size() * 2);
  }
  return Path(buffer.data());
}

}  // namespace vistrel::base
