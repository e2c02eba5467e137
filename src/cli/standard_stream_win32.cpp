/*
 * Sends UTF-8 text to a C stream, as UTF-16 through the console API when a console is behind it
 * and as plain bytes otherwise. The choice is made anew on each call.
 */
#include <windows.h>

#include <io.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "base/text.hpp"
#include "cli/standard_stream.hpp"

namespace vistrel::cli {

namespace {

// Each call stays well below what older consoles take in one write.
constexpr std::size_t kConsoleChunkUnits = 8192;

HANDLE console_of(std::FILE* stream) {
  auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  // GetConsoleMode fails for files and pipes, so null means "write bytes" rather than an error.
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return nullptr;
  return handle;
}

// A chunk never ends between the two halves of a surrogate pair.
std::size_t chunk_length(std::u16string_view units) {
  std::size_t length = std::min(units.size(), kConsoleChunkUnits);
  // Of 8193 units with a high surrogate at index 8191, 8191 go first and the pair opens the next
  // chunk.
  if (length < units.size() && length > 0 && units[length - 1] >= 0xD800 &&
      units[length - 1] <= 0xDBFF) {
    --length;
  }
  return length;
}

base::Result<void, base::OsError> write_console(HANDLE console, std::string_view utf8) {
  std::u16string text = base::utf8_to_utf16(utf8);
  std::u16string_view rest(text);
  while (!rest.empty()) {
    auto length = static_cast<DWORD>(chunk_length(rest));
    DWORD written = 0;
    // Zero units written counts as failure, or the loop would never advance.
    if (!WriteConsoleW(console, rest.data(), length, &written, nullptr) || written == 0) {
      return base::fail(base::last_os_error());
    }
    rest.remove_prefix(written);
  }
  return {};
}

}  // namespace

base::Result<void, base::OsError> write_text(std::FILE* stream, std::string_view utf8) {
  HANDLE console = console_of(stream);
  if (console == nullptr) return write_bytes(stream, utf8);
  // WriteConsoleW bypasses the stream's buffer, so the stream's turn comes first.
  if (auto flushed = write_bytes(stream, {}); !flushed) return flushed;
  return write_console(console, utf8);
}

}  // namespace vistrel::cli
