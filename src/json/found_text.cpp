#include "json/found_text.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <iterator>

#include "base/text.hpp"

namespace vistrel::json {
namespace {

struct Range {
  std::uint32_t first;
  std::uint32_t last;
};

// Characters that messages show escaped: controls, spaces other than U+0020, invisible
// formatting characters, combining marks (which would join the quote) and private use.
constexpr Range kEscapedRanges[] = {
    {0x7F, 0xA0},     {0xAD, 0xAD},       {0x300, 0x36F},     {0x600, 0x605},      {0x61C, 0x61C},
    {0x6DD, 0x6DD},   {0x70F, 0x70F},     {0x1680, 0x1680},   {0x180E, 0x180E},    {0x2000, 0x200F},
    {0x2028, 0x202F}, {0x205F, 0x206F},   {0x3000, 0x3000},   {0xE000, 0xF8FF},    {0xFEFF, 0xFEFF},
    {0xFFF9, 0xFFFB}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF},
};

bool is_escaped(std::uint32_t code_point) {
  for (const Range& range : kEscapedRanges) {
    if (code_point >= range.first && code_point <= range.last) return true;
  }
  return false;
}

void append_character(std::string& out, std::uint32_t code_point, std::string_view bytes) {
  if (code_point == '\\' || code_point == '"') {
    out += '\\';
    out += static_cast<char>(code_point);
  } else if (code_point < 0x20 || is_escaped(code_point)) {
    base::append_escape(out, code_point);
  } else {
    out += bytes;
  }
}

}  // namespace

std::string quoted_for_message(std::string_view text) {
  std::string out = "\"";
  // Strings reach messages only after the UTF-8 check, so every character decodes.
  base::for_each_char(text, [&](char32_t code_point, std::size_t offset, std::size_t length) {
    append_character(out, code_point, text.substr(offset, length));
  });
  out += '"';
  return out;
}

std::string one_of(const std::string_view* names, std::size_t count) {
  if (count == 1) return fmt::format("`{}`", names[0]);
  if (count == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ", ";
    fmt::format_to(std::back_inserter(out), "`{}`", names[i]);
  }
  return out;
}

}  // namespace vistrel::json
