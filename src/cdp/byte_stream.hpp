#pragma once

// The byte stream under the HTTP and WebSocket readers: a TCP socket in the program, an
// in-memory script in tests and fuzz targets.

#include <algorithm>
#include <cstddef>

#include "base/os_error.hpp"
#include "base/result.hpp"
#include "base/saturating.hpp"

namespace vistrel::cdp {

using base::Deadline;

struct StreamError {
  enum class Kind { TimedOut, Os };

  Kind kind = Kind::Os;
  base::OsError os;  // Os only

  static StreamError timed_out() { return StreamError{Kind::TimedOut, {}}; }
  static StreamError system(base::OsError error) { return StreamError{Kind::Os, std::move(error)}; }
};

// The time a readiness wait may take: the milliseconds left, rounded up, at least 1.
inline int wait_millis(Deadline deadline) { return std::max(1, base::ms_left_as_int(deadline)); }

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Waits until bytes arrive or the deadline passes, then reads at most `size` bytes once.
  // 0 means the peer closed its side.
  virtual base::Result<std::size_t, StreamError> read_some(char* data, std::size_t size,
                                                           Deadline deadline) = 0;
  // Waits until the stream takes bytes or the deadline passes, then writes once; returns how
  // many bytes were taken.
  virtual base::Result<std::size_t, StreamError> write_some(const char* data, std::size_t size,
                                                            Deadline deadline) = 0;
};

}  // namespace vistrel::cdp
