#pragma once

// The byte streams the server talks over: a source it reads through a buffer, and a sink it
// writes whole messages to. Standard input and output are one pair (stdio_stream.hpp); tests,
// the fuzzer and the benchmark use the in-memory pair of memory_stream.hpp.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/os_error.hpp"
#include "base/result.hpp"

namespace vistrel::mcp {

using IoStatus = base::Result<void, base::OsError>;

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads at least one byte into `buffer` unless the input has ended (0). May block.
  virtual base::Result<std::size_t, base::OsError> read_some(char* buffer, std::size_t size) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all bytes or fails; a failure may leave part of them written.
  virtual IoStatus write_all(std::string_view bytes) = 0;
  virtual IoStatus flush() = 0;
};

// A buffer over a source: shows what is buffered, refilling only when nothing is left, and
// consumes what the caller took. Never reads further ahead than one refill.
class BufferedReader {
 public:
  static constexpr std::size_t DEFAULT_CAPACITY = 65536;

  // `source` must outlive the reader.
  explicit BufferedReader(ByteSource& source, std::size_t capacity = DEFAULT_CAPACITY);

  // The buffered bytes, refilled from the source when empty; empty means end of input. The view
  // stays valid until the next call of fill or consume.
  base::Result<std::string_view, base::OsError> fill();
  // Drops `count` bytes (at most what fill showed) from the front of the buffer.
  void consume(std::size_t count);

 private:
  ByteSource& source_;
  std::string buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace vistrel::mcp
