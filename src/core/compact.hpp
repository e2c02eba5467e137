#pragma once

// Values from outside (page text, log messages, URLs, cookie values) shown on one line of a
// snapshot text. Every function is pure, counts characters (never bytes) and never fails.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vistrel::core {

// The per-value cap every front end and the diff use.
inline constexpr std::size_t DEFAULT_MAX_VALUE_CHARS = 256;

// One line of at most `cap` characters: each run of U+0000..U+0020 and U+007F..U+009F becomes
// one space, white space is trimmed from both ends, and a cut value ends in "…". A cap of 0 on
// a non-empty value gives "…" alone. Invalid UTF-8 shows as U+FFFD.
std::string compact_value(std::string_view text, std::size_t cap);
// compact_value written to the end of `out`.
void append_compact_value(std::string& out, std::string_view text, std::size_t cap);

// The compacted value in double quotes, or bare when it is a whole redaction sentinel
// ("<REDACTED>" or "<REDACTED:kind>" with kind made of a-z, 0-9 and "_").
std::string display_value(std::string_view text, std::size_t cap);
void append_display_value(std::string& out, std::string_view text, std::size_t cap);

// "512B", "1.5KB", "5MB", "5.0MB", "1.0GB": one decimal, ties to even, no unit step-up.
std::string format_human_bytes(std::uint64_t count);

// The text followed by spaces up to `width` characters; never cut.
std::string pad_right(std::string_view text, std::size_t width);
void append_padded(std::string& out, std::string_view text, std::size_t width);

}  // namespace vistrel::core
