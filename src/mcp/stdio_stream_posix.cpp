/*
 * Implements the standard streams directly on the read and write system calls, repeating a call
 * that a signal interrupted.
 */
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "mcp/stdio_stream.hpp"

namespace vistrel::mcp {

base::Result<std::size_t, base::OsError> StdinSource::read_some(char* buffer, std::size_t size) {
  while (true) {
    // POSIX leaves larger counts to the implementation, and the result could not express them.
    const ssize_t count = ::read(STDIN_FILENO, buffer, size < SSIZE_MAX ? size : SSIZE_MAX);
    // A count of 0 is the end of the input.
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) return base::fail(base::last_os_error());
  }
}

IoStatus StdoutSink::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return base::fail(base::last_os_error());
    }
    // write may accept only part of the bytes; the next pass sends the rest.
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return {};
}

}  // namespace vistrel::mcp
