#pragma once

// wchar_t text of the Win32 API and its UTF-16 form, for the Windows sources of base only.

#include <string>
#include <string_view>

#include "base/text.hpp"

namespace vistrel::base {

inline std::u16string to_u16(std::wstring_view wide) { return {wide.begin(), wide.end()}; }
inline std::wstring to_wide(std::u16string_view units) { return {units.begin(), units.end()}; }
inline std::wstring utf8_to_wide(std::string_view text) { return to_wide(utf8_to_utf16(text)); }
inline std::string wide_to_utf8_lossy(std::wstring_view wide) {
  return utf16_to_utf8_lossy(to_u16(wide));
}

}  // namespace vistrel::base
