#pragma once

// The process's standard input and output as raw byte streams, unbuffered by the C runtime: a
// read returns what the pipe holds instead of waiting to fill a buffer, and a write reaches the
// pipe before write_all returns. On Linux the process must ignore SIGPIPE (the command line
// does at start), so that a closed reader becomes a write error.

#include "mcp/byte_stream.hpp"

namespace vistrel::mcp {

class StdinSource final : public ByteSource {
 public:
  base::Result<std::size_t, base::OsError> read_some(char* buffer, std::size_t size) override;
};

class StdoutSink final : public ByteSink {
 public:
  IoStatus write_all(std::string_view bytes) override;
  // Nothing is held back, so there is nothing to flush.
  IoStatus flush() override { return {}; }
};

}  // namespace vistrel::mcp
