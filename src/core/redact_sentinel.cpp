#include "core/redact_sentinel.hpp"

namespace vistrel::core {

std::string_view kind_sentinel(TokenKind kind) {
  switch (kind) {
    case TokenKind::jwt:
      return "<REDACTED:jwt>";
    case TokenKind::bearer:
      return "<REDACTED:bearer>";
    case TokenKind::basic:
      return "<REDACTED:basic>";
    case TokenKind::api_key:
      break;
  }
  return "<REDACTED:api_key>";
}

std::size_t leading_sentinel_length(std::string_view text) {
  constexpr std::string_view open = "<REDACTED";
  if (!text.starts_with(open) || text.size() == open.size()) return 0;
  if (text[open.size()] == '>') return open.size() + 1;
  if (text[open.size()] != ':') return 0;
  std::size_t at = open.size() + 1;
  while (at < text.size()) {
    char c = text[at];
    bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!allowed) break;
    ++at;
  }
  bool has_kind = at > open.size() + 1;
  return has_kind && at < text.size() && text[at] == '>' ? at + 1 : 0;
}

bool is_redacted_sentinel(std::string_view text) {
  std::size_t length = leading_sentinel_length(text);
  return length != 0 && length == text.size();
}

}  // namespace vistrel::core
