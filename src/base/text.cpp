/*
 * Reads and writes UTF-8 through two functions: decode_utf8 takes one character from a byte
 * offset, and append_utf8 writes one. Code that counts, truncates, trims, escapes, repairs or
 * converts UTF-8 steps forward by the length decode_utf8 returns, which is at least 1 even on
 * invalid bytes, so the walk ends. The ASCII case helpers compare or change single bytes. UTF-16
 * input goes through one converter, whose three public wrappers choose what an unpaired surrogate
 * turns into. No state is kept between calls, and functions that return a view point into the
 * caller's text.
 */
#include "base/text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>

#include <fmt/format.h>

namespace vistrel::base {

namespace {

// Only the second byte has a range that depends on the lead; later bytes need only be continuation
// bytes.
struct LeadRule {
  std::size_t length;        // bytes of the whole sequence
  unsigned char second_min;  // allowed range of the second byte (excludes overlongs and
  unsigned char second_max;  // surrogates, and caps at U+10FFFF)
  char32_t initial_bits;
};

// The E0 and ED tests must stay ahead of the E1 to EF range, which contains ED. C0, C1, F5 to FF
// and lone continuation bytes get no rule. Example: E0 needs a second byte from A0, because E0 9F
// BF would spell U+07FF, which fits in two bytes.
std::optional<LeadRule> lead_rule(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return LeadRule{2, 0x80, 0xBF, lead & 0x1Fu};
  if (lead == 0xE0) return LeadRule{3, 0xA0, 0xBF, lead & 0x0Fu};
  if (lead == 0xED) return LeadRule{3, 0x80, 0x9F, lead & 0x0Fu};
  if (lead >= 0xE1 && lead <= 0xEF) return LeadRule{3, 0x80, 0xBF, lead & 0x0Fu};
  if (lead == 0xF0) return LeadRule{4, 0x90, 0xBF, lead & 0x07u};
  if (lead >= 0xF1 && lead <= 0xF3) return LeadRule{4, 0x80, 0xBF, lead & 0x07u};
  if (lead == 0xF4) return LeadRule{4, 0x80, 0x8F, lead & 0x07u};
  return std::nullopt;
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

// On a bad sequence the length covers only the bytes accepted so far, so the byte that broke it is
// decoded next as a possible lead. E2 80 followed by 'x' gives length 2, and the 'x' survives.
Utf8Char decode_utf8(std::string_view text, std::size_t offset) {
  auto lead = static_cast<unsigned char>(text[offset]);
  if (lead < 0x80) return Utf8Char{lead, 1, true};
  auto rule = lead_rule(lead);
  if (!rule) return Utf8Char{kReplacementCharacter, 1, false};
  char32_t code_point = rule->initial_bits;
  std::size_t taken = 1;
  for (; taken < rule->length; ++taken) {
    if (offset + taken >= text.size()) break;
    auto byte = static_cast<unsigned char>(text[offset + taken]);
    bool fits =
        taken == 1 ? byte >= rule->second_min && byte <= rule->second_max : is_continuation(byte);
    if (!fits) break;
    // Each continuation byte adds six bits. E2 80 A6 goes from 0x2 to 0x80 to 0x2026.
    code_point = (code_point << 6) | (byte & 0x3Fu);
  }
  if (taken < rule->length) return Utf8Char{kReplacementCharacter, taken, false};
  return Utf8Char{code_point, taken, true};
}

void append_utf8(std::string& out, char32_t code_point) {
  // Substituting here means no input can make this function write malformed UTF-8.
  if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    code_point = kReplacementCharacter;
  }
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    // The top bits go behind the lead marker, the low six into the continuation byte: U+00E9
    // becomes C3 A9.
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

std::size_t count_chars(std::string_view text) {
  std::size_t count = 0;
  for_each_char(text, [&](char32_t, std::size_t, std::size_t) { ++count; });
  return count;
}

namespace {

// Byte length of the first `chars` characters, or npos when the text has no more than that.
std::size_t prefix_bytes(std::string_view text, std::size_t chars) {
  // The count is tested before decoding, so a text of exactly `chars` characters leaves the loop
  // and gives npos. "abc" gives 2 for two characters and npos for three.
  std::size_t offset = 0;
  for (std::size_t seen = 0; offset < text.size(); ++seen) {
    if (seen == chars) return offset;
    offset += decode_utf8(text, offset).length;
  }
  return std::string_view::npos;
}

}  // namespace

std::string truncate_chars(std::string_view text, std::size_t limit) {
  if (prefix_bytes(text, limit) == std::string_view::npos) return std::string(text);
  // With limit 0 or 1 there is no room for a character and the ellipsis together. Returning here
  // also keeps limit - 1 below from wrapping around at 0.
  if (limit <= 1) return std::string(text.substr(0, prefix_bytes(text, limit)));
  // One character is given up for the ellipsis: "hello" with limit 4 keeps "hel" and adds the
  // mark.
  std::string result(text.substr(0, prefix_bytes(text, limit - 1)));
  result += kEllipsis;
  return result;
}

std::string_view cut_at_char_boundary(std::string_view text, std::size_t max_bytes) {
  std::size_t end = 0;
  while (end < text.size()) {
    std::size_t next = end + decode_utf8(text, end).length;
    // A character that would cross the budget is left out whole: with "a" and a two-byte
    // character, a budget of 2 gives only "a". The walk stops there, so its cost follows the
    // budget and not the text.
    if (next > max_bytes) break;
    end = next;
  }
  return text.substr(0, end);
}

std::string_view last_at_char_boundary(std::string_view text, std::size_t max_bytes) {
  // Skipping moves forward, which can only shorten the suffix. If the budget falls inside a final
  // three-byte character, the result is empty. Leading continuation bytes are dropped even when
  // the whole text fits.
  std::size_t start = text.size() > max_bytes ? text.size() - max_bytes : 0;
  while (start < text.size() && is_continuation(static_cast<unsigned char>(text[start]))) ++start;
  return text.substr(start);
}

bool is_white_space(char32_t c) {
  // Splitting the range at 0x20 and 0x85 settles ASCII in a few comparisons.
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  if (c == 0x85 || c == 0xA0 || c == 0x1680) return true;
  if (c >= 0x2000 && c <= 0x200A) return true;
  return c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space_start(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    Utf8Char c = decode_utf8(text, start);
    // An invalid sequence stops the trim, so its bytes stay in the text.
    if (!c.valid || !is_white_space(c.code_point)) break;
    start += c.length;
  }
  return text.substr(start);
}

std::string_view trim_white_space_end(std::string_view text) {
  // An ASCII byte is a whole character: one that is no white space ends the trimmed text.
  if (!text.empty() && static_cast<unsigned char>(text.back()) < 0x80 &&
      !is_white_space(static_cast<unsigned char>(text.back()))) {
    return text;
  }
  // Decoding runs only forward, so the whole text is walked and `end` remembers where the last
  // character that is not white space stopped. For " a " it ends at 2; for all white space it
  // stays 0 and the result is empty.
  std::size_t end = 0;
  for_each_char(text, [&](char32_t c, std::size_t offset, std::size_t length) {
    if (!is_white_space(c)) end = offset + length;
  });
  return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
  // Trimming the start first reduces text of nothing but white space to an empty view, which
  // leaves the second step no work.
  return trim_white_space_end(trim_white_space_start(text));
}

// Bytes of multi-byte characters lie outside 'A' to 'Z' and pass through, so UTF-8 stays intact
// and the length does not change.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = ascii_lower(c);
  return result;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  // The sizes must be compared first, because std::equal gets no end for `b` and would read past
  // it.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

bool ascii_iends_with(std::string_view text, std::string_view suffix) {
  // The size test keeps the subtraction from wrapping around. An empty suffix matches any text.
  return text.size() >= suffix.size() &&
         ascii_iequals(text.substr(text.size() - suffix.size()), suffix);
}

void append_escape(std::string& out, char32_t code_point) {
  switch (code_point) {
    case 0:
      out += "\\0";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\n':
      out += "\\n";
      return;
    default:
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}",
                     static_cast<std::uint32_t>(code_point));
  }
}

std::string escape_control_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_char(text, [&](char32_t code_point, std::size_t offset, std::size_t length) {
    if (code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F)) {
      append_escape(out, code_point);
    } else {
      // The original bytes are copied, not encoded again, so invalid sequences come through
      // unchanged. Backslashes are not escaped either, so the output cannot be turned back
      // unambiguously.
      out += text.substr(offset, length);
    }
  });
  return out;
}

// Eight ASCII bytes at a time where it can: most text is ASCII, and each of its bytes is a
// whole character.
bool is_valid_utf8(std::string_view text) {
  // The mask is the same in each byte, so the machine's byte order does not matter.
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  std::size_t offset = 0;
  while (offset < text.size()) {
    if (text.size() - offset >= sizeof(std::uint64_t)) {
      std::uint64_t word;
      // memcpy allows the read at an offset that is not aligned for a 64-bit integer; the size
      // test above keeps it inside the text.
      std::memcpy(&word, text.data() + offset, sizeof word);
      if ((word & kHighBits) == 0) {
        offset += sizeof word;
        continue;
      }
    }
    // Only one character is decoded before the word test is tried again, so the fast path resumes
    // at whatever offset follows.
    Utf8Char c = decode_utf8(text, offset);
    if (!c.valid) return false;
    offset += c.length;
  }
  return true;
}

std::string to_valid_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string result;
  // The result can outgrow the input, since one bad byte becomes the three bytes of U+FFFD; the
  // extra room is only a first estimate.
  result.reserve(text.size() + 8);
  for (std::size_t offset = 0; offset < text.size();) {
    Utf8Char c = decode_utf8(text, offset);
    if (c.valid) {
      result.append(text.substr(offset, c.length));
    } else {
      append_utf8(result, kReplacementCharacter);
    }
    offset += c.length;
  }
  return result;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string result;
  // Bytes are an upper bound for units: a unit comes from at least one byte, and a pair from four.
  result.reserve(text.size());
  for_each_char(text, [&](char32_t c, std::size_t, std::size_t) {
    if (c >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600; its upper bits 0x3D and low ten bits 0x200 give D83D DE00.
      result += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      result += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      result += static_cast<char16_t>(c);
    }
  });
  return result;
}

namespace {

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// What the conversion does with an unpaired surrogate.
enum class Unpaired { Replace, Refuse, Keep };

// The three-byte form a surrogate would have; UTF-8 has none, so no UTF-8 check accepts it.
void append_surrogate_bytes(std::string& out, char16_t unit) {
  // append_utf8 would replace the surrogate, so the bytes are built here. D800 becomes ED A0 80,
  // which lead_rule excludes by capping the byte after ED at 9F.
  out += static_cast<char>(0xE0 | (unit >> 12));
  out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (unit & 0x3F));
}

// Converts UTF-16 to UTF-8; returns false at the first unpaired surrogate when refusing them.
bool utf16_to_utf8(std::u16string_view text, Unpaired unpaired, std::string& out) {
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t unit = text[i];
    if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
      char32_t high = unit - 0xD800u;
      // Advancing `i` consumes the low half, which would otherwise be met again as unpaired. D83D
      // DE00 gives 0x3D and 0x200, which combine to U+1F600.
      char32_t low = text[++i] - 0xDC00u;
      append_utf8(out, 0x10000 + (high << 10) + low);
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      // `out` already holds the text before this point, so a caller that gets false must discard
      // it.
      if (unpaired == Unpaired::Refuse) return false;
      if (unpaired == Unpaired::Keep) {
        append_surrogate_bytes(out, unit);
      } else {
        append_utf8(out, kReplacementCharacter);
      }
    } else {
      append_utf8(out, unit);
    }
  }
  return true;
}

}  // namespace

std::string utf16_to_utf8_lossy(std::u16string_view text) {
  std::string result;
  // The return value can be ignored, since only Refuse makes it false.
  utf16_to_utf8(text, Unpaired::Replace, result);
  return result;
}

std::optional<std::string> utf16_to_utf8_checked(std::u16string_view text) {
  std::string result;
  if (!utf16_to_utf8(text, Unpaired::Refuse, result)) return std::nullopt;
  return result;
}

std::string utf16_to_utf8_keeping_surrogates(std::u16string_view text) {
  std::string result;
  utf16_to_utf8(text, Unpaired::Keep, result);
  return result;
}

}  // namespace vistrel::base
