/*
 * Guesses the encoding of a byte stream from its first bytes and turns such bytes into UTF-8.
 * Detection tries byte order marks first, then the zero-byte pattern of UTF-16, then falls back to
 * UTF-8. Its answer supplies the encoding for decode_text and the number of mark bytes a caller
 * has to skip itself.
 */
#include "base/text_encoding.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace vistrel::base {

namespace {

constexpr std::size_t kPatternBytes = 4;

struct ByteOrderMark {
  std::string_view bytes;
  TextEncoding encoding;
};

// The marks differ in their first byte, so at most one can match.
constexpr ByteOrderMark kByteOrderMarks[] = {
    {"\xEF\xBB\xBF", TextEncoding::utf8},
    {"\xFF\xFE", TextEncoding::utf16le},
    {"\xFE\xFF", TextEncoding::utf16be},
};

// Every byte at an even offset is zero exactly when `zero_first`, every other byte the opposite.
bool fits_utf16_pattern(std::string_view bytes, bool zero_first) {
  // An empty view fits both patterns; a non-empty one fits at most one, as its first byte is
  // either zero or not.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bool should_be_zero = (i % 2 == 0) == zero_first;
    if ((bytes[i] == '\0') != should_be_zero) return false;
  }
  return true;
}

}  // namespace

std::optional<DetectedEncoding> detect_text_encoding(std::string_view leading, bool complete) {
  for (const ByteOrderMark& mark : kByteOrderMarks) {
    if (leading.starts_with(mark.bytes)) return DetectedEncoding{mark.encoding, mark.bytes.size()};
    // Part of a mark means waiting for more bytes. An empty `leading` is a prefix of the first
    // mark and waits too.
    if (!complete && mark.bytes.starts_with(leading)) return std::nullopt;
  }
  std::string_view probe = leading.substr(0, ENCODING_PROBE_BYTES);
  bool little = fits_utf16_pattern(probe, false);
  bool big = fits_utf16_pattern(probe, true);
  if (probe.size() < kPatternBytes) {
    if (!complete && (little || big)) return std::nullopt;
    return DetectedEncoding{};
  }
  if (little) return DetectedEncoding{TextEncoding::utf16le, 0};
  if (big) return DetectedEncoding{TextEncoding::utf16be, 0};
  return DetectedEncoding{};
}

std::size_t code_unit_bytes(TextEncoding encoding) {
  return encoding == TextEncoding::utf8 ? 1 : 2;
}

std::string_view line_feed_bytes(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::utf16le:
      // The explicit length keeps the zero byte, at which a plain literal would end.
      return std::string_view("\n\0", 2);
    case TextEncoding::utf16be:
      return std::string_view("\0\n", 2);
    case TextEncoding::utf8:
      break;
  }
  return "\n";
}

std::string decode_text(std::string_view bytes, TextEncoding encoding) {
  if (encoding == TextEncoding::utf8) return to_valid_utf8(bytes);
  // Index of the high byte within a unit; 1 - high is the low one. Little-endian FC 00 thus reads
  // as U+00FC.
  const std::size_t high = encoding == TextEncoding::utf16be ? 0 : 1;
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[2 * i + at]); };
    units[i] = static_cast<char16_t>(byte(high) << 8 | byte(1 - high));
  }
  std::string text = utf16_to_utf8_lossy(units);
  // The division above drops an odd last byte, so its replacement is added after the conversion.
  if (bytes.size() % 2 != 0) append_utf8(text, kReplacementCharacter);
  return text;
}

}  // namespace vistrel::base
