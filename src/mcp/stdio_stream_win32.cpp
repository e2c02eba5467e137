/*
 * Implements the standard streams on ReadFile and WriteFile, treating a pipe closed by its writer
 * as the end of the input.
 */
#include <windows.h>

#include <algorithm>

#include "mcp/stdio_stream.hpp"

namespace vistrel::mcp {
namespace {

// Transfer sizes are 32-bit here, so a size is cut to this before the cast; 4 GiB would otherwise
// become 0.
constexpr DWORD kMaxTransfer = 1u << 30;

}  // namespace

base::Result<std::size_t, base::OsError> StdinSource::read_some(char* buffer, std::size_t size) {
  DWORD count = 0;
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, kMaxTransfer));
  if (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, wanted, &count, nullptr)) return count;
  // Fetched at once, before another call can replace it.
  const DWORD error = GetLastError();
  // The writing end of the pipe was closed: the input has ended.
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return std::size_t{0};
  return base::fail(base::os_error_from_code(static_cast<int>(error)));
}

IoStatus StdoutSink::write_all(std::string_view bytes) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kMaxTransfer));
    if (!WriteFile(output, bytes.data(), wanted, &written, nullptr)) {
      return base::fail(base::last_os_error());
    }
    // Advances by what was actually written, so larger texts go out in several passes.
    bytes.remove_prefix(written);
  }
  return {};
}

}  // namespace vistrel::mcp
