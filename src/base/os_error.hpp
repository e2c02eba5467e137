#pragma once

// Errors of the operating system, held as their number and shown as
// "{system message} (os error {number})", after the thing they concern when one is named.

#include <string>
#include <string_view>

namespace vistrel::base {

struct OsError {
  int code = 0;         // errno on Linux, the Win32 error code on Windows
  std::string message;  // the system's message for the code, trailing white space removed
  // What the failed call concerned (a path, a program) as shown to the user; empty for nothing.
  std::string subject{};

  // "`{subject}`: {message} (os error {code})", without the subject part when there is none.
  std::string text() const;
};

// The error for an errno value (Linux) or a Win32 error code (Windows).
OsError os_error_from_code(int code);
// The error the last failed call left: errno on Linux, GetLastError() on Windows.
OsError last_os_error();
// The error for an errno value on either system (the C runtime's own errors).
OsError errno_error(int errno_value);

// The error naming `subject`, unless it names one already: the call nearest to the failure
// knows best which file it was.
OsError about(OsError error, std::string subject);

// "`{subject}`: {text}": how a failure names what it concerns before the system's own words.
std::string naming_subject(std::string_view subject, std::string_view text);

}  // namespace vistrel::base
