/*
 * Writes bytes and flushes at once, reporting a short write or failed flush as an OS error, or EIO
 * when errno stayed zero.
 */
#include "cli/standard_stream.hpp"

#include <cerrno>

namespace vistrel::cli {

base::Result<void, base::OsError> write_bytes(std::FILE* stream, std::string_view bytes) {
  errno = 0;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
  // The flush is tested first so that it also runs after a short write.
  if (std::fflush(stream) != 0 || !written) {
    int code = errno != 0 ? errno : EIO;
    std::clearerr(stream);
    return base::fail(base::errno_error(code));
  }
  return {};
}

}  // namespace vistrel::cli
