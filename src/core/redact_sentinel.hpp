#pragma once

// The texts that redaction writes in place of a secret, and the test for one. Redaction and the
// renderer (which prints a whole sentinel without quotes) share them; the collectors write
// `REDACTED` where a field's value is never read. Nothing here fails.

#include <cstddef>
#include <string_view>

namespace vistrel::core {

inline constexpr std::string_view REDACTED = "<REDACTED>";
inline constexpr std::string_view REDACTED_HEADER = "<REDACTED:header>";

// The kind of a recognised credential, which its sentinel names.
enum class TokenKind { jwt, bearer, basic, api_key };

// "<REDACTED:jwt>", "<REDACTED:bearer>", "<REDACTED:basic>" or "<REDACTED:api_key>".
std::string_view kind_sentinel(TokenKind kind);

// The length of the sentinel that `text` begins with ("<REDACTED>", or "<REDACTED:" followed by
// one or more of a-z, 0-9 and "_" and then ">"), or 0 when it begins with none.
std::size_t leading_sentinel_length(std::string_view text);

// True when `text`, untrimmed, is exactly one sentinel.
bool is_redacted_sentinel(std::string_view text);

// Where the first sentinel in `text` at or after `from` begins, or npos.
std::size_t find_sentinel(std::string_view text, std::size_t from = 0);
// Where the sentinel that ends just before `end` begins, or npos when none ends there.
std::size_t sentinel_ending_at(std::string_view text, std::size_t end);

}  // namespace vistrel::core
