#pragma once

// A child process started directly (never through a shell) with its standard output and
// standard error piped to us and its standard input inherited. The child starts with the signal
// mask and dispositions it would have had without this program's own handlers (SIGPIPE, which
// this program ignores, back at its default). Handles are closed on destruction; nothing waits
// there. On Windows the child runs in a job of its own, which ends the child and what it started
// when the job's handle closes: on destruction, or however this program ends.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/os_error.hpp"
#include "base/result.hpp"
#include "core/collect_error.hpp"

namespace vistrel::native::os {

// The reading end of one output pipe. Owned by one thread at a time.
class PipeReader {
 public:
  // The system's handle of the reading end, defined by each system's source with its deleter.
  struct End;
  struct CloseEnd {
    void operator()(End* end) const;
  };
  using OwnedEnd = std::unique_ptr<End, CloseEnd>;

  PipeReader() noexcept;
  explicit PipeReader(OwnedEnd end) noexcept;
  PipeReader(PipeReader&& other) noexcept;
  PipeReader& operator=(PipeReader&& other) noexcept;
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;
  ~PipeReader();

  bool is_open() const { return end_ != nullptr; }
  // Bytes read into `buffer`, waiting for at least one; 0 once every writer has closed the pipe.
  base::Result<std::size_t, base::OsError> read(std::span<char> buffer);
  void close();

 private:
  OwnedEnd end_;
};

// Whether a request to end this program first ends the child.
enum class ChildTie {
  none,
  // Until the child is reaped, a request to end this program (SIGTERM, SIGINT or SIGHUP; a
  // console control event on Windows) first ends the child as `terminate` does, then this
  // program as the request would have. One child at a time: a later tie takes over. The tie is
  // made before such a request can be handled, so no timing leaves the child behind. SIGKILL
  // cannot be caught; on Windows the child's job ends it whenever this program ends.
  end_with_this_program,
};

class ChildProcess {
 public:
  // The system's hold on a started child, defined by each system's source with its deleter.
  struct Handles;
  struct ReleaseHandles {
    void operator()(Handles* handles) const;
  };
  using OwnedHandles = std::unique_ptr<Handles, ReleaseHandles>;

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  std::uint32_t pid() const { return pid_; }
  // The exit code once the child has ended, none while it runs; never blocks. A moved-from
  // child reports none.
  base::Result<std::optional<int>, base::OsError> try_wait();
  // Blocks until the child ends. A child ended by a signal reports 128 plus the signal number.
  // A moved-from child fails at once.
  base::Result<int, base::OsError> wait();
  // Ends the child at once (exit code 1 where the system lets us choose), on Windows with every
  // process it started; failures are ignored.
  void terminate();

  PipeReader take_stdout() { return std::move(stdout_); }
  PipeReader take_stderr() { return std::move(stderr_); }

 private:
  friend base::Result<ChildProcess, core::CollectError> spawn_piped(
      std::string_view program, const std::vector<std::string>& args, ChildTie tie);
  explicit ChildProcess(OwnedHandles handles) noexcept;

  OwnedHandles handles_;  // none once moved from
  std::uint32_t pid_ = 0;
  std::optional<int> exit_code_{};
  PipeReader stdout_{};
  PipeReader stderr_{};
};

// `program` is looked up on the search path when it names no folder. On Windows it is found by
// this program's own lookup (windows_program_search.hpp), never in the current folder, and a
// batch file runs through the system's cmd.exe (windows_command_line.hpp): a batch file whose
// path or arguments hold what cmd.exe would interpret fails with `Unsupported` before anything
// starts. A program that cannot be started fails with `Io`.
base::Result<ChildProcess, core::CollectError> spawn_piped(std::string_view program,
                                                           const std::vector<std::string>& args,
                                                           ChildTie tie);

}  // namespace vistrel::native::os
