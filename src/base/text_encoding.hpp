#pragma once

// The encoding of text read from a file or a pipe, judged by its first bytes, and its decoding to
// UTF-8. Windows tools write UTF-16 (cmd /u, the older shells' redirection), with or without a
// byte order mark; everything else is taken as UTF-8.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vistrel::base {

enum class TextEncoding { utf8, utf16le, utf16be };

struct DetectedEncoding {
  TextEncoding encoding = TextEncoding::utf8;
  std::size_t bom_bytes = 0;  // the length of the byte order mark the text starts with, or 0

  friend bool operator==(const DetectedEncoding&, const DetectedEncoding&) = default;
};

// At most this many leading bytes are looked at.
inline constexpr std::size_t ENCODING_PROBE_BYTES = 16;

// A byte order mark decides (UTF-8, UTF-16LE or UTF-16BE). Without one, text whose leading
// bytes (at least four) are UTF-16 units that each hold one zero and one non-zero byte, the zero
// always on the same side, is UTF-16 of that byte order: the pattern of mostly ASCII text.
// Anything else is UTF-8. None while `complete` is false and `leading` is too short to tell:
// empty, the start of a byte order mark, or fewer than four bytes that fit the pattern.
std::optional<DetectedEncoding> detect_text_encoding(std::string_view leading, bool complete);

// Bytes of one code unit: 1 for UTF-8, 2 for UTF-16.
std::size_t code_unit_bytes(TextEncoding encoding);
// The line feed in the encoding's bytes.
std::string_view line_feed_bytes(TextEncoding encoding);

// The text as UTF-8. Invalid sequences, unpaired surrogates and a trailing half unit each become
// U+FFFD; a byte order mark is not removed here.
std::string decode_text(std::string_view bytes, TextEncoding encoding);

}  // namespace vistrel::base
