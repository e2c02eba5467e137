#pragma once

// The one error type of the collectors, the denylist checks, the capture pipeline and the
// target router. It is passed between them unchanged; `text()` is its only rendering.

#include <cstdint>
#include <string>

#include "base/os_error.hpp"

namespace vistrel::core {

struct CollectError {
  enum class Kind { Denied, NotFound, Timeout, Connection, Protocol, Unsupported, Io, Other };

  Kind kind = Kind::Other;
  std::string target;     // Denied: the offending input as the check saw it
  std::string reason;     // Denied: one of the denial reasons
  std::string collector;  // Timeout: the collector or operation that ran out of time
  std::uint64_t ms = 0;   // Timeout: the time-out in milliseconds
  std::string message;    // NotFound, Connection, Protocol, Unsupported, Other
  base::OsError os;       // Io

  static CollectError denied(std::string target, std::string reason);
  static CollectError not_found(std::string message);
  static CollectError timeout(std::string collector, std::uint64_t ms);
  static CollectError connection(std::string message);
  static CollectError protocol(std::string message);
  static CollectError unsupported(std::string message);
  static CollectError io(base::OsError os);
  static CollectError other(std::string message);

  // The same error; an Io error names `subject` unless it names one already.
  CollectError about(std::string subject) &&;

  std::string text() const;
};

// The text form of the error, as warnings, the command line and the MCP server show it.
inline std::string fmt_collect_error(const CollectError& error) { return error.text(); }

}  // namespace vistrel::core
