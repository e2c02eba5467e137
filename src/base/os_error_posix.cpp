#include <cerrno>
#include <cstring>

#include "base/os_error.hpp"

namespace vistrel::base {

namespace {

std::string strerror_text(int code) {
  char buffer[256];
  // GNU strerror_r may return a static text instead of filling the buffer.
  auto pick = [&](auto result) -> const char* {
    if constexpr (std::is_same_v<decltype(result), char*>) {
      return result;
    } else {
      return result == 0 ? buffer : "Unknown error";
    }
  };
  return pick(strerror_r(code, buffer, sizeof buffer));
}

}  // namespace

OsError errno_error(int errno_value) { return OsError{errno_value, strerror_text(errno_value)}; }
OsError os_error_from_code(int code) { return errno_error(code); }
OsError last_os_error() { return errno_error(errno); }

}  // namespace vistrel::base
