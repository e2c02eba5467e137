/*
 * Keeps the unread bytes between begin_ and end_ and asks the source for more only when that range
 * is empty.
 */
#include "mcp/byte_stream.hpp"

#include <algorithm>

namespace vistrel::mcp {

// A capacity of 0 becomes 1, because a read into an empty buffer would look like the end of input.
BufferedReader::BufferedReader(ByteSource& source, std::size_t capacity)
    : source_(source), buffer_(std::max<std::size_t>(capacity, 1), '\0') {}

base::Result<std::string_view, base::OsError> BufferedReader::fill() {
  if (begin_ == end_) {
    auto read = source_.read_some(buffer_.data(), buffer_.size());
    if (!read) return base::fail(std::move(read).error());
    begin_ = 0;
    end_ = std::min(*read, buffer_.size());
  }
  return std::string_view(buffer_).substr(begin_, end_ - begin_);
}

void BufferedReader::consume(std::size_t count) { begin_ += std::min(count, end_ - begin_); }

}  // namespace vistrel::mcp
