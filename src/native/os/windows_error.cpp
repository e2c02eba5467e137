/*
 * Turns Win32 codes into HRESULT values and formats them behind the system's message, or alone
 * when that message is blank.
 */
#include "native/os/windows_error.hpp"

#include <fmt/format.h>

#include "base/text.hpp"

namespace vistrel::native::os {

std::uint32_t hresult_from_win32(std::uint32_t code) {
  if (code == 0) return 0;
  // The mask keeps the upper bits of a wide code out: 0x12345678 gives 0x80075678.
  return 0x80070000u | (code & 0xFFFFu);
}

std::string windows_error_text(std::string_view system_message, std::uint32_t hresult) {
  std::string_view message = base::trim_white_space_end(system_message);
  if (message.empty()) return fmt::format("0x{:08X}", hresult);
  return fmt::format("{} (0x{:08X})", message, hresult);
}

}  // namespace vistrel::native::os
