#pragma once

// Result blocks on standard output: each block is its text and one "\n", written and flushed
// in one call, so a failed write is seen at once.

#include <cstdio>
#include <string_view>

#include "base/result.hpp"
#include "cli/command_error.hpp"

namespace vistrel::cli {

class Output {
 public:
  explicit Output(std::FILE* stream) : stream_(stream) {}

  base::Result<void, CommandError> block(std::string_view text);

 private:
  std::FILE* stream_;
};

}  // namespace vistrel::cli
