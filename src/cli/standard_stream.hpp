#pragma once

// Writing to a standard stream, each call written and flushed at once so that a failed write is
// seen at once.

#include <cstdio>
#include <string_view>

#include "base/os_error.hpp"
#include "base/result.hpp"

namespace vistrel::cli {

// The bytes exactly as given, whatever the stream is.
base::Result<void, base::OsError> write_bytes(std::FILE* stream, std::string_view bytes);

// Our own UTF-8 text. Pipes and files get its bytes; a Windows console gets it as UTF-16,
// since it would show bytes in its own code page.
base::Result<void, base::OsError> write_text(std::FILE* stream, std::string_view utf8);

}  // namespace vistrel::cli
