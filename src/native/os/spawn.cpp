/*
 * Moves and destroys pipe readers and children without naming any system handle, since the owned
 * pointers free them through deleters defined in each system's source.
 */
#include "native/os/spawn.hpp"

#include <utility>

namespace vistrel::native::os {

PipeReader::PipeReader() noexcept = default;

PipeReader::PipeReader(OwnedEnd end) noexcept : end_(std::move(end)) {}

PipeReader::PipeReader(PipeReader&& other) noexcept = default;

// The end held before passes to `other` and closes with it, not here.
PipeReader& PipeReader::operator=(PipeReader&& other) noexcept {
  std::swap(end_, other.end_);
  return *this;
}

PipeReader::~PipeReader() = default;

void PipeReader::close() { end_.reset(); }

ChildProcess::ChildProcess(OwnedHandles handles) noexcept : handles_(std::move(handles)) {}

// Pid and exit code are cleared by hand, as a default move would leave copies behind.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : handles_(std::move(other.handles_)),
      pid_(std::exchange(other.pid_, 0)),
      exit_code_(std::exchange(other.exit_code_, std::nullopt)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

ChildProcess::~ChildProcess() = default;

}  // namespace vistrel::native::os
