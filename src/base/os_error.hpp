#pragma once

// Errors of the operating system, held as their number and shown as
// "{system message} (os error {number})".

#include <string>

namespace vistrel::base {

struct OsError {
  int code = 0;         // errno on Linux, the Win32 error code on Windows
  std::string message;  // the system's message for the code, trailing white space removed

  std::string text() const;  // "{message} (os error {code})"
};

// The error for an errno value (Linux) or a Win32 error code (Windows).
OsError os_error_from_code(int code);
// The error the last failed call left: errno on Linux, GetLastError() on Windows.
OsError last_os_error();
// The error for an errno value on either system (the C runtime's own errors).
OsError errno_error(int errno_value);

}  // namespace vistrel::base
