/*
 * Formats a system error for display and attaches a subject to it; the first subject set stays, so
 * callers further out can add theirs without checking.
 */
#include "base/os_error.hpp"

#include <fmt/format.h>

namespace vistrel::base {

std::string OsError::text() const {
  std::string system = fmt::format("{} (os error {})", message, code);
  return subject.empty() ? system : naming_subject(subject, system);
}

OsError about(OsError error, std::string subject) {
  if (error.subject.empty()) error.subject = std::move(subject);
  return error;
}

std::string naming_subject(std::string_view subject, std::string_view text) {
  return fmt::format("`{}`: {}", subject, text);
}

}  // namespace vistrel::base
