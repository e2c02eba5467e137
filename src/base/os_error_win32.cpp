/*
 * Builds errors from Win32 codes and from errno values on Windows. Win32 messages are fetched as
 * UTF-16, converted to UTF-8 and trimmed, while errno texts come from the C runtime.
 */
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/os_error.hpp"

namespace vistrel::base {

namespace {

std::string narrow(const wchar_t* text, int length) {
  // The first call only measures; with an explicit length the size counts no terminating null.
  int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), size, nullptr, nullptr);
  }
  return result;
}

// The cast keeps UTF-8 bytes from 0x80 up: as negative chars they would compare below the space
// and be cut off.
std::string trim_end(std::string text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
  return text;
}

}  // namespace

OsError os_error_from_code(int code) {
  wchar_t* buffer = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message;
  if (length > 0 && buffer != nullptr) message = narrow(buffer, static_cast<int>(length));
  // The system allocated this buffer, so it is freed here, after its text has been copied.
  if (buffer != nullptr) LocalFree(buffer);
  return OsError{code, trim_end(std::move(message))};
}

OsError last_os_error() { return os_error_from_code(static_cast<int>(GetLastError())); }

OsError errno_error(int errno_value) {
  return OsError{errno_value, trim_end(std::strerror(errno_value))};
}

}  // namespace vistrel::base
