#pragma once

// In-memory byte streams for tests, the fuzzer and the benchmark: a source that hands out its
// bytes in chunks of a chosen size and can fail after them, and a sink that collects what is
// written and can fail on a chosen write.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "mcp/byte_stream.hpp"

namespace vistrel::mcp {

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string data,
                        std::size_t chunk = std::numeric_limits<std::size_t>::max())
      : data_(std::move(data)), chunk_(std::max<std::size_t>(chunk, 1)) {}

  // Once the data is used up, reads fail with this error instead of reporting the end.
  void fail_at_end(base::OsError error) { error_at_end_ = std::move(error); }

  base::Result<std::size_t, base::OsError> read_some(char* buffer, std::size_t size) override {
    const std::size_t count = std::min({size, chunk_, data_.size() - offset_});
    if (count == 0 && error_at_end_) return base::fail(*error_at_end_);
    std::memcpy(buffer, data_.data() + offset_, count);
    offset_ += count;
    return count;
  }

  std::size_t offset() const { return offset_; }

 private:
  std::string data_;
  std::size_t chunk_;
  std::size_t offset_ = 0;
  std::optional<base::OsError> error_at_end_;
};

class MemorySink final : public ByteSink {
 public:
  // The write with this index (from 0) and every later one fail.
  void fail_from_write(std::size_t index, base::OsError error) {
    failing_write_ = index;
    error_ = std::move(error);
  }

  IoStatus write_all(std::string_view bytes) override {
    if (failing_write_ && writes_ >= *failing_write_) return base::fail(error_);
    ++writes_;
    data_.append(bytes);
    return {};
  }
  IoStatus flush() override {
    ++flushes_;
    return {};
  }

  const std::string& data() const { return data_; }
  std::size_t flushes() const { return flushes_; }
  void clear() { data_.clear(); }

 private:
  std::string data_;
  std::size_t writes_ = 0;
  std::size_t flushes_ = 0;
  std::optional<std::size_t> failing_write_;
  base::OsError error_;
};

}  // namespace vistrel::mcp
