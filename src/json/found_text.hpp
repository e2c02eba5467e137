#pragma once

// How refusal messages show the values they found.

#include <string>
#include <string_view>

namespace vistrel::json {

// The text in double quotes, with quotes, backslashes, control and invisible characters
// escaped ("\n", "\t", "\u{1b}") so that the message shows exactly what was there.
std::string quoted_for_message(std::string_view text);

// "unknown variant" lists: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(const std::string_view* names, std::size_t count);

}  // namespace vistrel::json
