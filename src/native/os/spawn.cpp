#include "native/os/spawn.hpp"

#include <utility>

namespace vistrel::native::os {

PipeReader::PipeReader(PipeReader&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

PipeReader& PipeReader::operator=(PipeReader&& other) noexcept {
  std::swap(handle_, other.handle_);
  return *this;
}

PipeReader::~PipeReader() { close(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)),
      process_(std::exchange(other.process_, -1)),
      job_(std::exchange(other.job_, -1)),
      exit_code_(std::exchange(other.exit_code_, std::nullopt)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

}  // namespace vistrel::native::os
