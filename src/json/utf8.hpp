#pragma once

// UTF-8 checks shared by the reader and the writer.

#include <cstddef>

namespace vistrel::json {

struct Utf8Step {
  std::size_t length;  // bytes of the sequence, or of the maximal invalid subpart
  bool valid;
};

// Looks at the sequence that starts at the non-ASCII byte *at (at < end). An invalid sequence
// reports the length of its maximal subpart, the bytes one U+FFFD replaces.
Utf8Step utf8_step(const unsigned char* at, const unsigned char* end);

// True when [begin, end) is entirely valid UTF-8.
bool is_valid_utf8(const unsigned char* begin, const unsigned char* end);

}  // namespace vistrel::json
