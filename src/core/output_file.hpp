#pragma once

// Files named by the user for a command's output.

#include <string>
#include <string_view>

#include "base/os_error.hpp"
#include "base/path_text.hpp"
#include "base/result.hpp"
#include "core/collect_error.hpp"

namespace vistrel::core {

struct OutputFileError {
  enum class Kind { Denied, InvalidPath, Io };

  Kind kind = Kind::Io;
  CollectError denial;  // Denied
  std::string path;     // InvalidPath: the path as displayed
  base::OsError os;     // Io

  // The denial's text, "invalid output path `{}`" or "I/O error: {}".
  std::string text() const;
};

// Checks the path against the denylist and its file name, creates missing parent folders and
// writes `content` through a flushed temporary sibling and a rename; the temporaries carry a
// counter of their own. The previous file stays whole on failure, and a folder at `path` is
// never removed.
base::Result<void, OutputFileError> write_output_atomic(const base::Path& path,
                                                        std::string_view content);

}  // namespace vistrel::core
