#include "cdp/sections/protocol_json.hpp"

#include <cmath>

#include "base/text.hpp"
#include "json/writer.hpp"

namespace vistrel::cdp {

const json::Value* member(const json::Value* value, std::string_view key) {
  return value == nullptr ? nullptr : value->find(key);
}

const std::string* member_string(const json::Value* value, std::string_view key) {
  const json::Value* found = member(value, key);
  return found == nullptr ? nullptr : found->as_string();
}

std::optional<std::uint64_t> member_u64(const json::Value* value, std::string_view key) {
  const json::Value* found = member(value, key);
  return found == nullptr ? std::nullopt : found->as_u64();
}

std::optional<double> member_number(const json::Value* value, std::string_view key) {
  const json::Value* found = member(value, key);
  return found == nullptr ? std::nullopt : found->as_f64();
}

std::optional<bool> member_bool(const json::Value* value, std::string_view key) {
  const json::Value* found = member(value, key);
  return found == nullptr ? std::nullopt : found->as_bool();
}

const json::Value::Array* member_array(const json::Value* value, std::string_view key) {
  const json::Value* found = member(value, key);
  return found == nullptr ? nullptr : found->as_array();
}

std::optional<std::string> non_blank_trimmed(const std::string* text) {
  if (text == nullptr) return std::nullopt;
  std::string_view kept = base::trim_white_space(*text);
  if (kept.empty()) return std::nullopt;
  return std::string(kept);
}

std::string trimmed(std::string_view text) { return std::string(base::trim_white_space(text)); }

std::string number_text(const json::Value& number) {
  if (auto whole = number.as_u64()) return std::to_string(*whole);
  if (auto negative = number.as_i64()) return std::to_string(*negative);
  return json::format_number(number.as_f64().value_or(0.0));
}

std::uint64_t round_to_u64(double number) {
  if (std::isnan(number)) return 0;
  double rounded = std::round(number);
  if (rounded < 0) return 0;
  if (rounded >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(rounded);
}

std::string cut_chars_with_ellipsis(std::string_view text, std::size_t limit) {
  std::size_t seen = 0;
  std::size_t cut = text.size();
  base::for_each_char(text, [&](char32_t, std::size_t offset, std::size_t) {
    if (seen++ == limit && cut == text.size()) cut = offset;
  });
  if (cut == text.size()) return std::string(text);
  return std::string(text.substr(0, cut)) + "…";
}

}  // namespace vistrel::cdp
