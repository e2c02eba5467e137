#pragma once

// UTF-8 text helpers. All program text is UTF-8 in std::string; these functions never fail and
// never throw: an invalid byte sequence reads as one U+FFFD per maximal invalid subpart (the
// rule of the Unicode standard's "best practice" for replacement).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vistrel::base {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';
inline constexpr std::string_view kEllipsis = "\u2026";

struct Utf8Char {
  char32_t code_point = 0;  // U+FFFD for an invalid sequence
  std::size_t length = 0;   // bytes taken from the text, at least 1
  bool valid = false;       // false when the bytes were not a well-formed scalar
};

// Decodes the character that starts at byte `offset` (offset < text.size()).
Utf8Char decode_utf8(std::string_view text, std::size_t offset);
// Appends the UTF-8 form of a scalar; surrogates and values above U+10FFFF append U+FFFD.
void append_utf8(std::string& out, char32_t code_point);

// Calls visit(code_point, offset, length) for every character in order.
template <class Visit>
void for_each_char(std::string_view text, Visit&& visit) {
  for (std::size_t offset = 0; offset < text.size();) {
    Utf8Char c = decode_utf8(text, offset);
    visit(c.code_point, offset, c.length);
    offset += c.length;
  }
}

// Number of characters (an invalid subpart counts as one).
std::size_t count_chars(std::string_view text);
// The text cut to `limit` characters: unchanged when it fits; otherwise limit 0 gives "",
// limit 1 the first character, and a larger limit keeps limit-1 characters followed by "…".
std::string truncate_chars(std::string_view text, std::size_t limit);
// The longest prefix of at most `max_bytes` bytes that ends on a character boundary.
std::string_view cut_at_char_boundary(std::string_view text, std::size_t max_bytes);
// The longest suffix of at most `max_bytes` bytes that starts on a byte that is not a UTF-8
// continuation byte (for valid text: on a character boundary).
std::string_view last_at_char_boundary(std::string_view text, std::size_t max_bytes);

// The Unicode White_Space property (25 code points).
bool is_white_space(char32_t code_point);
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);

// Inline: text walks ask them of every byte.
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// The value of a hexadecimal digit (either case), or -1 for any other character.
constexpr int hex_digit_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
char ascii_lower(char c);
std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);
bool ascii_iends_with(std::string_view text, std::string_view suffix);

// Appends how a message shows a character it escapes: "\\0", "\\t", "\\r", "\\n", else "\\u{hex}".
void append_escape(std::string& out, char32_t code_point);
// The text with every control character (U+0000 to U+001F, U+007F to U+009F) escaped as
// `append_escape` does, so that a message quoting it stays on one line and shows what was there.
std::string escape_control_characters(std::string_view text);

bool is_valid_utf8(std::string_view text);
// The text with every invalid subpart replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

// UTF-16 for the Windows boundary. Lossy forms replace unpaired surrogates (and, from UTF-8,
// invalid subparts) with U+FFFD; the checked form refuses them.
std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8_lossy(std::u16string_view text);
std::optional<std::string> utf16_to_utf8_checked(std::u16string_view text);
// Every unpaired surrogate kept as the three bytes it would take, so that the result is invalid
// UTF-8 exactly when the text was not valid UTF-16.
std::string utf16_to_utf8_keeping_surrogates(std::u16string_view text);

}  // namespace vistrel::base
