/*
 * Builds collector errors and renders them as text. Each factory sets the kind and just the fields
 * that belong to it, leaving the others at their defaults, and text() picks the fields to read by
 * that same kind. A new kind therefore needs a factory and a case in text() that agree on the
 * fields.
 */
#include "core/collect_error.hpp"

#include <fmt/format.h>

namespace vistrel::core {

namespace {

// Shared by the kinds whose whole content is one message; denied, timeout and io fill fields of
// their own.
CollectError with_message(CollectError::Kind kind, std::string message) {
  CollectError error;
  error.kind = kind;
  error.message = std::move(message);
  return error;
}

}  // namespace

CollectError CollectError::denied(std::string target, std::string reason) {
  CollectError error;
  error.kind = Kind::Denied;
  error.target = std::move(target);
  error.reason = std::move(reason);
  return error;
}

CollectError CollectError::not_found(std::string message) {
  return with_message(Kind::NotFound, std::move(message));
}

CollectError CollectError::timeout(std::string collector, std::uint64_t ms) {
  CollectError error;
  error.kind = Kind::Timeout;
  error.collector = std::move(collector);
  error.ms = ms;
  return error;
}

CollectError CollectError::connection(std::string message) {
  return with_message(Kind::Connection, std::move(message));
}

CollectError CollectError::protocol(std::string message) {
  return with_message(Kind::Protocol, std::move(message));
}

CollectError CollectError::unsupported(std::string message) {
  return with_message(Kind::Unsupported, std::move(message));
}

CollectError CollectError::io(base::OsError os) {
  CollectError error;
  error.kind = Kind::Io;
  error.os = std::move(os);
  return error;
}

CollectError CollectError::other(std::string message) {
  return with_message(Kind::Other, std::move(message));
}

// Callable only on an expiring error, since it moves its own contents into the result. Kinds other
// than Io pass through unchanged and the subject is dropped.
CollectError CollectError::about(std::string subject) && {
  if (kind == Kind::Io) os = base::about(std::move(os), std::move(subject));
  return std::move(*this);
}

std::string CollectError::text() const {
  // Without a default label, compilers can warn when a new kind has no case. Other leaves the
  // switch and returns its message with no prefix.
  switch (kind) {
    case Kind::Denied:
      return fmt::format("refused to inspect ADR-006 denied target `{}`: {}", target, reason);
    case Kind::NotFound:
      return fmt::format("target not found: {}", message);
    case Kind::Timeout:
      return fmt::format("collector `{}` timed out after {}ms", collector, ms);
    case Kind::Connection:
      return fmt::format("connection failed: {}", message);
    case Kind::Protocol:
      return fmt::format("protocol error: {}", message);
    case Kind::Unsupported:
      return fmt::format("unsupported operation: {}", message);
    case Kind::Io:
      return fmt::format("I/O error: {}", os.text());
    case Kind::Other:
      break;
  }
  return message;
}

}  // namespace vistrel::core
