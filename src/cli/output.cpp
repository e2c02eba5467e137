#include "cli/output.hpp"

#include <cerrno>
#include <string>

namespace vistrel::cli {

base::Result<void, CommandError> Output::block(std::string_view text) {
  std::string line(text);
  line += '\n';
  errno = 0;
  bool written = std::fwrite(line.data(), 1, line.size(), stream_) == line.size();
  if (std::fflush(stream_) != 0 || !written) {
    int code = errno != 0 ? errno : EIO;
    std::clearerr(stream_);
    return base::fail(CommandError::io(base::errno_error(code)));
  }
  return {};
}

}  // namespace vistrel::cli
