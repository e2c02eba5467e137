/*
 * Each accessor asks std::get_if for the alternative it wants, so a mismatch ends in an empty
 * result and not in an exception, and the pointers handed out refer into the Value itself.
 */
#include "json/value.hpp"

namespace vistrel::json {

bool Value::is_number() const {
  const Kind k = kind();
  return k == Kind::negative_integer || k == Kind::unsigned_integer || k == Kind::floating;
}

std::optional<bool> Value::as_bool() const {
  if (const bool* flag = std::get_if<bool>(&data_)) return *flag;
  return std::nullopt;
}

std::optional<std::uint64_t> Value::as_u64() const {
  if (const auto* number = std::get_if<std::uint64_t>(&data_)) return *number;
  return std::nullopt;
}

std::optional<std::int64_t> Value::as_i64() const {
  if (const auto* negative = std::get_if<std::int64_t>(&data_)) return *negative;
  if (const auto* number = std::get_if<std::uint64_t>(&data_)) {
    // The check must precede the cast: 9223372036854775807 passes, while 9223372036854775808 would
    // turn negative and so gives nothing.
    if (*number <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(*number);
  }
  return std::nullopt;
}

std::optional<double> Value::as_f64() const {
  if (const auto* number = std::get_if<double>(&data_)) return *number;
  if (const auto* negative = std::get_if<std::int64_t>(&data_))
    return static_cast<double>(*negative);
  // Integers above 2^53 may be rounded: 18446744073709551615 becomes 18446744073709551616.0.
  if (const auto* number = std::get_if<std::uint64_t>(&data_)) return static_cast<double>(*number);
  return std::nullopt;
}

const std::string* Value::as_string() const { return std::get_if<std::string>(&data_); }
const Value::Array* Value::as_array() const { return std::get_if<Array>(&data_); }
Value::Array* Value::as_array() { return std::get_if<Array>(&data_); }
const Value::Object* Value::as_object() const { return std::get_if<Object>(&data_); }
Value::Object* Value::as_object() { return std::get_if<Object>(&data_); }

const Value* Value::find(std::string_view key) const {
  const Object* members = as_object();
  if (members == nullptr) return nullptr;
  // The map's transparent comparator takes the view directly, so no temporary string is built.
  auto found = members->find(key);
  return found == members->end() ? nullptr : &found->second;
}

}  // namespace vistrel::json
