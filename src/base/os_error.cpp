#include "base/os_error.hpp"

#include <fmt/format.h>

namespace vistrel::base {

std::string OsError::text() const { return fmt::format("{} (os error {})", message, code); }

}  // namespace vistrel::base
