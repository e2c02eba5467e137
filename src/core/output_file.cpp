#include "core/output_file.hpp"

#include <fmt/format.h>

#include "base/atomic_write.hpp"
#include "base/fs.hpp"
#include "core/denylist.hpp"

namespace vistrel::core {

std::string OutputFileError::text() const {
  switch (kind) {
    case Kind::Denied:
      return denial.text();
    case Kind::InvalidPath:
      return fmt::format("invalid output path `{}`", path);
    case Kind::Io:
      break;
  }
  return fmt::format("I/O error: {}", os.text());
}

namespace {

OutputFileError io_failure(base::OsError os) {
  OutputFileError error;
  error.os = std::move(os);
  return error;
}

// Output files number their temporaries apart from the store's: the first of a process is 0.
base::FileSequence output_file_sequence{0};

OutputFileError invalid_path(const base::Path& path) {
  OutputFileError error;
  error.kind = OutputFileError::Kind::InvalidPath;
  error.path = base::path_to_utf8_lossy(path);
  return error;
}

}  // namespace

base::Result<void, OutputFileError> write_output_atomic(const base::Path& path,
                                                        std::string_view content) {
  if (auto denied = check_path_denied(path); !denied) {
    OutputFileError error;
    error.kind = OutputFileError::Kind::Denied;
    error.denial = std::move(denied).error();
    return base::fail(std::move(error));
  }
  // Decided before any folder is made, so a refused path leaves nothing behind.
  if (!base::writable_file_name(path)) return base::fail(invalid_path(path));
  base::Path parent = path.parent_path();
  if (parent.empty()) parent = ".";
  if (auto made = base::make_directories(parent); !made) {
    return base::fail(io_failure(std::move(made).error()));
  }
  // The file name was checked above, so only an I/O failure remains.
  auto written = base::write_file_atomic(path, content, output_file_sequence);
  if (written) return {};
  return base::fail(io_failure(std::move(written).error().os));
}

}  // namespace vistrel::core
