/*
 * Looks up the system's message for a Win32 code and pairs it with that code's HRESULT form.
 */
#include <string>

#include "base/os_error.hpp"
#include "native/os/windows_error.hpp"

namespace vistrel::native::os {

std::string win32_error_text(std::uint32_t code) {
  return windows_error_text(base::os_error_from_code(static_cast<int>(code)).message,
                            hresult_from_win32(code));
}

}  // namespace vistrel::native::os
