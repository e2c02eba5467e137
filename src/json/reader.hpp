#pragma once

// A one-pass streaming JSON reader over bytes in memory. It builds no tree: callers read each
// value straight into their records with the primitives below, and values nobody asked for are
// checked for well-formedness and skipped.
//
// Every failure is a ReadError with a fixed message and the position where the reader stopped
// (line from 1, column counting the bytes of that line, 0 before its first byte). Reading stops
// at the first error: after a failed call the reader must not be used again.
//
// Nesting: every array or object read through the reader (records, lists, tuples, maps, enums,
// read_value) takes one level while it is open; reaching depth_limit levels is refused with
// "recursion limit exceeded". Skipped values take no levels. Nothing here recurses, so no
// input can exhaust the stack.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "json/function_ref.hpp"
#include "json/value.hpp"

namespace vistrel::json {

struct ReadError {
  std::string message;
  std::uint64_t line = 0;
  std::uint64_t column = 0;

  std::string text() const;  // "{message} at line {line} column {column}"
};

template <class T>
using ReadResult = base::Result<T, ReadError>;
using Status = base::Result<void, ReadError>;

struct ReaderOptions {
  // The number of nested levels at which reading is refused: 128 allows 127 levels, 0 and 1
  // allow none.
  std::uint32_t depth_limit = 128;
  // false: a lone UTF-16 surrogate escape is an error; true: it reads as U+FFFD.
  bool replace_lone_surrogates = false;
};

// One field of a record, in field order.
struct FieldSpec {
  std::string_view key;
  bool required = false;
};

// A record as the reader sees it: the name gives "struct {name}" in messages.
// At most 64 fields (checked by assertion).
struct RecordSpec {
  std::string_view name;
  std::span<const FieldSpec> fields;
};

class Reader {
 public:
  using ElementFn = FunctionRef<Status(Reader&)>;
  // index: the position of the field in RecordSpec::fields.
  using FieldFn = FunctionRef<Status(std::size_t index, Reader&)>;
  // key: the unescaped key, valid only during the call.
  using MemberFn = FunctionRef<Status(std::string_view key, Reader&)>;

  // input must outlive the reader.
  explicit Reader(std::string_view input, ReaderOptions options = {});

  // Scalars. Each reads one value of its kind or refuses any other with
  // "invalid type: {found}, expected {expected}".
  ReadResult<std::string> read_string();  // expected "a string"
  // A string without a copy: a view into the input when it holds no escape, otherwise into a
  // buffer of the reader that the next call may overwrite.
  ReadResult<std::string_view> read_string_view();  // expected "a string"
  ReadResult<bool> read_bool();                     // expected "a boolean"
  // A whole number (no fraction, no exponent, not -0) in [0, max]; out of range gives
  // "invalid value: integer `{n}`, expected {expected}".
  ReadResult<std::uint64_t> read_unsigned(std::uint64_t max, std::string_view expected);
  // A whole number in [min, max], refused like read_unsigned.
  ReadResult<std::int64_t> read_signed(std::int64_t min, std::int64_t max,
                                       std::string_view expected);
  ReadResult<std::uint16_t> read_u16();  // expected "u16"
  ReadResult<std::uint32_t> read_u32();  // expected "u32"
  ReadResult<std::uint64_t> read_u64();  // expected "u64"
  ReadResult<std::size_t> read_usize();  // expected "usize"
  ReadResult<std::int32_t> read_i32();   // expected "i32"
  ReadResult<std::int64_t> read_i64();   // expected "i64"
  // Any number, converted to double; expected "f64".
  ReadResult<double> read_f64();

  // Optional values: true when the next value is null (it is consumed); false leaves the
  // reader before the value, for the caller to read it.
  ReadResult<bool> read_null();
  ReadResult<std::optional<std::string>> read_optional_string();
  ReadResult<std::optional<std::uint64_t>> read_optional_u64();

  // An array whose elements element_fn reads one by one (it must read exactly one value).
  // Anything else is refused as invalid type with expected ("a sequence" for lists).
  Status read_seq(std::string_view expected, ElementFn element_fn);
  // An array of exactly size elements: fewer gives "invalid length {read}, expected a tuple of
  // size {size}", more "trailing characters".
  Status read_tuple(std::size_t size, ElementFn element_fn);
  // An object whose values member_fn reads, keys in document order, repeats passed on as they
  // come; anything else is refused as invalid type with expected ("a map" for maps).
  Status read_object(std::string_view expected, MemberFn member_fn);
  // An object of string values; a repeated key keeps the later value.
  ReadResult<std::map<std::string, std::string>> read_string_map();
  // A list of strings.
  ReadResult<std::vector<std::string>> read_string_list();

  // A unit enum given as "name" or {"name": null}; the index of the name in names.
  // Unknown names give "unknown variant `{name}`, expected {names}".
  ReadResult<std::size_t> read_unit_enum(std::span<const std::string_view> names);

  // A record from an object (exact keys in any order, unknown keys skipped, duplicates and
  // missing required fields refused) or from an array (field values in field order, missing
  // trailing fields left unread). field_fn reads the value of the field at index; it is called
  // at most once per field. Fields that field_fn never saw keep the caller's defaults.
  Status read_record(const RecordSpec& record_spec, FieldFn field_fn);

  // The kind of the next value, told by its first byte (whitespace skipped) and left unread;
  // `none` at the end of the input or where no value can start.
  enum class Next { none, null, boolean, number, string, array, object };
  Next peek_next();

  // Checks one value of any kind for well-formedness and drops it.
  Status skip_value();
  // Like skip_value, but yields the value's own text (a view into the input), for callers
  // that can only read it once something later in the document is known. Positions of a
  // reader over that text count from its start.
  ReadResult<std::string_view> read_raw();
  // One value of any kind; a repeated object key keeps the later value.
  ReadResult<Value> read_value();
  // read_value, except that the member `key` of the value, when it is an object, is read
  // through the same checks (refused exactly where read_value would refuse it) but not built:
  // the Value holds null in its place and `kept` the member's text, a view into the input (a
  // repeated key keeps the later text; nothing when there is no such member).
  ReadResult<Value> read_value_keeping(std::string_view key, std::optional<std::string_view>& kept);

  // The end of the document: only whitespace may follow, else "trailing characters".
  Status finish();

  // An error with the caller's message at the current position, for checks the caller makes
  // on a value it has just read.
  ReadError error_here(std::string message) const;

  // The byte offset of the next unread byte.
  std::size_t offset() const { return index_; }

 private:
  struct Number {
    enum class Kind { unsigned_integer, negative_integer, floating } kind;
    std::uint64_t magnitude = 0;  // unsigned_integer
    std::int64_t negative = 0;    // negative_integer
    double floating = 0;          // floating
  };

  int peek_byte() const;
  int skip_whitespace();
  ReadError error_at(std::size_t offset, std::string message) const;
  ReadError error(std::string message) const;
  ReadError peek_error(std::string message) const;
  ReadError invalid_type_here(std::string_view expected);
  ReadError invalid_value(const Number& number, std::string_view expected) const;
  Status check_ident(std::string_view rest);
  ReadResult<Number> parse_number(bool positive);
  ReadResult<Number> parse_number_here();
  ReadResult<Number> parse_integer_tail(bool positive, std::uint64_t significand,
                                        std::size_t start);
  struct FloatScan;
  Status scan_significand(FloatScan& scan, std::size_t digits_start);
  Status scan_exponent(FloatScan& scan);
  ReadResult<Number> parse_float(bool positive, std::size_t start);
  ReadResult<std::string_view> parse_string_view();
  ReadResult<std::string_view> parse_string_here(std::string& copy);
  Status parse_escape();
  Status parse_unicode_escape();
  ReadResult<std::uint16_t> decode_hex_escape();
  void push_code_point(std::uint32_t code_point);
  Status skip_string();
  Status skip_escape();
  Status skip_number();
  Status skip_exponent();
  Status skip_member_key();
  Status skip_scalar(int first);
  ReadResult<bool> close_skipped(std::string& open, bool accept_comma);
  Status enter();
  void leave() { ++remaining_depth_; }
  Status end_seq();
  Status end_map();
  static constexpr int MEMBERS_CLOSED = -2;
  ReadResult<int> next_member(bool& first, char closer, const char* separator_error,
                              const char* eof_error);
  ReadResult<bool> next_element(bool& first);
  ReadResult<bool> next_key(bool& first);
  Status parse_colon();
  Status read_record_object(const RecordSpec& record_spec, FieldFn field_fn);
  Status read_record_array(const RecordSpec& record_spec, FieldFn field_fn);
  ReadResult<std::size_t> read_variant_name(std::span<const std::string_view> names);
  ReadResult<std::size_t> read_enum_object(std::span<const std::string_view> names);
  struct OpenContainer;
  template <class Put>
  Status read_scalar(int first, Put&& put);
  ReadResult<bool> advance_in(OpenContainer& open);
  ReadResult<Value> read_value_keeping(std::string_view key, std::optional<std::string_view>* kept);

  std::string_view input_;
  std::size_t index_ = 0;
  std::uint32_t remaining_depth_;
  bool replace_lone_surrogates_;
  std::string scratch_;
};

// Moves the value of result into target, or passes its error on.
template <class T, class U>
Status assign(ReadResult<T>&& result, U& target) {
  if (!result) return base::fail(std::move(result).error());
  target = std::move(*result);
  return {};
}

// A value that may be null: null gives nullopt, anything else is read by read_fn.
template <class F>
auto read_optional(Reader& reader, F&& read_fn)
    -> ReadResult<std::optional<typename std::invoke_result_t<F&, Reader&>::value_type>> {
  auto is_null = reader.read_null();
  if (!is_null) return base::fail(std::move(is_null).error());
  if (*is_null) return std::nullopt;
  auto value = read_fn(reader);
  if (!value) return base::fail(std::move(value).error());
  return std::optional(std::move(*value));
}

// A JSON array read into a vector with read_fn for each element; expected "a sequence".
template <class F>
auto read_list(Reader& reader, F&& read_fn)
    -> ReadResult<std::vector<typename std::invoke_result_t<F&, Reader&>::value_type>> {
  std::vector<typename std::invoke_result_t<F&, Reader&>::value_type> list;
  auto status = reader.read_seq("a sequence", [&](Reader& element) -> Status {
    auto value = read_fn(element);
    if (!value) return base::fail(std::move(value).error());
    list.push_back(std::move(*value));
    return {};
  });
  if (!status) return base::fail(std::move(status).error());
  return list;
}

// A whole document read by read_fn, then the end check (the read's own error comes first).
template <class F>
auto parse_document(std::string_view input, ReaderOptions options, F&& read_fn)
    -> std::invoke_result_t<F&, Reader&> {
  Reader reader(input, options);
  auto value = read_fn(reader);
  if (!value) return value;
  if (auto end = reader.finish(); !end) return base::fail(std::move(end).error());
  return value;
}

// A whole document as a Value.
ReadResult<Value> parse_value(std::string_view input, ReaderOptions options = {});
// A whole document as a Value with the member `key` of its outermost object kept as text
// (Reader::read_value_keeping).
ReadResult<Value> parse_value_keeping(std::string_view input, ReaderOptions options,
                                      std::string_view key, std::optional<std::string_view>& kept);

}  // namespace vistrel::json
