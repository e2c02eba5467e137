#pragma once

// Text in the encodings the readers meet, for their tests.

#include <string>
#include <string_view>

#include "base/text.hpp"
#include "base/text_encoding.hpp"

namespace vistrel::base::testing {

struct EncodingCase {
  const char* name;
  TextEncoding encoding;
  bool with_bom;
};

// Every encoding the readers tell apart, with and without a byte order mark.
inline constexpr EncodingCase kEncodingCases[] = {
    {"utf-16le with bom", TextEncoding::utf16le, true},
    {"utf-16be with bom", TextEncoding::utf16be, true},
    {"utf-16le", TextEncoding::utf16le, false},
    {"utf-16be", TextEncoding::utf16be, false},
    {"utf-8 with bom", TextEncoding::utf8, true},
    {"utf-8", TextEncoding::utf8, false},
};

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
