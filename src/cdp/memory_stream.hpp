#pragma once

// A byte stream over memory, for readers fed from a buffer (fuzz targets, tests). The input
// comes as pieces: one read never crosses the end of a piece, so a test decides where reads
// stop. After the last piece reads report the end of the stream. Writes collect in `written()`.

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cdp/byte_stream.hpp"

namespace vistrel::cdp {

class MemoryStream final : public ByteStream {
 public:
  explicit MemoryStream(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {}
  // The input cut into pieces of `piece_size` bytes.
  MemoryStream(std::string_view input, std::size_t piece_size) {
    piece_size = std::max<std::size_t>(piece_size, 1);
    for (std::size_t at = 0; at < input.size(); at += piece_size) {
      pieces_.emplace_back(input.substr(at, piece_size));
    }
  }

  base::Result<std::size_t, StreamError> read_some(char* data, std::size_t size,
                                                   Deadline) override {
    while (index_ < pieces_.size() && offset_ == pieces_[index_].size()) ++index_, offset_ = 0;
    if (index_ == pieces_.size()) return std::size_t{0};
    std::size_t count = std::min(size, pieces_[index_].size() - offset_);
    std::memcpy(data, pieces_[index_].data() + offset_, count);
    offset_ += count;
    return count;
  }
  base::Result<std::size_t, StreamError> write_some(const char* data, std::size_t size,
                                                    Deadline) override {
    written_.append(data, size);
    return size;
  }

  const std::string& written() const { return written_; }

 private:
  std::vector<std::string> pieces_;
  std::size_t index_ = 0;
  std::size_t offset_ = 0;
  std::string written_;
};

}  // namespace vistrel::cdp
