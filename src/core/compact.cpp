#include "core/compact.hpp"

#include <fmt/format.h>

#include "base/text.hpp"

namespace vistrel::core {

namespace {

constexpr bool is_blank(char32_t c) { return c <= 0x20 || (c >= 0x7F && c <= 0x9F); }

std::string first_chars_with_ellipsis(std::string_view text, std::size_t keep) {
  std::size_t offset = 0;
  for (std::size_t kept = 0; offset < text.size() && kept < keep; ++kept) {
    offset += base::decode_utf8(text, offset).length;
  }
  std::string out(text.substr(0, offset));
  out += base::kEllipsis;
  return out;
}

}  // namespace

std::string compact_value(std::string_view text, std::size_t cap) {
  std::string buffer;
  buffer.reserve(text.size() < cap ? text.size() : cap);
  std::size_t written = 0;
  bool after_blank = false;
  bool cut = false;
  for (std::size_t offset = 0; offset < text.size();) {
    base::Utf8Char c = base::decode_utf8(text, offset);
    bool blank = is_blank(c.code_point);
    if (blank && after_blank) {
      offset += c.length;
      continue;
    }
    if (written == cap) {
      cut = true;
      break;
    }
    if (blank) {
      buffer += ' ';
    } else if (c.valid) {
      buffer.append(text.substr(offset, c.length));
    } else {
      base::append_utf8(buffer, base::kReplacementCharacter);
    }
    after_blank = blank;
    ++written;
    offset += c.length;
  }
  std::string_view trimmed = base::trim_white_space(buffer);
  if (!cut) return std::string(trimmed);
  return first_chars_with_ellipsis(trimmed, cap == 0 ? 0 : cap - 1);
}

bool is_whole_sentinel(std::string_view text) {
  constexpr std::string_view plain = "<REDACTED>";
  constexpr std::string_view open = "<REDACTED:";
  if (text == plain) return true;
  if (text.size() <= open.size() + 1 || text.substr(0, open.size()) != open || text.back() != '>') {
    return false;
  }
  for (char c : text.substr(open.size(), text.size() - open.size() - 1)) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!allowed) return false;
  }
  return true;
}

std::string display_value(std::string_view text, std::size_t cap) {
  std::string compacted = compact_value(text, cap);
  if (is_whole_sentinel(compacted)) return compacted;
  return fmt::format("\"{}\"", compacted);
}

std::string format_human_bytes(std::uint64_t count) {
  constexpr std::uint64_t kib = 1024;
  constexpr std::uint64_t mib = kib * 1024;
  constexpr std::uint64_t gib = mib * 1024;
  auto value = static_cast<double>(count);
  if (count < kib) return fmt::format("{}B", count);
  if (count < mib) return fmt::format("{:.1f}KB", value / static_cast<double>(kib));
  if (count < gib) {
    if (count % mib == 0) return fmt::format("{}MB", count / mib);
    return fmt::format("{:.1f}MB", value / static_cast<double>(mib));
  }
  return fmt::format("{:.1f}GB", value / static_cast<double>(gib));
}

std::string pad_right(std::string_view text, std::size_t width) {
  std::string out(text);
  std::size_t chars = base::count_chars(text);
  if (chars < width) out.append(width - chars, ' ');
  return out;
}

}  // namespace vistrel::core
