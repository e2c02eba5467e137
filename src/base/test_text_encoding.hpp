#pragma once

// Text in the encodings the readers meet, for their tests.

#include <string>
#include <string_view>

#include "base/text.hpp"
#include "base/text_encoding.hpp"

namespace vistrel::base::testing {

// `text` (UTF-8) in `encoding`'s bytes, with that encoding's byte order mark when `with_bom`.
inline std::string encoded(std::string_view text, TextEncoding encoding, bool with_bom) {
  if (encoding == TextEncoding::utf8) return (with_bom ? "\xEF\xBB\xBF" : "") + std::string(text);
  const bool big = encoding == TextEncoding::utf16be;
  std::string bytes;
  auto unit = [&](char16_t value) {
    char high = static_cast<char>(value >> 8);
    char low = static_cast<char>(value & 0xFF);
    bytes += big ? high : low;
    bytes += big ? low : high;
  };
  if (with_bom) unit(u'\uFEFF');
  for (char16_t value : utf8_to_utf16(text)) unit(value);
  return bytes;
}

}  // namespace vistrel::base::testing
