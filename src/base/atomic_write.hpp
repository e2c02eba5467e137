#pragma once

// Whole-file writes that readers never see half done: the bytes go to a temporary sibling
// ".tmp-{pid}-{n}-{file name}", are flushed to disk and renamed over the final path. Pruning of
// left-over temporaries (a program stopped between create and rename) matches kTempFilePrefix.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/os_error.hpp"
#include "base/path_text.hpp"
#include "base/result.hpp"

namespace vistrel::base {

inline constexpr std::string_view kTempFilePrefix = ".tmp-";

// A counter that numbers temporary files: starts at 0, fetch-and-add, any thread.
using FileSequence = std::atomic<std::uint64_t>;

// The next value of one process-wide counter, starting at 0 (fetch-and-add, any thread). It
// names temporary files; callers that need other unique numbers in the process may share it.
std::uint64_t next_file_sequence();

// The file name write_file_atomic writes under: the final component as Unicode; none for a path
// without one (a root, a trailing separator, "." or "..") or one that does not convert.
std::optional<std::string> writable_file_name(const Path& path);

struct AtomicWriteError {
  enum class Kind { InvalidPath, Io };

  Kind kind = Kind::Io;
  OsError os;        // Io
  std::string path;  // InvalidPath: the refused path, lossy text
};

// A file written and flushed under a temporary sibling's name, waiting to be moved into place.
// Move-only; the temporary is removed on destruction unless it was placed.
class StagedFile {
 public:
  // Writes `bytes` beside `path`, named after it; `path` is checked as write_file_atomic does.
  static Result<StagedFile, AtomicWriteError> write(const Path& path, std::string_view bytes);
  // The same, with temporaries numbered by `sequence`, which must outlive the staged file.
  static Result<StagedFile, AtomicWriteError> write(const Path& path, std::string_view bytes,
                                                    FileSequence& sequence);

  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&& other) noexcept;
  ~StagedFile();

  // Moves the file to `path`, a name in the same folder, only when that name is free. When it is
  // taken the error is Io with an error for which `is_already_exists` holds, and the file stays
  // staged for another name.
  Result<void, AtomicWriteError> place_new(const Path& path);
  // Moves the file to `path`, replacing a file there (never a folder).
  Result<void, AtomicWriteError> place_replacing(const Path& path);

 private:
  StagedFile(Path temp, FileSequence& sequence) : temp_(std::move(temp)), sequence_(&sequence) {}
  Path temp_;
  FileSequence* sequence_;
};

// Writes `bytes` to `path` through a temporary sibling. A path without a file name, or whose
// file name is not valid Unicode, is InvalidPath. On failure the temporary is removed and the
// previous file at `path`, if any, is left as it was; a folder at `path` is never removed.
Result<void, AtomicWriteError> write_file_atomic(const Path& path, std::string_view bytes);
// The same, with temporaries numbered by `sequence` instead of the process-wide counter.
Result<void, AtomicWriteError> write_file_atomic(const Path& path, std::string_view bytes,
                                                 FileSequence& sequence);

}  // namespace vistrel::base
