/*
 * Shortens outside text to one line and formats byte counts and columns. A value is first
 * compacted into the end of the output string, then trimmed there, cut if the cap was reached, and
 * for display quoted. The append functions touch only what they add behind the existing text, and
 * the functions that return a string wrap them around an empty one.
 */
#include "core/compact.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.hpp"
#include "core/redact_sentinel.hpp"

namespace vistrel::core {

namespace {

// U+00A0 and wider Unicode spaces are not blanks here: they survive inside a value and go only
// when trimmed from its ends.
constexpr bool is_blank(char32_t c) { return c <= 0x20 || (c >= 0x7F && c <= 0x9F); }

// Compaction leaves no ASCII white space but the space, so ends that are other ASCII
// characters need no trimming; anything else goes through the full White_Space test.
std::string_view trim_compacted(std::string_view text) {
  // front() and back() below need at least one character.
  if (text.empty()) return text;
  auto front = static_cast<unsigned char>(text.front());
  auto back = static_cast<unsigned char>(text.back());
  if (front < 0x80 && front != ' ' && back < 0x80 && back != ' ') return text;
  return base::trim_white_space(text);
}

// Bytes of the first `count` characters of valid UTF-8.
std::size_t prefix_bytes(std::string_view text, std::size_t count) {
  // Counts decoded characters, so a cut never falls inside a multi-byte sequence.
  std::size_t offset = 0;
  for (std::size_t kept = 0; offset < text.size() && kept < count; ++kept) {
    offset += base::decode_utf8(text, offset).length;
  }
  return offset;
}

// Length of the leading run of printable ASCII, which compaction copies unchanged.
std::size_t printable_ascii_run(std::string_view text) {
  std::size_t length = 0;
  while (length < text.size() && text[length] > 0x20 && text[length] < 0x7F) ++length;
  return length;
}

// Writes the compacted characters of `text` to `out`; true when the cap cut the value.
bool write_compacted(std::string& out, std::string_view text, std::size_t cap) {
  std::size_t written = 0;
  bool after_blank = false;
  for (std::size_t offset = 0; offset < text.size();) {
    std::size_t run = printable_ascii_run(text.substr(offset));
    if (run > 0) {
      // `written` never exceeds `cap`, so the subtraction cannot wrap. Within a run one byte is
      // one character.
      std::size_t taken = std::min(run, cap - written);
      out.append(text.substr(offset, taken));
      if (taken < run) return true;
      written += taken;
      offset += taken;
      after_blank = false;
      continue;
    }
    auto byte = static_cast<unsigned char>(text[offset]);
    base::Utf8Char c =
        byte < 0x80 ? base::Utf8Char{byte, 1, true} : base::decode_utf8(text, offset);
    bool blank = is_blank(c.code_point);
    // Comes before the cap test, so further blanks that fold into a space already written do not
    // count as a cut: "a" and three blanks at cap 2 gives "a" without an ellipsis.
    if (blank && after_blank) {
      offset += c.length;
      continue;
    }
    if (written == cap) return true;
    if (blank) {
      out += ' ';
    } else if (c.valid) {
      out.append(text.substr(offset, c.length));
    } else {
      base::append_utf8(out, base::kReplacementCharacter);
    }
    after_blank = blank;
    ++written;
    offset += c.length;
  }
  return false;
}

}  // namespace

void append_compact_value(std::string& out, std::string_view text, std::size_t cap) {
  std::size_t start = out.size();
  bool cut = write_compacted(out, text, cap);
  std::string_view written(out.data() + start, out.size() - start);
  std::string_view trimmed = trim_compacted(written);
  std::size_t lead = static_cast<std::size_t>(trimmed.data() - written.data());
  std::size_t length = trimmed.size();
  // The ellipsis counts towards the cap, so one character less is kept: "abcd" at cap 3 gives "ab"
  // and the ellipsis. The test for 0 keeps the subtraction from wrapping.
  if (cut) length = prefix_bytes(trimmed, cap == 0 ? 0 : cap - 1);
  // Both views point into `out`, so lead and length are worked out before it changes. The lead
  // must go first, because length counts from the trimmed start.
  out.erase(start, lead);
  out.resize(start + length);
  if (cut) out += base::kEllipsis;
}

std::string compact_value(std::string_view text, std::size_t cap) {
  std::string out;
  append_compact_value(out, text, cap);
  return out;
}

void append_display_value(std::string& out, std::string_view text, std::size_t cap) {
  std::size_t start = out.size();
  append_compact_value(out, text, cap);
  // Tested after compaction, so a sentinel with blanks around it stays bare, while one shortened
  // by the cap gets quotes.
  if (is_redacted_sentinel(std::string_view(out).substr(start))) return;
  out.insert(start, 1, '"');
  out += '"';
}

std::string display_value(std::string_view text, std::size_t cap) {
  std::string out;
  append_display_value(out, text, cap);
  return out;
}

std::string format_human_bytes(std::uint64_t count) {
  constexpr std::uint64_t kib = 1024;
  constexpr std::uint64_t mib = kib * 1024;
  constexpr std::uint64_t gib = mib * 1024;
  auto value = static_cast<double>(count);
  if (count < kib) return fmt::format("{}B", count);
  if (count < mib) return fmt::format("{:.1f}KB", value / static_cast<double>(kib));
  if (count < gib) {
    // Only whole megabytes drop the decimal: 5242880 gives "5MB", one byte more "5.0MB". The unit
    // follows from the count before rounding, so 1048575 stays "1024.0KB".
    if (count % mib == 0) return fmt::format("{}MB", count / mib);
    return fmt::format("{:.1f}MB", value / static_cast<double>(mib));
  }
  return fmt::format("{:.1f}GB", value / static_cast<double>(gib));
}

void append_padded(std::string& out, std::string_view text, std::size_t width) {
  out.append(text);
  std::size_t chars = base::count_chars(text);
  // The comparison also guards the unsigned subtraction when the text is wider than the column.
  if (chars < width) out.append(width - chars, ' ');
}

std::string pad_right(std::string_view text, std::size_t width) {
  std::string out;
  append_padded(out, text, width);
  return out;
}

}  // namespace vistrel::core
