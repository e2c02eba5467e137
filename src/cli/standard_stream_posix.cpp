/*
 * Text goes out as its UTF-8 bytes unchanged, to terminals and files alike.
 */
#include "cli/standard_stream.hpp"

namespace vistrel::cli {

base::Result<void, base::OsError> write_text(std::FILE* stream, std::string_view utf8) {
  return write_bytes(stream, utf8);
}

}  // namespace vistrel::cli
