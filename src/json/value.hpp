#pragma once

// A dynamic JSON value. Objects keep their keys in ascending byte order; inserting a key that is
// already there replaces its value. Numbers keep their kind: unsigned integers (every integer
// >= 0), negative integers and doubles are distinct, as the reader classifies them.
//
// Values that come from the reader are never deeper than its nesting limit, so copying,
// comparing, writing and destroying them (all recursive) stay bounded.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vistrel::json {

// The integer types a Value takes as numbers: flags and characters are no numbers.
template <class I>
concept Integer = std::integral<I> && !std::same_as<I, bool> && !std::same_as<I, char>;

class Value {
 public:
  using Array = std::vector<Value>;
  using Object = std::map<std::string, Value, std::less<>>;

  enum class Kind {
    null,
    boolean,
    negative_integer,
    unsigned_integer,
    floating,
    string,
    array,
    object
  };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool flag) : data_(flag) {}
  // Integers >= 0 are stored as unsigned, negative ones as signed.
  template <Integer I>
  Value(I number) {
    if constexpr (std::is_signed_v<I>) {
      if (number < 0) {
        data_ = static_cast<std::int64_t>(number);
        return;
      }
    }
    data_ = static_cast<std::uint64_t>(number);
  }
  Value(double number) : data_(number) {}
  Value(std::string text) : data_(std::move(text)) {}
  Value(std::string_view text) : data_(std::string(text)) {}
  Value(const char* text) : data_(std::string(text)) {}
  Value(Array elements) : data_(std::move(elements)) {}
  Value(Object members) : data_(std::move(members)) {}

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::null; }
  bool is_bool() const { return kind() == Kind::boolean; }
  // Any of the three number kinds.
  bool is_number() const;
  bool is_string() const { return kind() == Kind::string; }
  bool is_array() const { return kind() == Kind::array; }
  bool is_object() const { return kind() == Kind::object; }

  // Each accessor yields nothing (nullopt or nullptr) when the value is of another kind.
  std::optional<bool> as_bool() const;
  // An unsigned integer, or nothing (negative integers and doubles give nothing).
  std::optional<std::uint64_t> as_u64() const;
  // An integer that fits int64.
  std::optional<std::int64_t> as_i64() const;
  // Any number, converted to double.
  std::optional<double> as_f64() const;
  const std::string* as_string() const;
  const Array* as_array() const;
  Array* as_array();
  const Object* as_object() const;
  Object* as_object();

  // The member named key of an object; nullptr when absent or when this is no object.
  const Value* find(std::string_view key) const;

  // Kinds must match: the unsigned 1 and the double 1.0 are different values.
  friend bool operator==(const Value& a, const Value& b) = default;

 private:
  std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Array,
               Object>
      data_;
};

}  // namespace vistrel::json
