#pragma once

// A child process started directly (never through a shell) with its standard output and
// standard error piped to us and its standard input inherited. The child starts with the
// system's default signal dispositions. Handles are closed on destruction; nothing waits there.
// On Windows the child runs in a job of its own, which ends the child and what it started when
// the job's handle closes: on destruction, or however this program ends.

#include <cstddef>
#include <cstdint>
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
  PipeReader() = default;
  explicit PipeReader(std::intptr_t handle) : handle_(handle) {}
  PipeReader(PipeReader&& other) noexcept;
  PipeReader& operator=(PipeReader&& other) noexcept;
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;
  ~PipeReader();

  bool is_open() const;
  // Bytes read into `buffer`, waiting for at least one; 0 once every writer has closed the pipe.
  base::Result<std::size_t, base::OsError> read(std::span<char> buffer);
  void close();

 private:
  std::intptr_t handle_ = -1;
};

class ChildProcess {
 public:
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  std::uint32_t pid() const { return pid_; }
  // The exit code once the child has ended, none while it runs; never blocks.
  base::Result<std::optional<int>, base::OsError> try_wait();
  // Blocks until the child ends. A child ended by a signal reports 128 plus the signal number.
  base::Result<int, base::OsError> wait();
  // Ends the child at once (exit code 1 where the system lets us choose), on Windows with every
  // process it started; failures are ignored.
  void terminate();
  // Until the child is reaped, a request to end this program (SIGTERM, SIGINT or SIGHUP; a
  // console control event on Windows) first ends the child as `terminate` does, then this
  // program as the request would have. One child at a time: a later call takes the tie over.
  // SIGKILL cannot be caught; on Windows the child's job ends it whenever this program ends.
  void end_with_this_program();

  PipeReader take_stdout() { return std::move(stdout_); }
  PipeReader take_stderr() { return std::move(stderr_); }

 private:
  friend base::Result<ChildProcess, core::CollectError> spawn_piped(
      std::string_view program, const std::vector<std::string>& args);
  ChildProcess() = default;

  std::uint32_t pid_ = 0;
  std::intptr_t process_ = -1;  // the process handle where the system has one
  std::intptr_t job_ = -1;      // Windows: the job that holds the child and what it starts
  std::optional<int> exit_code_{};
  PipeReader stdout_{};
  PipeReader stderr_{};
};

// `program` is looked up on the search path when it names no folder. A program that cannot be
// started fails with `Io`; on Windows a batch file given an argument that cmd.exe would
// interpret fails with `Unsupported` before anything starts.
base::Result<ChildProcess, core::CollectError> spawn_piped(std::string_view program,
                                                           const std::vector<std::string>& args);

}  // namespace vistrel::native::os
