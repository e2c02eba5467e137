#pragma once

// Facts of the running process and its user that the program reads from the system.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/os_error.hpp"
#include "base/path_text.hpp"
#include "base/result.hpp"

namespace vistrel::base {

// The user's profile folder: FOLDERID_Profile on Windows; $HOME, else the password database,
// on Linux. nullopt when neither answers.
std::optional<Path> home_dir();
// The value of an environment variable as UTF-8 (lossy); nullopt when it is not set.
std::optional<std::string> env_var(std::string_view name);
std::uint32_t process_id();
Result<Path, OsError> current_dir();

}  // namespace vistrel::base
