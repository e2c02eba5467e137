/*
 * Writes the markers that stand in for masked values and recognises them in text. One parser
 * measures a marker at the start of a view; the whole-text test, the forward search and the
 * backward lookup all rely on its length, where 0 means no marker.
 */
#include "core/redact_sentinel.hpp"

namespace vistrel::core {

namespace {

constexpr std::string_view OPENING = "<REDACTED";

}  // namespace

std::string_view kind_sentinel(TokenKind kind) {
  switch (kind) {
    case TokenKind::jwt:
      return "<REDACTED:jwt>";
    case TokenKind::bearer:
      return "<REDACTED:bearer>";
    case TokenKind::basic:
      return "<REDACTED:basic>";
    case TokenKind::api_key:
      // Leaves the switch for the shared return, so a value outside the enumerators gets this
      // marker too.
      break;
  }
  return "<REDACTED:api_key>";
}

std::size_t leading_sentinel_length(std::string_view text) {
  constexpr std::string_view open = OPENING;
  if (text.empty() || text.front() != '<' || !text.starts_with(open) || text.size() == open.size())
    return 0;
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
  // An empty or unclosed kind gives 0; "<REDACTED:jwt>" stops at index 13 and gives 14.
  return has_kind && at < text.size() && text[at] == '>' ? at + 1 : 0;
}

bool is_redacted_sentinel(std::string_view text) {
  std::size_t length = leading_sentinel_length(text);
  return length != 0 && length == text.size();
}

std::size_t find_sentinel(std::string_view text, std::size_t from) {
  for (std::size_t at = text.find(OPENING, from); at != text.npos;
       at = text.find(OPENING, at + 1)) {
    if (leading_sentinel_length(text.substr(at)) > 0) return at;
  }
  return std::string_view::npos;
}

std::size_t sentinel_ending_at(std::string_view text, std::size_t end) {
  constexpr std::size_t longest = 40;
  if (end == 0 || end > text.size() || text[end - 1] != '>') return std::string_view::npos;
  // Clamped at 0 so the unsigned subtraction cannot wrap; markers longer than 40 characters are
  // not matched.
  std::size_t floor = end > longest ? end - longest : 0;
  std::size_t open = text.substr(0, end).rfind(OPENING);
  // The lengths must agree: "<REDACTED>>" with end 11 measures 10, so it is rejected.
  bool ends_here = open != text.npos && open >= floor &&
                   leading_sentinel_length(text.substr(open)) == end - open;
  return ends_here ? open : std::string_view::npos;
}

}  // namespace vistrel::core
