/*
 * Decides what a target selector means and picks labels and matches from data the caller hands in.
 * The prefix tests tell URL, "cdp:" and native id forms apart, and the parsers then take the rest
 * of the text to pieces. Text that does not fit gives an empty optional or false, not an error, so
 * the caller chooses the message. The functions share no state and can be called in any order.
 */
#include "cli/selector.hpp"

#include <fmt/format.h>

#include <array>
#include <limits>

#include "base/decimal.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "cdp/endpoint.hpp"
#include "cli/value_checks.hpp"

namespace vistrel::cli {

namespace {

// The length test comes first so that a text shorter than the prefix is refused without comparing.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && base::ascii_iequals(text.substr(0, prefix.size()), prefix);
}

// Hex digits of either case after one optional "+"; leading zeros do not count against the
// sixteen digits that fit 64 bits.
std::optional<std::uint64_t> parse_hex(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  std::size_t significant = 0;
  for (char c : text) {
    int digit = base::hex_digit_value(c);
    if (digit < 0) return std::nullopt;
    if (value != 0 || digit != 0) ++significant;
    // Checked before the multiplication, so the value cannot overflow: sixteen digits fill 64 bits
    // and a seventeenth significant one is refused.
    if (significant > 16) return std::nullopt;
    value = value * 16 + static_cast<std::uint64_t>(digit);
  }
  return value;
}

// Zero is refused along with unreadable text. A lone "0x" leaves nothing to parse and fails too.
std::optional<std::uint64_t> parse_handle(std::string_view text) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
  }
  auto value = parse_hex(text);
  if (!value || *value == 0) return std::nullopt;
  return value;
}

}  // namespace

bool has_cdp_prefix(std::string_view text) { return starts_with_ignoring_case(text, "cdp:"); }

// The prefix must stand at the very start: "Cdp: 9222 " gives "9222", while " cdp:9222" comes back
// whole with its space.
std::string strip_cdp_prefix(std::string_view text) {
  if (!has_cdp_prefix(text)) return std::string(text);
  return std::string(base::trim_white_space(text.substr(4)));
}

bool has_url_scheme(std::string_view text) {
  constexpr std::array<std::string_view, 4> schemes{"http://", "ws://", "https://", "wss://"};
  for (auto scheme : schemes) {
    if (starts_with_ignoring_case(text, scheme)) return true;
  }
  return false;
}

bool is_cdp_endpoint_selector(std::string_view text) {
  if (has_url_scheme(text)) return true;
  // Starting from !empty() keeps an empty text from counting as a port. The digits are not checked
  // against the port range here.
  bool all_digits = !text.empty();
  for (char c : text) all_digits = all_digits && c >= '0' && c <= '9';
  if (all_digits) return true;
  // The colon is required before parsing so that a plain word such as "checkout" stays a name to
  // search for. "a:b:c" has colons but does not parse.
  return text.find(':') != std::string_view::npos && cdp::parse_cdp_endpoint(text).has_value();
}

bool has_native_id_prefix(std::string_view text) {
  return starts_with_ignoring_case(text, NATIVE_ID_PREFIX);
}

std::optional<NativeTargetId> parse_native_target_id(std::string_view selector) {
  if (!has_native_id_prefix(selector)) return std::nullopt;
  std::string_view rest = selector.substr(NATIVE_ID_PREFIX.size());
  constexpr std::string_view separator = "-hwnd-";
  auto at = rest.find(separator);
  // Without a separator `at` is npos and substr takes the whole rest. The separator is matched in
  // lower case only, so "12-HWND-1a" is read as one number and fails. The upper limit makes the
  // cast below lossless.
  auto pid =
      base::parse_unsigned_decimal(rest.substr(0, at), std::numeric_limits<std::uint32_t>::max());
  if (!pid || *pid == 0) return std::nullopt;
  NativeTargetId id{static_cast<std::uint32_t>(*pid), std::nullopt};
  if (at != std::string_view::npos) {
    id.hwnd = parse_handle(rest.substr(at + separator.size()));
    // A window part that is present but unreadable spoils the whole id; it does not fall back to
    // the process alone.
    if (!id.hwnd) return std::nullopt;
  }
  return id;
}

// "." and ".." are refused because they name no file of their own. The text is returned untrimmed;
// trimming serves only the blank test.
std::optional<std::string> usable_last_component(const std::filesystem::path& path) {
  std::filesystem::path name = base::last_component(path);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  auto text = base::path_to_utf8_checked(name);
  if (!text || base::trim_white_space(*text).empty()) return std::nullopt;
  return text;
}

// Only the first path of each list is tried. When the first log path is "/", the next candidate is
// the first storage folder, not the second log path.
std::string files_only_label(const core::CaptureRequest& request) {
  if (!request.log_paths.empty()) {
    if (auto label = usable_last_component(request.log_paths.front())) return *label;
  }
  if (!request.storage_dirs.empty()) {
    if (auto label = usable_last_component(request.storage_dirs.front())) return *label;
  }
  return "local";
}

std::optional<model::TargetEntry> match_cdp_target(const std::vector<model::TargetEntry>& entries,
                                                   std::string_view lowered_query) {
  std::string exact = fmt::format("cdp:{}", lowered_query);
  // Entries are walked in order and all fields of one are tried before the next, so an early entry
  // matching by title beats a later one matching by id. An empty query is contained in every text
  // and would pick the first entry.
  for (const auto& entry : entries) {
    std::string_view id = entry.id;
    if (id.substr(0, 4) == "cdp:") id.remove_prefix(4);
    if (base::ascii_lower(entry.id) == exact ||
        base::ascii_lower(id).find(lowered_query) != std::string::npos ||
        base::ascii_lower(entry.title).find(lowered_query) != std::string::npos ||
        base::ascii_lower(entry.detail).find(lowered_query) != std::string::npos) {
      return entry;
    }
  }
  return std::nullopt;
}

std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view trimmed = base::trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace vistrel::cli
