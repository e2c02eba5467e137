#pragma once

// Error texts of direct Windows calls: "{system message} (0x{HRESULT})", eight upper-case hex
// digits; only "0x{HRESULT}" when the system has no message for the error.

#include <cstdint>
#include <string>
#include <string_view>

namespace vistrel::native::os {

// 0 stays 0; any other Win32 code e becomes 0x8007 followed by the low 16 bits of e.
std::uint32_t hresult_from_win32(std::uint32_t code);
std::string windows_error_text(std::string_view system_message, std::uint32_t hresult);

// The text of a Win32 error code with the system's message (Windows sources only).
std::string win32_error_text(std::uint32_t code);

}  // namespace vistrel::native::os
